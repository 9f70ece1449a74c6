#pragma once

#include <cstdint>
#include <string>

// Real sound files made at test time, of a given number of sample frames.
namespace SoundFiles {

enum class Signal
{
    Tone, // 440 Hz sine at half scale
    Ramp, // 16-bit sample of frame i: (i % 30000) - 15000 on the left, its negation on the right
};

// The 16-bit sample of a frame and channel, as written.
std::int16_t sampleAt(Signal signal, std::int64_t frame, int channel, int rate);

// PCM WAV written by hand; bits 8 or 16.
bool writeWav(const std::string& path, int rate, int channels, std::int64_t frames, int bits = 16,
              Signal signal = Signal::Tone);

// Encoded through FFmpeg: container by short name ("mp3", "ogg", "flac"), encoder by name
// ("libmp3lame", "libvorbis", "flac"). muxerOptions: "key=value" or empty. false when this
// machine's FFmpeg lacks the encoder or the muxer.
bool encode(const std::string& path, const char* container, const char* encoder, int rate, int channels,
            std::int64_t frames, const char* muxerOptions = "", Signal signal = Signal::Tone);

bool writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

} // namespace SoundFiles
