/*
 * Supplies the texts of the error log: the thread's errno and its message, the local wall-clock
 * time (or a fixed time set under a lock for tests), and a kernel version line built from uname.
 */
#include "platform/SystemInfo.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/utsname.h>

namespace platform {
namespace {

std::mutex g_timeMutex;
std::optional<LocalTime> g_timeOverride;

} // namespace

int GetLastError()
{
    return errno;
}

void SetLastError(int code)
{
    errno = code;
}

std::string SystemErrorText(int code)
{
    if (code == 0)
        return {};
    char buf[256] = {};
    // GNU strerror_r may return a static text instead of filling buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return std::string(text ? text : buf) + "\r\n";
}

LocalTime GetLocalTime()
{
    {
        // The lock covers only the read of the override; the clock itself is read outside it.
        std::lock_guard lock(g_timeMutex);
        if (g_timeOverride)
            return *g_timeOverride;
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, so both are shifted to calendar values.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

void SetLocalTimeOverride(std::optional<LocalTime> time)
{
    std::lock_guard lock(g_timeMutex);
    g_timeOverride = time;
}

std::string SystemVersionText()
{
    utsname u{};
    // When uname fails, the line keeps the same form with every number zero.
    if (uname(&u) != 0)
        return "Linux 0.0.0 ()";
    return SystemVersionText(u.release, u.version);
}

std::string SystemVersionText(const char* release, const char* version)
{
    // The release reads like "6.1.0-18-amd64": keep up to three leading numbers.
    int parts[3] = {0, 0, 0};
    const char* p = release;
    // Trace: "6.1.0-18-amd64" gives 6, 1, 0 and stops at '-'; "5.15" gives 5 and 15, and the patch
    // stays 0 because the text ends there.
    for (int i = 0; i < 3; ++i) {
        while (*p >= '0' && *p <= '9')
            parts[i] = parts[i] * 10 + (*p++ - '0');
        if (*p != '.')
            break;
        ++p;
    }
    return "Linux " + std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) +
           " (" + version + ")";
}

} // namespace platform
