#pragma once
// System texts for the error log: the message of an error code, the local time and the system version.
#include <optional>
#include <string>

namespace platform {

// The calling thread's last error code (errno); 0 when none is pending.
int GetLastError();
void SetLastError(int code);

// strerror text of the code followed by CRLF ("No such file or directory\r\n"); empty for code 0.
std::string SystemErrorText(int code);

struct LocalTime
{
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;  // 0..23
    int minute = 0;
};

// The local wall-clock time (localtime_r).
LocalTime GetLocalTime();
// Test seam: a fixed time returned by GetLocalTime until reset with std::nullopt.
void SetLocalTimeOverride(std::optional<LocalTime> time);

// "Linux " + major.minor.patch of the kernel release + " (" + the kernel's version text + ")",
// for example "Linux 6.1.0 (#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01))".
std::string SystemVersionText();
// The same from a kernel release ("6.1.0-18-amd64") and version text, as uname gives them.
std::string SystemVersionText(const char* release, const char* version);

} // namespace platform
