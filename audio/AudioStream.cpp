#include "audio/AudioStream.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace {

// Bad packets of a damaged file are skipped; this many in a row end the stream (or refuse the open).
constexpr int kMaxDecodeFailuresInARow = 64;

// Stream parameters a sound file can plausibly have. Anything outside is a damaged or hostile header, refused
// before a decoder, resampler or buffer is sized from it: a resampler built for a rate of gigahertz takes
// seconds and gigabytes to make.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 32;
constexpr std::int64_t kMaxFrameSamples = 1 << 16; // samples per channel in one decoded frame (FLAC's largest)
constexpr std::int64_t kMaxBlockAlign = 1 << 20;

// The largest single allocation FFmpeg may make; a damaged header may announce gigabytes (an INFO entry of a
// WAV, say). Set for the whole process: nothing else here uses FFmpeg.
constexpr std::size_t kMaxAllocation = 32u << 20;

constexpr int kIoBufferSize = 64 * 1024;

std::atomic<AudioStream::ReadHook> readHook{nullptr};

bool PlausibleAudio(int rate, int channels, std::int64_t frameSamples)
{
    return rate >= kMinRate && rate <= kMaxRate && channels >= 1 && channels <= kMaxChannels && frameSamples >= 0 &&
           frameSamples <= kMaxFrameSamples;
}

// Parameters a header states; 0 means not stated yet (known after the stream info is read or a frame decoded).
bool PlausibleHeader(const AVCodecParameters& p)
{
    const bool rate = p.sample_rate == 0 || (p.sample_rate >= kMinRate && p.sample_rate <= kMaxRate);
    const bool channels =
        p.ch_layout.nb_channels == 0 || (p.ch_layout.nb_channels >= 1 && p.ch_layout.nb_channels <= kMaxChannels);
    return rate && channels && p.frame_size >= 0 && p.frame_size <= kMaxFrameSamples && p.block_align >= 0 &&
           p.block_align <= kMaxBlockAlign;
}

bool IsMidi(const unsigned char* head, ssize_t got)
{
    // A Standard MIDI File ("MThd") or its RIFF wrapping ("RIFF....RMID").
    return (got >= 4 && std::memcmp(head, "MThd", 4) == 0) ||
           (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0);
}

} // namespace

// FFmpeg reads the file through this, over the descriptor that was checked to be a regular file: the name is
// never opened again, so a FIFO or device put in its place later is never read. Each reader keeps its own
// position (pread), so the length pass reads beside the stream.
struct AudioStream::FileReader
{
    const AudioStream& stream;
    int fd = -1;
    std::int64_t position = 0;
    AVIOContext* io = nullptr;
    // Reads fail once this passes; the far future outside an open.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    explicit FileReader(const AudioStream& owner) : stream(owner), fd(owner.fd_)
    {
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (buffer) {
            io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &FileReader::read, nullptr, &FileReader::seek);
            if (!io) {
                av_free(buffer);
            }
        }
    }
    ~FileReader()
    {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    static int read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<FileReader*>(opaque);
        const auto cancelled = [self] { return self->stream.cancelled_ && self->stream.cancelled_->load(); };
        if (cancelled()) {
            return AVERROR_EXIT;
        }
        if (const ReadHook hook = readHook.load()) {
            hook(self->stream.path_);
            if (cancelled()) {
                return AVERROR_EXIT;
            }
        }
        if (std::chrono::steady_clock::now() > self->deadline) {
            return AVERROR_EXIT;
        }
        const ssize_t got = pread(self->fd, buffer, static_cast<std::size_t>(size), self->position);
        if (got < 0) {
            return AVERROR(errno);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        self->position += got;
        return static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<FileReader*>(opaque);
        struct stat status
        {
        };
        if (fstat(self->fd, &status) != 0) {
            return AVERROR(errno);
        }
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return status.st_size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += self->position;
            break;
        case SEEK_END:
            offset += status.st_size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0) {
            return AVERROR(EINVAL);
        }
        self->position = offset;
        return offset;
    }
};

namespace {

// Opens over a reader. No protocol is allowed: a playlist-like container that names other files or URLs
// cannot make FFmpeg open them. name only guides the format probe by its extension.
int openInput(AVFormatContext** format, AVIOContext* io, const std::string& name)
{
    *format = avformat_alloc_context();
    if (!*format) {
        return AVERROR(ENOMEM);
    }
    (*format)->pb = io;
    (*format)->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int result = avformat_open_input(format, name.c_str(), nullptr, &options);
    av_dict_free(&options);
    return result;
}

} // namespace

void AudioStream::setReadHook(ReadHook hook)
{
    readHook.store(hook);
}

std::unique_ptr<AudioStream> AudioStream::open(const std::string& path, int outputRate,
                                               const std::atomic<bool>* cancelled)
{
    av_max_alloc(kMaxAllocation);
    // Non-blocking, so that a FIFO or device is refused without waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<AudioStream> stream(new AudioStream);
    stream->fd_ = fd;
    stream->path_ = path;
    stream->cancelled_ = cancelled;
    struct stat status
    {
    };
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return nullptr;
    }
    unsigned char head[12] = {};
    if (IsMidi(head, pread(fd, head, sizeof head, 0))) {
        return nullptr;
    }
    stream->outputRate_ = outputRate;
    if (!stream->openFile(path)) {
        return nullptr;
    }
    return stream;
}

bool AudioStream::openFile(const std::string& name)
{
    reader_ = std::make_unique<FileReader>(*this);
    if (!reader_->io) {
        return false;
    }
    // Reading stops after kOpenTime: a slow or hostile file is refused (or, for the length pass, measured from its
    // headers) instead of keeping the caller waiting.
    const auto deadline = std::chrono::steady_clock::now() + kOpenTime;
    reader_->deadline = deadline;
    if (openInput(&format_, reader_->io, name) < 0) {
        return false;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters* p = format_->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && !PlausibleHeader(*p)) {
            return false;
        }
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) {
        return false;
    }
    const AVCodec* decoder = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex_ < 0 || !decoder) {
        return false;
    }
    const AVStream* stream = format_->streams[streamIndex_];
    if (!PlausibleHeader(*stream->codecpar)) {
        return false;
    }
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) {
        return false;
    }
    codec_->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) {
        return false;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) {
        return false;
    }
    startTime_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    // Something must decode: a file of the right kind with nothing playable in it is not sound.
    // The first frame also fixes where position 0 lies on the stream's time line.
    if (!decodeMore()) {
        return false;
    }
    const std::int64_t end = endInStreamUnits(name, deadline);
    if (end != AV_NOPTS_VALUE && end > startTime_) {
        lengthFrames_ =
            static_cast<std::uint64_t>(av_rescale_q(end - startTime_, stream->time_base, AVRational{1, outputRate_}));
    }
    reader_->deadline = std::chrono::steady_clock::time_point::max();
    return true;
}

// The length is computed, not decoded: from the first decoded frame to the end of the stream that the
// container gives (header, index or last timestamp; start time plus duration), converted to output
// frames. An end that the container only estimated from the bit rate (an MP3 without a frame-count
// header) is replaced by a fast pass that reads every packet of the file without decoding. This is
// exact for PCM, FLAC, Ogg and packet-counted MP3; an MP3 frame-count header also counts the encoder's
// padding (a few hundredths of a second). Playback renders exactly the length either way.
std::int64_t AudioStream::endInStreamUnits(const std::string& name,
                                           std::chrono::steady_clock::time_point deadline) const
{
    const AVStream* stream = format_->streams[streamIndex_];
    const std::int64_t streamStart = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const std::int64_t formatStart = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    const auto fromHeaders = [&]() -> std::int64_t {
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            return streamStart + stream->duration;
        }
        if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
            return av_rescale_q(formatStart + format_->duration, AVRational{1, AV_TIME_BASE}, stream->time_base);
        }
        return AV_NOPTS_VALUE;
    };
    if (format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        return fromHeaders();
    }

    // A pass that runs out of time (a huge file, a slow disk) leaves the estimate.
    FileReader reader(*this);
    reader.deadline = deadline;
    AVFormatContext* pass = nullptr;
    std::int64_t end = AV_NOPTS_VALUE;
    bool complete = false;
    if (reader.io && openInput(&pass, reader.io, name) >= 0) {
        AVPacket* packet = av_packet_alloc();
        int read = 0;
        while (packet && (read = av_read_frame(pass, packet)) >= 0) {
            if (packet->stream_index == streamIndex_ && packet->pts != AV_NOPTS_VALUE) {
                end = std::max(end, packet->pts + packet->duration);
            }
            av_packet_unref(packet);
        }
        complete = packet && read != AVERROR_EXIT;
        av_packet_free(&packet);
    }
    avformat_close_input(&pass);
    return complete && end != AV_NOPTS_VALUE ? end : fromHeaders();
}

AudioStream::~AudioStream()
{
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    reader_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Refills pending_ with the next decoded frame. false at the end of the data or when the file keeps
// failing to decode.
bool AudioStream::decodeMore()
{
    pending_.clear();
    pendingOffset_ = 0;
    int failures = 0;
    while (failures < kMaxDecodeFailuresInARow) {
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0) {
            const bool converted = convertFrame();
            av_frame_unref(frame_);
            if (!converted) {
                ++failures;
            } else if (!pending_.empty()) {
                return true;
            }
            continue;
        }
        if (received == AVERROR_EOF) {
            // The resampler still holds the last few frames of its filter.
            if (!resamplerFlushed_ && resampler_) {
                resamplerFlushed_ = true;
                if (resample(nullptr, 0) && !pending_.empty()) {
                    return true;
                }
            }
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            ++failures;
            continue;
        }
        if (draining_) {
            return false;
        }
        if (av_read_frame(format_, packet_) < 0) {
            draining_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == streamIndex_) {
            if (avcodec_send_packet(codec_, packet_) < 0) {
                ++failures;
            }
        }
        av_packet_unref(packet_);
    }
    return false;
}

// Resamples frame_ into pending_, dropping what lies before the position after a seek.
bool AudioStream::convertFrame()
{
    const int channels = frame_->ch_layout.nb_channels;
    if (!PlausibleAudio(frame_->sample_rate, channels, frame_->nb_samples)) {
        return false;
    }
    if (!resampler_ || resamplerFormat_ != frame_->format || resamplerRate_ != frame_->sample_rate ||
        resamplerChannels_ != channels) {
        swr_free(&resampler_);
        AVChannelLayout in{};
        if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, channels);
        } else if (av_channel_layout_copy(&in, &frame_->ch_layout) < 0) {
            return false;
        }
        AVChannelLayout out{};
        av_channel_layout_default(&out, static_cast<int>(kChannels));
        const int made =
            swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, outputRate_, &in,
                                static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (made < 0 || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            return false;
        }
        resamplerFormat_ = frame_->format;
        resamplerRate_ = frame_->sample_rate;
        resamplerChannels_ = channels;
    }
    if (!resample(const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples)) {
        return false;
    }
    const auto made = static_cast<std::int64_t>(pending_.size() / kChannels);

    const std::int64_t pts = frame_->best_effort_timestamp;
    if (!originKnown_ && made > 0) {
        originKnown_ = true;
        if (pts != AV_NOPTS_VALUE) {
            startTime_ = pts;
        }
    }
    if (trimToPosition_ && made > 0) {
        // The frame's time stamp places the first output of the fresh resampler; after that the output
        // runs on without gaps, whatever the resampler holds back for its filter.
        if (!anchored_) {
            if (pts == AV_NOPTS_VALUE) {
                trimToPosition_ = false;
                return true;
            }
            const AVRational timeBase = format_->streams[streamIndex_]->time_base;
            nextOutput_ = av_rescale_q(pts - startTime_, timeBase, AVRational{1, outputRate_});
            anchored_ = true;
        }
        const std::int64_t first = nextOutput_;
        nextOutput_ += made;
        const std::int64_t skip = static_cast<std::int64_t>(positionFrames_) - first;
        landedLate_ = skip < 0;
        if (skip >= made) {
            pending_.clear();
            return true;
        }
        if (skip > 0) {
            pendingOffset_ = static_cast<std::size_t>(skip) * kChannels;
        }
        trimToPosition_ = false;
    }
    return true;
}

bool AudioStream::resample(const std::uint8_t** in, int count)
{
    const int capacity = swr_get_out_samples(resampler_, count);
    if (capacity < 0) {
        return false;
    }
    pending_.resize(static_cast<std::size_t>(capacity) * kChannels);
    auto* out = reinterpret_cast<std::uint8_t*>(pending_.data());
    const int made = swr_convert(resampler_, &out, capacity, in, count);
    if (made < 0) {
        pending_.clear();
        return false;
    }
    pending_.resize(static_cast<std::size_t>(made) * kChannels);
    return true;
}

bool AudioStream::seekBytes(std::uint64_t bytes)
{
    const std::uint64_t frames = bytes / kBytesPerFrame;
    if (frames > lengthFrames_) {
        return false;
    }
    // Containers seek to a packet near the time asked for, and some (Ogg, MP3 without an index) may land
    // after it; then the seek starts further back. Decoding from there drops what lies before the frame.
    // Some cannot seek near the end once they have read to it (FLAC without a seek table): that seek, too,
    // starts further back.
    const AVRational timeBase = format_->streams[streamIndex_]->time_base;
    std::int64_t backoff = 0;
    bool moved = false;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::int64_t first = static_cast<std::int64_t>(frames) - backoff;
        const std::int64_t target =
            startTime_ + av_rescale_q(std::max<std::int64_t>(first, 0), AVRational{1, outputRate_}, timeBase);
        if (av_seek_frame(format_, streamIndex_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(format_, streamIndex_, INT64_MIN, target, target, 0) < 0) {
            moved = false;
            if (first <= 0) {
                break;
            }
            backoff = backoff == 0 ? outputRate_ / 4 : backoff * 4;
            continue;
        }
        moved = true;
        avcodec_flush_buffers(codec_);
        // A fresh resampler keeps samples from before the seek out of the output.
        swr_free(&resampler_);
        draining_ = false;
        resamplerFlushed_ = false;
        positionFrames_ = frames;
        trimToPosition_ = true;
        anchored_ = false;
        landedLate_ = false;
        if (!decodeMore() || !landedLate_ || first <= 0) {
            break;
        }
        backoff = backoff == 0 ? outputRate_ / 4 : backoff * 4;
    }
    if (!moved) {
        return false;
    }
    positionFrames_ = frames;
    return true;
}

std::size_t AudioStream::render(std::int16_t* out, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames && !atEnd()) {
        if (pendingOffset_ >= pending_.size() && !decodeMore()) {
            positionFrames_ = lengthFrames_;
            break;
        }
        const std::size_t available = (pending_.size() - pendingOffset_) / kChannels;
        const std::size_t take = std::min({frames - done, available, lengthFrames_ - positionFrames_});
        std::copy_n(pending_.data() + pendingOffset_, take * kChannels, out + done * kChannels);
        pendingOffset_ += take * kChannels;
        positionFrames_ += take;
        done += take;
    }
    return done;
}
