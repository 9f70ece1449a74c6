#pragma once

#include <cstdint>

// The audio library's calls, under the names the sound player uses.
//
// Stream data: every stream is decoded to signed 16-bit stereo at the output frequency given to BASS_Init
// (44100 in the program), so one frame is 4 bytes and every position and length is a byte count of that
// decoded data, always a multiple of 4. The length is fixed when the stream opens; playback produces
// exactly that many bytes, so a stream that plays to its end reads a position equal to its length.
//
// Threads: every call may come from any thread; playback runs on the output device's own thread. Each stream
// reads and decodes its file ahead on a thread of its own, so no call but BASS_StreamCreateFile waits for the
// file: while a read does not return, the stream is silent and its position stands still.

using HSTREAM = std::uint32_t; // 0 = no stream
using HPLUGIN = std::uint32_t; // 0 = not loaded

inline constexpr std::uint32_t BASS_POS_BYTE = 0;          // position mode: bytes of decoded data
inline constexpr std::uint32_t BASS_UNICODE = 0x80000000u; // the file name is UTF-16 (char16_t units)

// 0x02040000: the high 16 bits hold major and minor version (2.4).
std::uint32_t BASS_GetVersion();

// Opens the output (device -1: the default output; other device numbers fail). Falls back to a silent
// output that keeps real time when the machine has no sound device. freq is the output frequency and
// the frequency of every stream's decoded data. false when already started (the started output stays)
// or when no output could be opened at all. window and guid are not used.
bool BASS_Init(int device, std::uint32_t freq, std::uint32_t flags, void* window, const void* guid);

// Output volume from 0 to 1, applied to everything played; 1 at start. Values outside 0..1 are refused.
bool BASS_SetVolume(float volume);
float BASS_GetVolume();

// Accepts the names "ap1.dat", "ap2.dat" and "ap3.dat" (a non-zero handle) and changes nothing: the
// formats they stand for are built in. Any other name gives 0.
HPLUGIN BASS_PluginLoad(const char* file, std::uint32_t flags);

// Opens a sound file for playback, stopped at position 0. mem must be false, offset and length 0 (the
// whole file). With BASS_UNICODE, file points to a NUL-ended UTF-16 path, in which a unit U+DC80..U+DCFF
// stands for a file-name byte that is not UTF-8; without it, to the path's NUL-ended native bytes.
// Returns 0 without BASS_Init, for a file that cannot be opened, for MIDI and for anything that does
// not decode as sound (damaged, empty, not audio). Waits for the file for about 0.6 s at most: a file that
// has not opened by then gives 0. Also 0 while 8 freed or unopened streams are still blocked in reads.
HSTREAM BASS_StreamCreateFile(bool mem, const void* file, std::uint64_t offset, std::uint64_t length,
                              std::uint32_t flags);

// Stops and frees a stream; its handle is never given out again. false for 0 or an unknown handle. Returns at
// once: a read still blocked ends on its own, and the file is read no further and closed when it does.
bool BASS_StreamFree(HSTREAM handle);

// Plays from the current position (restart: from 0). A stream whose position is at its end starts
// again from 0. true on success; false only for 0 or an unknown handle.
bool BASS_ChannelPlay(HSTREAM handle, bool restart);

// Pause: keeps the position; false when the stream is not playing. Stop: keeps the position as well
// (the caller seeks to 0 itself); a stopped or paused stream resumes where it is on BASS_ChannelPlay.
bool BASS_ChannelPause(HSTREAM handle);
bool BASS_ChannelStop(HSTREAM handle);

// Length and playing position in bytes (mode BASS_POS_BYTE). The position is what has been handed to
// the output, from 0 up to the length; when playback reaches the end it equals the length and the
// stream stops by itself. Both give (uint64_t)-1 for 0, an unknown handle or another mode.
std::uint64_t BASS_ChannelGetLength(HSTREAM handle, std::uint32_t mode);
std::uint64_t BASS_ChannelGetPosition(HSTREAM handle, std::uint32_t mode);

// Moves to a byte position (rounded down to a whole frame) whatever the state: a playing stream goes
// on from there, a paused or stopped one stays paused or stopped. The position reads the new value at
// once. A position past the length, handle 0, an unknown handle or another mode fail without effect.
bool BASS_ChannelSetPosition(HSTREAM handle, std::uint64_t pos, std::uint32_t mode);
