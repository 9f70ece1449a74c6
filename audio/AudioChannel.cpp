#include "audio/AudioChannel.h"

#include "audio/AudioStream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kChannels = AudioStream::kChannels;
constexpr std::size_t kBytesPerFrame = AudioStream::kBytesPerFrame;

// Decoded ahead of the position: about 0.74 s at 44.1 kHz, filled a piece at a time.
constexpr std::size_t kBufferFrames = 32768;
constexpr std::size_t kPieceFrames = 4096;

// The open reads for AudioStream::kOpenTime at most; past this a read is taken to be stuck.
constexpr auto kOpenWait = AudioStream::kOpenTime + std::chrono::milliseconds(100);

std::atomic<int> abandonedThreads{0};

} // namespace

struct AudioChannel::Shared
{
    enum class Opening
    {
        Pending,
        Opened,
        Failed
    };

    mutable std::mutex mutex;
    std::condition_variable wake;     // the thread: work to do
    std::condition_variable answered; // the opener: the open is done
    std::atomic<bool> quit{false};    // also read by the stream's reads, without the lock

    // Under mutex.
    Opening opening = Opening::Pending;
    bool closed = false;   // the channel has gone; the thread finishes on its own
    bool finished = false; // the thread is done with the file
    State state = State::Stopped;
    std::uint64_t lengthFrames = 0;
    std::uint64_t positionFrames = 0;
    // Decoded frames from positionFrames on: a ring of kBufferFrames.
    std::vector<std::int16_t> ring = std::vector<std::int16_t>(kBufferFrames * kChannels);
    std::size_t head = 0;     // first buffered frame
    std::size_t buffered = 0; // frames
    bool dataEnded = false;   // the buffered frames are the last the file gives
    // A seek to seekFrames is waiting for the thread; every seek starts a new generation, whose frames alone count.
    bool seekPending = false;
    std::uint64_t seekFrames = 0;
    std::uint64_t generation = 0;

    void flushTo(std::uint64_t frames)
    {
        positionFrames = frames;
        head = 0;
        buffered = 0;
        dataEnded = false;
        seekPending = true;
        seekFrames = frames;
        ++generation;
    }

    // Marks the channel closed and tells the thread; counts the thread as left behind while it still runs.
    void close()
    {
        {
            std::lock_guard lock(mutex);
            closed = true;
            quit.store(true);
            if (!finished) {
                abandonedThreads.fetch_add(1);
            }
        }
        wake.notify_one();
    }
};

AudioChannel::AudioChannel(std::shared_ptr<Shared> shared) : shared_(std::move(shared))
{
}

AudioChannel::~AudioChannel()
{
    shared_->close();
}

int AudioChannel::abandoned()
{
    return abandonedThreads.load();
}

std::unique_ptr<AudioChannel> AudioChannel::open(const std::string& path, int outputRate)
{
    if (abandonedThreads.load() >= kMaxAbandoned) {
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, path, outputRate] { run(shared, path, outputRate); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock lock(shared->mutex);
    const bool answered =
        shared->answered.wait_for(lock, kOpenWait, [&] { return shared->opening != Shared::Opening::Pending; });
    if (answered && shared->opening == Shared::Opening::Opened) {
        lock.unlock();
        return std::unique_ptr<AudioChannel>(new AudioChannel(std::move(shared)));
    }
    lock.unlock();
    shared->close();
    return nullptr;
}

// The channel's thread: opens the file, then keeps the buffer filled from the position on until the channel
// closes. The file is only read here, with the lock released.
void AudioChannel::run(const std::shared_ptr<Shared>& shared, const std::string& path, int outputRate)
{
    std::unique_ptr<AudioStream> stream = AudioStream::open(path, outputRate, &shared->quit);
    {
        std::lock_guard lock(shared->mutex);
        shared->opening = stream ? Shared::Opening::Opened : Shared::Opening::Failed;
        if (stream) {
            shared->lengthFrames = stream->lengthBytes() / kBytesPerFrame;
        }
    }
    shared->answered.notify_all();

    std::vector<std::int16_t> piece(kPieceFrames * kChannels);
    while (stream) {
        std::uint64_t generation = 0;
        bool seek = false;
        std::uint64_t seekFrames = 0;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] {
                return shared->closed || shared->seekPending ||
                       (!shared->dataEnded && kBufferFrames - shared->buffered >= kPieceFrames);
            });
            if (shared->closed) {
                break;
            }
            generation = shared->generation;
            seek = std::exchange(shared->seekPending, false);
            seekFrames = shared->seekFrames;
        }
        if (seek) {
            const bool moved = stream->seekBytes(seekFrames * kBytesPerFrame);
            std::lock_guard lock(shared->mutex);
            // A file that cannot seek there has no more to give from there.
            if (!moved && shared->generation == generation) {
                shared->dataEnded = true;
            }
            continue;
        }
        const std::size_t made = stream->render(piece.data(), kPieceFrames);
        std::lock_guard lock(shared->mutex);
        if (shared->generation != generation) {
            continue; // a seek came meanwhile: these frames lie elsewhere
        }
        std::size_t tail = (shared->head + shared->buffered) % kBufferFrames;
        for (std::size_t done = 0; done < made;) {
            const std::size_t run = std::min(made - done, kBufferFrames - tail);
            std::copy_n(piece.data() + done * kChannels, run * kChannels, shared->ring.data() + tail * kChannels);
            done += run;
            tail = (tail + run) % kBufferFrames;
        }
        shared->buffered += made;
        shared->dataEnded = stream->atEnd();
    }
    // Closes the file before the thread counts as done with it.
    stream.reset();
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    if (shared->closed) {
        abandonedThreads.fetch_sub(1);
    }
}

std::uint64_t AudioChannel::lengthBytes() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->lengthFrames * kBytesPerFrame;
}

std::uint64_t AudioChannel::positionBytes() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->positionFrames * kBytesPerFrame;
}

AudioChannel::State AudioChannel::state() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

void AudioChannel::play(bool restart)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (restart || shared_->positionFrames >= shared_->lengthFrames) {
            shared_->flushTo(0);
        }
        shared_->state = State::Playing;
    }
    shared_->wake.notify_one();
}

bool AudioChannel::pause()
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->state != State::Playing) {
        return false;
    }
    shared_->state = State::Paused;
    return true;
}

void AudioChannel::stop()
{
    std::lock_guard lock(shared_->mutex);
    shared_->state = State::Stopped;
}

bool AudioChannel::seekBytes(std::uint64_t bytes)
{
    {
        std::lock_guard lock(shared_->mutex);
        const std::uint64_t frames = bytes / kBytesPerFrame;
        if (frames > shared_->lengthFrames) {
            return false;
        }
        shared_->flushTo(frames);
    }
    shared_->wake.notify_one();
    return true;
}

std::size_t AudioChannel::render(std::int16_t* out, std::size_t frames)
{
    std::size_t done = 0;
    bool room = false;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        if (s.state != State::Playing) {
            return 0;
        }
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::min(frames, s.buffered), s.lengthFrames - s.positionFrames));
        while (done < wanted) {
            const std::size_t run = std::min(wanted - done, kBufferFrames - s.head);
            std::copy_n(s.ring.data() + s.head * kChannels, run * kChannels, out + done * kChannels);
            done += run;
            s.head = (s.head + run) % kBufferFrames;
        }
        s.buffered -= done;
        s.positionFrames += done;
        // A file whose data runs out before its length ends there.
        if (s.buffered == 0 && s.dataEnded) {
            s.positionFrames = s.lengthFrames;
        }
        if (s.positionFrames >= s.lengthFrames) {
            s.state = State::Stopped;
        }
        room = !s.dataEnded && kBufferFrames - s.buffered >= kPieceFrames;
    }
    if (room) {
        shared_->wake.notify_one();
    }
    return done;
}
