#pragma once

#include <cstdint>
#include <string>

// Real sound files made at test time: a 440 Hz tone of a given number of sample frames.
namespace SoundFiles {

// PCM WAV written by hand; bits 8 or 16.
bool writeWav(const std::string& path, int rate, int channels, std::int64_t frames, int bits = 16);

// Encoded through FFmpeg: container by short name ("mp3", "ogg", "flac"), encoder by name
// ("libmp3lame", "libvorbis", "flac"). muxerOptions: "key=value" or empty. false when this
// machine's FFmpeg lacks the encoder or the muxer.
bool encode(const std::string& path, const char* container, const char* encoder, int rate, int channels,
            std::int64_t frames, const char* muxerOptions = "");

bool writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

} // namespace SoundFiles
