#pragma once
// Runs a piece of a test as a user without privileges, so that a file or folder it may not read is refused as it is
// for any user, also when the tests run as root (CI does): in a child process that, when the process is root,
// drops to the account "nobody" (supplementary groups, group, user) before the body runs.
//
// The body runs with Folder as its current directory, entered before the drop, so the folders above it need not be
// open to others (a private temporary folder is not); Folder itself is opened to others (0755). Paths inside it are
// reached relative to it, or as /proc/self/cwd/... where a path must be absolute. What the body writes to Out comes
// back as text. A child still running after a minute is killed.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct UnprivilegedResult
{
    bool Ended = false;   // false: the child could not be made, or was killed after a minute
    int Code = -1;        // the body's result; 120 when the drop failed
    std::string Out;      // what the body wrote
    bool Dropped = false; // the body ran as nobody (false when the test itself is not root)
};

inline UnprivilegedResult RunUnprivileged(const std::string& Folder, const std::function<int(std::string&)>& Body)
{
    UnprivilegedResult result;
    // Looked up before the fork: the name service is not safe in a child of a threaded process.
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    const bool root = ::geteuid() == 0;
    ::chmod(Folder.c_str(), 0755);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::chdir(Folder.c_str()) != 0)
            _exit(121);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0))
            _exit(120);
        std::string out;
        const int code = Body(out);
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        _exit(code);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            result.Out.append(buffer, static_cast<size_t>(n));
        } else if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.Ended = WIFEXITED(status);
    result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Dropped = root && result.Code != 120;
    return result;
}
