#include "audio/AudioEngine.h"

#include "audio/AudioStream.h"

#include <SDL2/SDL.h>

#include <algorithm>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr std::uint64_t kFailed = ~std::uint64_t{0};
constexpr Uint16 kDeviceFrames = 2048;

} // namespace

AudioEngine& AudioEngine::instance()
{
    static AudioEngine* engine = new AudioEngine;
    return *engine;
}

bool AudioEngine::init(int device, std::uint32_t frequency)
{
    if (device != -1 || frequency == 0 || frequency > 384000) {
        return false;
    }
    std::lock_guard initLock(initMutex_);
    if (started_) {
        return false;
    }
    // Failures of damaged files come back as results; the decoder's own complaints are not wanted.
    av_log_set_level(AV_LOG_FATAL);
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID output = openDevice(frequency, obtained);
    if (output == 0) {
        return false;
    }
    started_ = true;
    {
        std::lock_guard lock(mutex_);
        rate_ = static_cast<int>(frequency);
        sum_.resize(static_cast<std::size_t>(obtained.samples) * AudioStream::kChannels);
        scratch_.resize(sum_.size());
    }
    // Unpaused outside mutex_: SDL holds its own device lock around every fill.
    SDL_PauseAudioDevice(output, 0);
    return true;
}

// The default output first; without one, SDL's silent dummy output, which consumes data in real time,
// so positions advance the same way on a machine without sound. The device starts paused.
SDL_AudioDeviceID AudioEngine::openDevice(std::uint32_t frequency, SDL_AudioSpec& obtained)
{
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(frequency);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(AudioStream::kChannels);
    wanted.samples = kDeviceFrames;
    wanted.callback = &AudioEngine::fill;
    wanted.userdata = this;

    // SDL's event subsystem, which audio brings up, would otherwise catch SIGINT and SIGTERM and turn them into
    // an event nothing reads: the program could then only be killed.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    for (const char* driver : {static_cast<const char*>(nullptr), "dummy"}) {
        if (driver) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            continue;
        }
        // Without allowed changes SDL converts to whatever the device takes, so the stream format holds.
        const SDL_AudioDeviceID output = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (output != 0) {
            return output;
        }
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}

bool AudioEngine::setVolume(float volume)
{
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        return false;
    }
    volume_.store(volume, std::memory_order_relaxed);
    return true;
}

std::uint32_t AudioEngine::createStream(const std::string& path)
{
    int rate = 0;
    {
        std::lock_guard lock(mutex_);
        rate = rate_;
    }
    if (rate == 0) {
        return 0;
    }
    // Opening reads and decodes from the file on the stream's own thread; the output keeps playing meanwhile.
    std::unique_ptr<AudioChannel> stream = AudioChannel::open(path, rate);
    if (!stream) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    streams_.push_back(std::move(stream));
    return static_cast<std::uint32_t>(streams_.size());
}

AudioChannel* AudioEngine::find(std::uint32_t handle)
{
    if (handle == 0 || handle > streams_.size()) {
        return nullptr;
    }
    return streams_[handle - 1].get();
}

bool AudioEngine::freeStream(std::uint32_t handle)
{
    std::unique_ptr<AudioChannel> freed;
    {
        std::lock_guard lock(mutex_);
        if (!find(handle)) {
            return false;
        }
        freed = std::move(streams_[handle - 1]);
    }
    return true; // closed here, outside the output thread's lock; its thread finishes on its own
}

bool AudioEngine::play(std::uint32_t handle, bool restart)
{
    std::lock_guard lock(mutex_);
    AudioChannel* stream = find(handle);
    if (!stream) {
        return false;
    }
    // A stream at its end plays again from the start rather than ending at once.
    stream->play(restart);
    return true;
}

bool AudioEngine::pause(std::uint32_t handle)
{
    std::lock_guard lock(mutex_);
    AudioChannel* stream = find(handle);
    return stream && stream->pause();
}

bool AudioEngine::stop(std::uint32_t handle)
{
    std::lock_guard lock(mutex_);
    AudioChannel* stream = find(handle);
    if (!stream) {
        return false;
    }
    stream->stop();
    return true;
}

std::uint64_t AudioEngine::length(std::uint32_t handle)
{
    std::lock_guard lock(mutex_);
    const AudioChannel* stream = find(handle);
    return stream ? stream->lengthBytes() : kFailed;
}

std::uint64_t AudioEngine::position(std::uint32_t handle)
{
    std::lock_guard lock(mutex_);
    const AudioChannel* stream = find(handle);
    return stream ? stream->positionBytes() : kFailed;
}

bool AudioEngine::setPosition(std::uint32_t handle, std::uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    AudioChannel* stream = find(handle);
    return stream && stream->seekBytes(bytes);
}

void SDLCALL AudioEngine::fill(void* engine, Uint8* buffer, int bytes)
{
    auto* out = reinterpret_cast<std::int16_t*>(buffer);
    static_cast<AudioEngine*>(engine)->mix(out, static_cast<std::size_t>(bytes) / AudioStream::kBytesPerFrame);
}

// Output thread: mixes what every playing stream has decoded into one buffer at the output volume. A stream
// whose decoding has not kept up (its file is slow to read) is silent for the rest of the buffer. A stream that
// reaches its end stops itself.
void AudioEngine::mix(std::int16_t* out, std::size_t frames)
{
    const std::size_t samples = frames * AudioStream::kChannels;
    std::lock_guard lock(mutex_);
    if (sum_.size() < samples) {
        sum_.resize(samples);
        scratch_.resize(samples);
    }
    std::fill_n(sum_.begin(), samples, 0);
    for (const std::unique_ptr<AudioChannel>& stream : streams_) {
        if (!stream) {
            continue;
        }
        const std::size_t rendered = stream->render(scratch_.data(), frames) * AudioStream::kChannels;
        for (std::size_t i = 0; i < rendered; ++i) {
            sum_[i] += scratch_[i];
        }
    }
    const float gain = volume();
    for (std::size_t i = 0; i < samples; ++i) {
        const float scaled = static_cast<float>(sum_[i]) * gain;
        out[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
}
