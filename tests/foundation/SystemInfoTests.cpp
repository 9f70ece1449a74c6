#include "platform/SystemInfo.h"

#include <QDateTime>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace {

TEST(SystemInfoTest, ErrorTextIsStrerrorWithCrlf)
{
    EXPECT_EQ(platform::SystemErrorText(ENOENT), std::string(std::strerror(ENOENT)) + "\r\n");
    EXPECT_EQ(platform::SystemErrorText(0), "");
    EXPECT_FALSE(platform::SystemErrorText(99999).empty()); // no system text: strerror's "Unknown error"
}

TEST(SystemInfoTest, LastErrorIsErrno)
{
    platform::SetLastError(EACCES);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(platform::GetLastError(), 0);
}

TEST(SystemInfoTest, LocalTimeIsTheWallClock)
{
    const QDateTime before = QDateTime::currentDateTime();
    const platform::LocalTime t = platform::GetLocalTime();
    const QDateTime after = QDateTime::currentDateTime();
    const QDateTime read(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute));
    // Minutes only: the reading lies between the two clock readings cut to the minute.
    const auto cut = [](QDateTime d) {
        d.setTime(QTime(d.time().hour(), d.time().minute()));
        return d;
    };
    EXPECT_LE(cut(before), read);
    EXPECT_LE(read, cut(after));
}

TEST(SystemInfoTest, LocalTimeOverride)
{
    platform::SetLocalTimeOverride(platform::LocalTime{2012, 11, 15, 9, 7});
    const platform::LocalTime t = platform::GetLocalTime();
    platform::SetLocalTimeOverride(std::nullopt);
    EXPECT_EQ(t.year, 2012);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 15);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 7);
}

TEST(SystemInfoTest, VersionTextFromUname)
{
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    int major = 0, minor = 0, patch = 0;
    std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
    EXPECT_EQ(platform::SystemVersionText(), "Linux " + std::to_string(major) + "." + std::to_string(minor) + "." +
                                                 std::to_string(patch) + " (" + u.version + ")");
}

} // namespace
