// A helper program run as a child process: its output and exit code come back; the time limit, the output limit
// and a Kill from another thread each end it, and nothing waits for it beyond that.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

#include "platform/HelperProcess.h"

using platform::HelperProcess;
using namespace std::chrono_literals;

namespace {

// Runs the script through /bin/sh -c. By default the limits are one hour and 1 << 20 bytes of
// output.
HelperProcess::Result Shell(HelperProcess& helper, const std::string& script, std::chrono::milliseconds limit = 1h,
                            std::size_t maxOutput = 1 << 20)
{
    return helper.Run("/bin/sh", {"-c", script}, limit, maxOutput);
}

} // namespace

TEST(HelperProcess, OutputAndExitCodeComeBack)
{
    HelperProcess helper;
    // The script writes a, NUL, b to stdout and "error" to stderr. The expected Output is exactly
    // those three bytes, so the embedded NUL is kept and stderr is not captured.
    const HelperProcess::Result result = Shell(helper, "printf 'a\\0b'; printf 'error' >&2; exit 3");
    EXPECT_EQ(result.Output, std::string("a\0b", 3));
    EXPECT_TRUE(result.Exited);
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_FALSE(result.Killed);
}

TEST(HelperProcess, LimitsEndTheChild)
{
    QTemporaryDir dir;
    const std::string grandchild = QDir(dir.path()).filePath("grandchild").toStdString();
    // The background sleep keeps the shell's stdout, so it still holds the output pipe after the
    // child ends. Its pid goes to a file so the test can end it afterwards.
    const std::string holding = "sleep 600 2>/dev/null & echo $! > '" + grandchild + "'; exec sleep 600";
    const struct
    {
        const char* name;
        std::string script;
        std::chrono::milliseconds limit;
        bool timedOut;
    } cases[] = {
        {"time", "exec sleep 600", 200ms, true},
        {"output", "exec yes", 1h, false},
        {"time, with a grandchild holding the output", holding, 200ms, true},
    };
    // Every case has a 4096-byte output limit. The time cases must report TimedOut, while the
    // endless output of yes must end the child as Killed without passing the limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperProcess helper;
        const HelperProcess::Result result = Shell(helper, c.script, c.limit, 4096);
        EXPECT_FALSE(result.Exited);
        EXPECT_EQ(result.TimedOut, c.timedOut);
        EXPECT_EQ(result.Killed, !c.timedOut);
        EXPECT_LE(result.Output.size(), 4096u);
    }
    // Kills the grandchild by its recorded pid, so its 600-second sleep does not outlive the test.
    QFile pid(QString::fromStdString(grandchild));
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    kill(pid.readAll().trimmed().toInt(), SIGKILL);
}

TEST(HelperProcess, KillFromAnotherThreadEndsTheChild)
{
    QTemporaryDir dir;
    const std::string started = QDir(dir.path()).filePath("started").toStdString();
    HelperProcess helper;
    // The thread polls every millisecond until the script has created the marker file, so Kill
    // arrives while the child is surely running.
    std::thread killer([&] {
        while (!QFileInfo::exists(QString::fromStdString(started)))
            std::this_thread::sleep_for(1ms);
        helper.Kill();
    });
    // Run blocks this thread until the child ends, and the killer thread is joined only
    // afterwards.
    const HelperProcess::Result result = Shell(helper, "echo > '" + started + "'; exec sleep 600");
    killer.join();
    EXPECT_TRUE(result.Killed);
    EXPECT_FALSE(result.Exited);
    EXPECT_FALSE(result.TimedOut);
}

TEST(HelperProcess, KilledBeforeItsRunStartsNothing)
{
    QTemporaryDir dir;
    const std::string started = QDir(dir.path()).filePath("started").toStdString();
    HelperProcess helper;
    // A Kill before Run must make Run report Killed, and the missing marker file shows the script
    // never ran.
    helper.Kill();
    const HelperProcess::Result result = Shell(helper, "echo > '" + started + "'");
    EXPECT_TRUE(result.Killed);
    EXPECT_FALSE(result.Exited);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(started)));
}

TEST(HelperProcess, MissingProgramIsNoRun)
{
    HelperProcess helper;
    // A program that does not exist reports neither Exited nor Killed, and its Output is empty.
    const HelperProcess::Result result = helper.Run("/nonexistent/helper", {}, 1h, 100);
    EXPECT_FALSE(result.Exited);
    EXPECT_FALSE(result.Killed);
    EXPECT_TRUE(result.Output.empty());
}
