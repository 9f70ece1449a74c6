#pragma once

#include "audio/AudioChannel.h"

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The output device and the table of open streams behind the library's calls.
// Each stream reads and decodes its file on a thread of its own (AudioChannel); the output thread only takes
// frames already decoded, so neither it nor any call ever waits for a read of a file.
// One instance per process, never destroyed: the output thread may still run while the process exits.
// Every call takes mutex_ for the table, which the output thread holds while it mixes one buffer.
class AudioEngine
{
public:
    static AudioEngine& instance();

    bool init(int device, std::uint32_t frequency);
    bool setVolume(float volume);
    float volume() const { return volume_.load(std::memory_order_relaxed); }

    // Handles are small integers into the table, starting at 1, never reused after a free.
    std::uint32_t createStream(const std::string& path);
    bool freeStream(std::uint32_t handle);
    bool play(std::uint32_t handle, bool restart);
    bool pause(std::uint32_t handle);
    bool stop(std::uint32_t handle);
    std::uint64_t length(std::uint32_t handle);
    std::uint64_t position(std::uint32_t handle);
    bool setPosition(std::uint32_t handle, std::uint64_t bytes);

private:
    AudioEngine() = default;
    SDL_AudioDeviceID openDevice(std::uint32_t frequency, SDL_AudioSpec& obtained);
    AudioChannel* find(std::uint32_t handle); // caller holds mutex_
    static void SDLCALL fill(void* engine, Uint8* buffer, int bytes);
    void mix(std::int16_t* out, std::size_t frames);

    std::mutex initMutex_; // serialises init; never taken by the output thread
    bool started_ = false; // under initMutex_
    std::mutex mutex_;
    std::vector<std::unique_ptr<AudioChannel>> streams_; // handle h at index h - 1; freed slots are null
    int rate_ = 0;                                      // output frequency; 0 until started
    std::atomic<float> volume_{1.0f};
    std::vector<std::int32_t> sum_;     // mixing buffer, output thread only
    std::vector<std::int16_t> scratch_; // one stream's frames, output thread only
};
