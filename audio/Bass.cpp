/*
 * Carries out the BASS-named calls by checking and translating their arguments and passing them on
 * to the one AudioEngine instance, which owns the output, the streams and their handles. The
 * plug-in call compares the name with a fixed list and loads nothing. Stream creation accepts only
 * a whole file given by path, in native bytes or in UTF-16. The length and position calls answer
 * only in byte mode and give all ones for any other mode.
 */
#include "audio/Bass.h"

#include "audio/AudioEngine.h"
#include "platform/CodePage.h"

#include <cstring>
#include <string>

namespace {

// Plug-in files whose formats are built in.
constexpr const char* kPlugins[] = {"ap1.dat", "ap2.dat", "ap3.dat"};

} // namespace

std::uint32_t BASS_GetVersion()
{
    return 0x02040000u;
}

bool BASS_Init(int device, std::uint32_t freq, std::uint32_t /*flags*/, void* /*window*/, const void* /*guid*/)
{
    return AudioEngine::instance().init(device, freq);
}

bool BASS_SetVolume(float volume)
{
    return AudioEngine::instance().setVolume(volume);
}

float BASS_GetVolume()
{
    return AudioEngine::instance().volume();
}

HPLUGIN BASS_PluginLoad(const char* file, std::uint32_t /*flags*/)
{
    // A null name skips the loop and gives 0. The handle is the list index plus one, so "ap1.dat"
    // gives 1 and "ap3.dat" gives 3, and 0 stays free to mean that the name is not in the list.
    for (std::size_t i = 0; file && i < std::size(kPlugins); ++i) {
        if (std::strcmp(file, kPlugins[i]) == 0) {
            return static_cast<HPLUGIN>(i + 1);
        }
    }
    return 0;
}

HSTREAM BASS_StreamCreateFile(bool mem, const void* file, std::uint64_t offset, std::uint64_t length,
                              std::uint32_t flags)
{
    // Memory streams and partial ranges are refused here, before the engine is asked, so the
    // engine only ever sees whole files named by a path.
    if (mem || !file || offset != 0 || length != 0) {
        return 0;
    }
    std::string path;
    if (flags & BASS_UNICODE) {
        // The program's UTF-16 form of a file name maps back to the name's exact bytes.
        const auto* units = static_cast<const char16_t*>(file);
        // The UTF-16 length is counted in units up to the terminating NUL, and that count is the
        // length passed for conversion.
        path = platform::PathToNative(units, std::char_traits<char16_t>::length(units)).toStdString();
    } else {
        path = static_cast<const char*>(file);
    }
    // An empty name gives 0 in both forms without reaching the engine.
    if (path.empty()) {
        return 0;
    }
    return AudioEngine::instance().createStream(path);
}

bool BASS_StreamFree(HSTREAM handle)
{
    return AudioEngine::instance().freeStream(handle);
}

bool BASS_ChannelPlay(HSTREAM handle, bool restart)
{
    return AudioEngine::instance().play(handle, restart);
}

bool BASS_ChannelPause(HSTREAM handle)
{
    return AudioEngine::instance().pause(handle);
}

bool BASS_ChannelStop(HSTREAM handle)
{
    return AudioEngine::instance().stop(handle);
}

std::uint64_t BASS_ChannelGetLength(HSTREAM handle, std::uint32_t mode)
{
    // Any mode but BASS_POS_BYTE answers all ones without asking the engine.
    return mode == BASS_POS_BYTE ? AudioEngine::instance().length(handle) : ~std::uint64_t{0};
}

std::uint64_t BASS_ChannelGetPosition(HSTREAM handle, std::uint32_t mode)
{
    return mode == BASS_POS_BYTE ? AudioEngine::instance().position(handle) : ~std::uint64_t{0};
}

bool BASS_ChannelSetPosition(HSTREAM handle, std::uint64_t pos, std::uint32_t mode)
{
    // The && stops a call in another mode before it reaches the engine, so that call never moves
    // the position.
    return mode == BASS_POS_BYTE && AudioEngine::instance().setPosition(handle, pos);
}
