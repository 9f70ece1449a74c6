// pelmora-decode TARGET SECONDS PATH: prepares the picture at PATH for a preview pane TARGET pixels high and writes the
// answer (decode::answer) to its standard output. The results window runs it as a process of its own, so that
// FreeImage reading an untrusted file can cost this process its memory or its life, never the window's.
// It limits itself before it opens the file: address space (decode::memoryLimit), wall time (SECONDS), no core
// file, and it ends with the thread that started it.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decode/PictureDecode.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMORA_DECODE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PELMORA_DECODE_ASAN 1
#endif

#ifdef PELMORA_DECODE_ASAN
// AddressSanitizer reserves terabytes of address space for itself, so the address-space limit cannot apply; its
// allocator refuses the allocations the limit would refuse instead.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=384";
}
#endif

namespace {

unsigned readFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<std::FILE*>(handle)));
}

unsigned writeNothing(void* /*buffer*/, unsigned /*size*/, unsigned /*count*/, fi_handle /*handle*/)
{
    return 0;
}

int seekFile(fi_handle handle, long offset, int origin)
{
    return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
}

long tellFile(fi_handle handle)
{
    return std::ftell(static_cast<std::FILE*>(handle));
}

void limit(int resource, rlim_t value)
{
    const rlimit bound{value, value};
    setrlimit(resource, &bound);
}

// The largest resident memory of this program since its start (VmHWM). The parent cannot tell it: what the
// kernel reports for a child started by posix_spawn counts the parent's memory too.
std::uint32_t peakKiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lu kB", &kib) == 1)
            break;
    std::fclose(status);
    return static_cast<std::uint32_t>(kib);
}

bool writeAll(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A FIFO (or a file that is not seekable) is read to its end, up to the memory limit, and decoded from memory.
decode::Result decodeStream(int fd, std::int32_t target)
{
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > decode::memoryLimit / 4)
            return {};
    }
    return decode::decodePicture(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), target);
}

decode::Result decodeFile(const char* path, std::int32_t target)
{
    // Opened without waiting for a writer, so a FIFO without one ends at once; a FIFO that has one is read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status
    {
    };
    if (fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode))) {
        ::close(fd);
        return {};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (S_ISFIFO(status.st_mode)) {
        decode::Result result = decodeStream(fd, target);
        ::close(fd);
        return result;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return {};
    }
    FreeImageIO io{&readFile, &writeNothing, &seekFile, &tellFile};
    decode::Result result = decode::decodePicture(io, file, target);
    std::fclose(file);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    char* end = nullptr;
    const long target = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || target < 1 || target > decode::maxSide)
        return 2;
    const long seconds = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || seconds < 1)
        return 2;
    // The process ends with the thread that started it, and on its own after the time limit.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(static_cast<unsigned>(std::min(seconds, 86400L)));
    limit(RLIMIT_CORE, 0);
#ifndef PELMORA_DECODE_ASAN
    limit(RLIMIT_AS, decode::memoryLimit);
#endif
    decode::Result result = decodeFile(argv[3], static_cast<std::int32_t>(target));
    result.peakKiB = peakKiB();
    return writeAll(decode::answer(result)) ? 0 : 1;
}
