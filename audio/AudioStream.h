#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// One sound file decoded on demand into signed 16-bit stereo at the output frequency.
// Not thread-safe: one thread at a time (a channel's own thread) makes every call.
class AudioStream
{
public:
    static constexpr std::size_t kChannels = 2;
    static constexpr std::size_t kBytesPerFrame = kChannels * sizeof(std::int16_t);
    // How long an open may spend reading the file.
    static constexpr std::chrono::milliseconds kOpenTime{500};

    // Test seam: when set, called on the reading thread before every read of a sound file, with the path the
    // stream was opened with. A hook that blocks stands for a read that does not return.
    using ReadHook = void (*)(const std::string& path);
    static void setReadHook(ReadHook hook);

    enum class State
    {
        Stopped,
        Playing,
        Paused
    };

    // path: native file-name bytes. Decodes the first piece of sound before answering, so a file that
    // opens also plays. nullptr for a missing or unreadable file, anything but a regular file (a FIFO is never
    // waited on), MIDI, a damaged file, implausible stream parameters, a file that takes longer than half a
    // second to read while opening, or one that is not sound.
    // Once *cancelled (when given) is true, reads fail without reading: the stream is done with the file.
    static std::unique_ptr<AudioStream> open(const std::string& path, int outputRate,
                                             const std::atomic<bool>* cancelled = nullptr);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    std::uint64_t lengthBytes() const { return lengthFrames_ * kBytesPerFrame; }
    std::uint64_t positionBytes() const { return positionFrames_ * kBytesPerFrame; }
    bool atEnd() const { return positionFrames_ >= lengthFrames_; }

    // bytes <= lengthBytes(); rounded down to a whole frame. false when the file cannot seek.
    bool seekBytes(std::uint64_t bytes);

    // Writes up to frames interleaved stereo frames and returns how many; fewer only at the end.
    // A file whose data runs out before the length ends there: the position jumps to the length.
    std::size_t render(std::int16_t* out, std::size_t frames);

    State state = State::Stopped;

private:
    AudioStream() = default;
    struct FileReader;

    bool openFile(const std::string& name);
    std::int64_t endInStreamUnits(const std::string& name, std::chrono::steady_clock::time_point deadline) const;
    bool decodeMore();
    bool convertFrame();
    bool resample(const std::uint8_t** in, int count);

    int fd_ = -1; // the file, open for the stream's life
    std::string path_;
    const std::atomic<bool>* cancelled_ = nullptr;
    std::unique_ptr<FileReader> reader_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int streamIndex_ = -1;
    int outputRate_ = 0;
    std::int64_t startTime_ = 0; // time stamp of position 0, in the stream's time base
    bool originKnown_ = false;   // startTime_ taken from the first decoded frame
    bool draining_ = false;
    bool resamplerFlushed_ = false;

    // Resampler input it was built for; rebuilt when a frame differs.
    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;
    int resamplerChannels_ = 0;

    std::vector<std::int16_t> pending_; // decoded frames not yet rendered
    std::size_t pendingOffset_ = 0;     // in samples
    std::uint64_t lengthFrames_ = 0;
    std::uint64_t positionFrames_ = 0;
    bool trimToPosition_ = false; // after a seek: drop decoded frames that lie before positionFrames_
    bool landedLate_ = false;     // the first frame after a seek began after positionFrames_
    bool anchored_ = false;       // nextOutput_ is known
    std::int64_t nextOutput_ = 0; // while trimming: output frame index of the next resampled frame
};
