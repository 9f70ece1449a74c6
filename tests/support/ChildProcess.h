#pragma once
// Runs a piece of a test in a child process of its own, to see its peak memory apart from the test's, and to
// survive a body that blocks: a child still running after a minute is killed.
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct ChildResult
{
    bool Ended = false; // false: still running after a minute, killed
    int Code = -1;      // exit code, -1 when it did not exit normally
    long PeakKiB = 0;   // the child's peak resident memory
};

// body's result is the child's exit code. Only async-signal-safe work is certain in a child of a threaded
// process; FFmpeg and FreeImage open, decode and free without touching other threads' locks.
inline ChildResult RunInChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    ChildResult result;
    if (child < 0)
        return result;
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pid_t done = 0;
    while ((done = wait4(child, &status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        kill(child, SIGKILL);
        wait4(child, &status, 0, &usage);
        return result;
    }
    result.Ended = true;
    result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.PeakKiB = usage.ru_maxrss;
    return result;
}

// Peak memory a body adds over a child that does nothing.
inline long ExtraPeakKiB(const ChildResult& result)
{
    static const long idle = RunInChild([] { return 0; }).PeakKiB;
    return result.PeakKiB - idle;
}
