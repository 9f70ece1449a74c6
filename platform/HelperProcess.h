#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// One run of a helper program of the project as a child process, whose standard output is collected in memory.
// The child gets no standard input, the parent's standard error and environment, and default signal handling.
// Run waits on the thread that calls it; Kill may come from any other thread at any time, and ends the child at
// once, or the next one Run would start.
class HelperProcess
{
public:
    struct Result
    {
        std::string Output;  // what the child wrote, up to the byte limit
        bool Exited = false; // it returned from main or called exit; ExitCode holds the code
        int ExitCode = -1;
        bool TimedOut = false; // ended by the time limit
        bool Killed = false;   // ended by Kill or by writing more than the byte limit
    };

    HelperProcess() = default;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Runs program with args (argv[1...]) until it ends; after timeLimit, or once it wrote more than maxOutput
    // bytes, it is killed. A child that does not go even when killed (a read the kernel will not interrupt) is left
    // behind unreaped after a short grace, so Run never waits much beyond its limit. Returns with Exited false when
    // the program could not be started.
    Result Run(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds timeLimit,
               std::size_t maxOutput);
    // Ends the running child at once with SIGKILL, and every later Run of this object before it starts anything.
    void Kill();

private:
    std::mutex FLock;
    pid_t FPid = -1; // the running child, not yet reaped; under FLock
    std::atomic<bool> FKilled{false};
};

// The path of the executable named name in the folder of the running program; empty when there is none there.
std::string ProgramBeside(const std::string& name);

} // namespace platform
