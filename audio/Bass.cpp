#include "audio/Bass.h"

#include "audio/AudioEngine.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The program's UTF-16 path back to the file name's bytes: text as UTF-8, and a lone unit
// U+DC80..U+DCFF as the single byte that was not UTF-8. Any other lone surrogate names no file.
std::optional<std::string> nativePath(const char16_t* path)
{
    std::string out;
    for (const char16_t* p = path; *p; ++p) {
        const char16_t unit = *p;
        if (unit >= 0xD800 && unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00));
            ++p;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out += static_cast<char>(unit - 0xDC00);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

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
    if (mem || !file || offset != 0 || length != 0) {
        return 0;
    }
    std::string path;
    if (flags & BASS_UNICODE) {
        std::optional<std::string> converted = nativePath(static_cast<const char16_t*>(file));
        if (!converted) {
            return 0;
        }
        path = std::move(*converted);
    } else {
        path = static_cast<const char*>(file);
    }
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
    return mode == BASS_POS_BYTE ? AudioEngine::instance().length(handle) : ~std::uint64_t{0};
}

std::uint64_t BASS_ChannelGetPosition(HSTREAM handle, std::uint32_t mode)
{
    return mode == BASS_POS_BYTE ? AudioEngine::instance().position(handle) : ~std::uint64_t{0};
}

bool BASS_ChannelSetPosition(HSTREAM handle, std::uint64_t pos, std::uint32_t mode)
{
    return mode == BASS_POS_BYTE && AudioEngine::instance().setPosition(handle, pos);
}
