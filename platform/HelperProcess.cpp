/*
 * Runs a helper child with posix_spawn, its standard output on a pipe, and waits on the calling
 * thread by polling the pipe's read end and a pidfd that becomes readable when the child ends.
 * Kill from another thread sets the atomic flag and, under the lock, signals FPid. Run publishes
 * the pid under the same lock, so a Kill before or after that point still reaches the child. The
 * child is reaped only after the pidfd shows it ended, and FPid is reset under the lock at that
 * moment, so Kill never signals a reaped pid.
 */
#include "platform/HelperProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// How long a killed child may take to go before it is left behind.
constexpr std::chrono::milliseconds KillGrace{500};

// Owns one descriptor and closes it on scope exit, so every early return in Run releases the pipe
// ends and the pidfd.
class Fd
{
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    int Get() const { return FFd; }
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        // Reset so the destructor does not close the same number again.
        FFd = -1;
    }

private:
    int FFd;
};

// Milliseconds until the deadline, floored at 0 so a past deadline makes poll return at once.
int Remaining(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

} // namespace

HelperProcess::Result HelperProcess::Run(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds timeLimit, std::size_t maxOutput)
{
    Result result;
    int out[2];
    // O_CLOEXEC keeps both ends out of the child except through the dup2 below, whose copy on
    // stdout does not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    Fd reader(out[0]);
    Fd writer(out[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writer.Get(), STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // An empty mask unblocks every signal in the child, and every signal gets its default action,
    // whatever this thread blocked or ignored.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    pid_t pid = -1;
    // A Kill already seen skips the spawn; pid stays -1 and the result reports Killed.
    if (!FKilled && posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that the pipe reports end of file once the child and
    // anything it handed stdout to have closed theirs.
    writer.Close();
    if (pid < 0) {
        result.Killed = FKilled;
        return result;
    }
    {
        // A Kill that came before the child was known here ends it now.
        std::lock_guard lock(FLock);
        FPid = pid;
        // Either this check or Kill's look at FPid comes second under the lock, so the child is
        // signalled in both orders.
        if (FKilled)
            ::kill(pid, SIGKILL);
    }
    // Tells when the child has ended without reaping it, so the pid stays its own until it is reaped below.
    Fd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    bool killed = false;
    auto kill = [&] {
        std::lock_guard lock(FLock);
        ::kill(pid, SIGKILL);
        killed = true;
    };
    // Without a pidfd the child's end cannot be watched, so it is killed at once rather than left
    // running.
    if (exited.Get() < 0)
        kill();

    bool open = true;  // the pipe has not reached its end
    bool gone = false; // the child has ended
    // Starts at the caller's deadline and is only shortened to a kill grace, or reset to one after
    // a timeout kill.
    auto limit = deadline;
    while (open || !gone) {
        pollfd fds[2];
        nfds_t count = 0;
        pollfd* pipeEvents = nullptr;
        pollfd* exitEvents = nullptr;
        if (open) {
            fds[count] = {reader.Get(), POLLIN, 0};
            pipeEvents = &fds[count++];
        }
        if (!gone) {
            fds[count] = {exited.Get(), POLLIN, 0};
            exitEvents = &fds[count++];
        }
        // A Kill from another thread is noticed within a tenth of a second even when the child does not go.
        const int n = poll(fds, count, std::min(Remaining(limit), 100));
        if (n < 0 && errno == EINTR)
            continue;
        // Kill already sent the signal; here the wait is only shortened to the grace period.
        if (!killed && FKilled.load()) {
            killed = true;
            limit = std::min(limit, std::chrono::steady_clock::now() + KillGrace);
        }
        // A quiet 100 ms slice before the limit just loops again.
        if (n == 0 && Remaining(limit) > 0)
            continue;
        // Reaching the limit the first time is the time limit, so the child is killed and given
        // the grace; reaching it after any kill gives up.
        if (n <= 0) {
            if (killed)
                break; // it does not go: left behind
            result.TimedOut = true;
            kill();
            limit = std::chrono::steady_clock::now() + KillGrace;
            continue;
        }
        // Any revents counts, including POLLHUP or POLLERR, so on the pidfd it marks the child
        // ended, and on the pipe it leads to a read.
        if (exitEvents && exitEvents->revents)
            gone = true;
        if (pipeEvents && pipeEvents->revents) {
            char chunk[65536];
            const ssize_t got = ::read(reader.Get(), chunk, sizeof chunk);
            // Example: with maxOutput 100 and 80 bytes kept, a read of 30 is dropped whole and the
            // child is killed, so the output stops at 80, not 100.
            if (got > 0 && result.Output.size() + static_cast<std::size_t>(got) <= maxOutput) {
                result.Output.append(chunk, static_cast<std::size_t>(got));
            } else if (got > 0) {
                result.Killed = true;
                kill();
                limit = std::min(limit, std::chrono::steady_clock::now() + KillGrace);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                open = false;
            }
        }
    }

    std::lock_guard lock(FLock);
    result.Killed = result.Killed || FKilled;
    if (gone) {
        int status = 0;
        // A child ended by a signal is not Exited and keeps ExitCode -1.
        if (waitpid(pid, &status, 0) == pid) {
            result.Exited = WIFEXITED(status);
            result.ExitCode = result.Exited ? WEXITSTATUS(status) : -1;
        }
    }
    FPid = -1;
    return result;
}

void HelperProcess::Kill()
{
    std::lock_guard lock(FLock);
    FKilled = true;
    if (FPid > 0)
        ::kill(FPid, SIGKILL);
}

// Cuts the running executable's path from /proc/self/exe after its last '/' and appends name; the
// result is returned only when this process may execute it.
std::string ProgramBeside(const std::string& name)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    std::string path(self, static_cast<std::size_t>(length));
    path.erase(path.rfind('/') + 1);
    path += name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

} // namespace platform
