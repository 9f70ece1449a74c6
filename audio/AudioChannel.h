#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One open sound as the output and the library's callers see it. A thread of its own reads and decodes the file
// ahead into a bounded buffer; every call here only takes that buffer's lock, which is never held while the file
// is read or decoded. A read that does not return leaves the buffer empty: the sound is silent and its position
// stands still, and every call still answers at once.
//
// Destroying the channel tells its thread to finish and returns at once. A thread still blocked in a read
// finishes when the read returns: it reads nothing more, closes its own descriptor of the file and ends, keeping
// alive what it uses. Only a few such threads may be left behind: while kMaxAbandoned of them are, opening fails.
class AudioChannel
{
public:
    static constexpr int kMaxAbandoned = 8;

    enum class State
    {
        Stopped,
        Playing,
        Paused
    };

    // Opens path (native file-name bytes) on the channel's thread and waits for the answer, for as long as the
    // open may read and a little more. nullptr when the file does not open (see AudioStream::open), when it has
    // not opened by then, or when too many threads are already left behind.
    static std::unique_ptr<AudioChannel> open(const std::string& path, int outputRate);
    ~AudioChannel();
    AudioChannel(const AudioChannel&) = delete;
    AudioChannel& operator=(const AudioChannel&) = delete;

    std::uint64_t lengthBytes() const;
    // Frames handed to the output so far, in bytes; the length once the sound has played to its end.
    std::uint64_t positionBytes() const;
    State state() const;

    // From the current position (restart, or a position at the end: from 0).
    void play(bool restart);
    // false when not playing.
    bool pause();
    void stop();
    // bytes <= lengthBytes(), rounded down to a whole frame; false (nothing changes) past the length. The position
    // reads the new value at once; the frames from there follow as the thread decodes them.
    bool seekBytes(std::uint64_t bytes);

    // Output thread: takes up to frames buffered stereo frames of a playing sound and returns how many; fewer
    // while the thread has not decoded them yet. A sound whose data has ended is at its length and stops.
    std::size_t render(std::int16_t* out, std::size_t frames);

    // Threads of closed channels still blocked in a read.
    static int abandoned();

private:
    struct Shared;
    explicit AudioChannel(std::shared_ptr<Shared> shared);
    static void run(const std::shared_ptr<Shared>& shared, const std::string& path, int outputRate);

    std::shared_ptr<Shared> shared_;
};
