/*
 * Tests the platform's system information calls: error texts that end in CRLF for the error log, a
 * last-error value kept per thread, the local time at minute precision with an override for tests,
 * and the kernel version text built from a release string and a version string.
 */
#include "platform/SystemInfo.h"

#include <QDateTime>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/utsname.h>
#include <thread>

namespace {

// The texts the error log shows (the tests run with LANG=C.UTF-8).
TEST(SystemInfoTest, ErrorTextEndsInCrlf)
{
    EXPECT_EQ(platform::SystemErrorText(ENOENT), "No such file or directory\r\n");
    EXPECT_EQ(platform::SystemErrorText(EACCES), "Permission denied\r\n");
    // Code 0 gives no text at all, not even a line end.
    EXPECT_EQ(platform::SystemErrorText(0), "");
    const std::string unknown = platform::SystemErrorText(99999);
    EXPECT_GT(unknown.size(), 2u) << "a code without a system text still gets one";
    EXPECT_TRUE(unknown.ends_with("\r\n"));
}

// A failed call's error is what GetLastError gives, on the thread that made the call only.
TEST(SystemInfoTest, LastErrorIsTheFailedCallsOfThisThread)
{
    // open fails with ENOENT, and GetLastError must then report it without being told.
    ASSERT_EQ(::open("/nonexistent/pelmora", O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(platform::GetLastError(), ENOENT);
    // A value set on another thread must not change this thread's value.
    std::thread([] {
        platform::SetLastError(EIO);
        EXPECT_EQ(platform::GetLastError(), EIO);
    }).join();
    EXPECT_EQ(platform::GetLastError(), ENOENT);
    platform::SetLastError(0);
    EXPECT_EQ(platform::GetLastError(), 0);
}

TEST(SystemInfoTest, LocalTimeIsTheWallClock)
{
    const QDateTime before = QDateTime::currentDateTime();
    const platform::LocalTime t = platform::GetLocalTime();
    const QDateTime after = QDateTime::currentDateTime();
    // Seconds are dropped, so the reading is compared at minute precision.
    const QDateTime read(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute));
    // Minutes only: the reading lies between the two clock readings cut to the minute.
    const auto cut = [](QDateTime d) {
        d.setTime(QTime(d.time().hour(), d.time().minute()));
        return d;
    };
    // Both bounds are cut to the minute, so crossing a minute boundary during the test still
    // passes.
    EXPECT_LE(cut(before), read);
    EXPECT_LE(read, cut(after));
}

TEST(SystemInfoTest, LocalTimeOverride)
{
    platform::SetLocalTimeOverride(platform::LocalTime{2012, 11, 15, 9, 7});
    const platform::LocalTime t = platform::GetLocalTime();
    // Cleared at once, because a leftover override would fix the clock for every later test.
    platform::SetLocalTimeOverride(std::nullopt);
    EXPECT_EQ(t.year, 2012);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 15);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 7);
}

TEST(SystemInfoTest, VersionTextKeepsThreeNumbersOfTheRelease)
{
    const struct
    {
        const char* release;
        const char* expected;
    } cases[] = {
        {"6.1.0-18-amd64", "Linux 6.1.0 (#1 SMP)"},
        {"6.18.44-fc-v1607", "Linux 6.18.44 (#1 SMP)"},
        {"5.15.0", "Linux 5.15.0 (#1 SMP)"},
        {"6.8", "Linux 6.8.0 (#1 SMP)"},
        {"6.10-rc2", "Linux 6.10.0 (#1 SMP)"},
        {"4.19.0.1", "Linux 4.19.0 (#1 SMP)"},
        {"", "Linux 0.0.0 (#1 SMP)"},
    };
    // Only the leading numbers count. Missing parts become 0, while a fourth part and anything
    // after a dash are dropped, so 6.8 gives 6.8.0 and the empty release gives 0.0.0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(platform::SystemVersionText(c.release, "#1 SMP"), c.expected);
    }
    // This machine's: the same form, with the kernel's own version text.
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    // With no arguments, the text comes from uname, so it must end with the kernel's version field
    // in brackets.
    const std::string text = platform::SystemVersionText();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(Linux \d+\.\d+\.\d+ \(.*\))"))) << text;
    EXPECT_TRUE(text.ends_with(std::string(" (") + u.version + ")")) << text;
}

} // namespace
