#include "platform/FileHandle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/openat2.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr std::int64_t kMinWindow = 4 * 1024;  // first read after an open or a seek
constexpr std::int64_t kMaxWindow = 64 * 1024; // the window doubles on each refill up to this
constexpr int kPoolSlots = 8;                  // read-ahead buffers in the whole process
constexpr int kReservedDescriptors = 256;      // left for the rest of the program
constexpr int kPreGrownDescriptors = 8192;     // descriptor numbers the kernel table holds from the start

// What tells one file from another that later took its name (and maybe its inode number). Device and
// inode come from the fstat of the open; the birth time is read only when the descriptor is parked (the
// inode behind a descriptor never changes, so reading it late gives the same answer at a syscall per park
// instead of one per open).
struct FileIdentity
{
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool birthKnown = false;   // read at the last park
    std::int64_t birthSec = 0; // 0 and 0 where the file system keeps no birth time
    std::uint32_t birthNsec = 0;
};

// Birth time of the file open on fd into id; false when statx fails.
bool ReadBirth(int fd, FileIdentity& id)
{
    struct statx sx = {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0)
        return false;
    id.birthSec = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 0;
    id.birthNsec = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_nsec : 0;
    id.birthKnown = true;
    return true;
}

// True when fd holds the file that id describes (same device, inode and, when known, birth time).
bool SameFile(int fd, const FileIdentity& id)
{
    struct statx sx = {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0)
        return false;
    if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != id.dev || sx.stx_ino != id.ino)
        return false;
    if (!id.birthKnown)
        return true;
    const bool hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    return (hasBirth ? sx.stx_btime.tv_sec : 0) == id.birthSec && (hasBirth ? sx.stx_btime.tv_nsec : 0) == id.birthNsec;
}

// openat2(2), which glibc does not wrap. Without it (kernels before 5.6) links are followed and the identity
// check after the open decides alone.
int OpenAt2(int dir, const char* path, int flags, std::uint64_t resolve)
{
    open_how how = {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? 0666 : 0;
    how.resolve = resolve;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
        if (fd >= 0 || errno != EINTR)
            return fd >= 0 || errno != ENOSYS ? static_cast<int>(fd) : ::openat(dir, path, flags, 0666);
    }
}

// A path too long for one system call is reached folder by folder: Dir becomes a descriptor of a folder on
// the way (opened in pieces the system takes, with Resolve) and Rest the remaining path within it, short
// enough. Dir stays AT_FDCWD for a short path. False with errno when a folder on the way cannot be opened. When the
// process has no descriptor left, MakeRoom (when given) is asked to free one, and the open tried again while it can.
bool OpenWay(const char* Path, std::size_t Length, std::uint64_t Resolve, int& Dir, const char*& Rest,
             const std::function<bool()>& MakeRoom = {})
{
    Dir = AT_FDCWD;
    Rest = Path;
    std::string piece;
    while (Length - static_cast<std::size_t>(Rest - Path) >= PATH_MAX) {
        const std::string_view left(Rest, Length - static_cast<std::size_t>(Rest - Path));
        const std::size_t cut = left.rfind('/', PATH_MAX - 2);
        if (cut == std::string_view::npos || cut == 0) {
            if (Dir != AT_FDCWD)
                ::close(Dir);
            errno = ENAMETOOLONG;
            return false;
        }
        piece.assign(left.substr(0, cut + 1));
        int next = OpenAt2(Dir, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, Resolve);
        while (next < 0 && (errno == EMFILE || errno == ENFILE) && MakeRoom && MakeRoom())
            next = OpenAt2(Dir, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, Resolve);
        const int saved = errno;
        if (Dir != AT_FDCWD)
            ::close(Dir);
        if (next < 0) {
            errno = saved;
            return false;
        }
        Dir = next;
        Rest += cut + 1;
    }
    return true;
}

struct Entry
{
    bool used = false;
    int fd = -1; // -1 while parked (descriptor closed for lack of room)
    QByteArray path;
    int reopenFlags = 0;
    bool asFound = false; // opened through no link, as the walk found it (see OpenFileAsFound)
    FileIdentity id;
    std::int64_t pos = 0;
    std::int64_t size = 0; // the file's size at the open
    int slot = -1;         // read-ahead buffer, or -1
    std::int64_t bufStart = 0;
    std::int64_t bufLen = 0;
    std::int64_t window = kMinWindow;
    int lruPrev = -1; // links of the list of entries that hold a descriptor, most recent first
    int lruNext = -1;
    std::int64_t failAt = -1; // injected read failure (tests): reads past this offset fail
    int failError = 0;
    bool busy = false; // a read of its descriptor runs with the table unlocked: it must not be parked
    bool held = false; // reads wait until released (tests)
};

struct Slot
{
    std::unique_ptr<char[]> data;
    int owner = -1;
    std::uint64_t lastUse = 0;
    bool busy = false; // being filled with the table unlocked: it must not change owner
};

struct Table
{
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<int> freeIndexes;
    Slot slots[kPoolSlots];
    std::uint64_t tick = 0;
    int lruHead = -1;
    int lruTail = -1;
    int liveDescriptors = 0;
    int handles = 0;
    std::atomic<std::int64_t> bytesRead{0}; // also counted by ReadPartsAsFound, which holds no lock
    int budget = 0;
    int defaultBudget = 0;
    std::map<QByteArray, std::pair<std::int64_t, int>> injectedFailures;
    std::atomic<bool> anyInjected{false}; // injectedFailures is not empty
    std::set<QByteArray> heldPaths;       // tests: reads of these files wait until released
    std::condition_variable heldReleased;
    int heldWaiting = 0;

    void ApplyInjectedFailure(Entry& e)
    {
        const auto found = injectedFailures.find(e.path);
        e.failAt = found == injectedFailures.end() ? -1 : found->second.first;
        e.failError = found == injectedFailures.end() ? 0 : found->second.second;
        e.held = heldPaths.count(e.path) > 0;
    }

    Table()
    {
        // Raise the soft descriptor limit as far as the hard limit allows.
        rlimit lim{};
        if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
            if (lim.rlim_cur < lim.rlim_max) {
                rlimit raised = lim;
                raised.rlim_cur = lim.rlim_max;
                if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
                    lim = raised;
            }
            const auto soft = static_cast<long long>(std::min<rlim_t>(lim.rlim_cur, 1 << 20));
            defaultBudget = static_cast<int>(
                std::max<long long>(16, soft > 2 * kReservedDescriptors ? soft - kReservedDescriptors : soft / 2));
        } else {
            defaultBudget = 512;
        }
        budget = defaultBudget;
        GrowDescriptorTable(static_cast<int>(std::min<long long>(kPreGrownDescriptors, defaultBudget)));
    }

    // The kernel's descriptor table of a process starts small and doubles as descriptor numbers rise; in a
    // process with more than one thread each doubling waits for an RCU grace period (milliseconds), and a
    // size run of a few thousand files would pay that many times over. Taking a high number once sizes the
    // table in one step (it never shrinks); done while the program loads, before any thread exists, it
    // costs no wait at all.
    static void GrowDescriptorTable(int count)
    {
        const int probe = ::open("/", O_PATH | O_CLOEXEC);
        if (probe < 0)
            return;
        const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, count - 1);
        if (high >= 0)
            ::close(high);
        ::close(probe);
    }

    Entry* Find(FileHandle h)
    {
        if (h == 0 || h > entries.size() || !entries[h - 1].used) {
            errno = EBADF;
            return nullptr;
        }
        return &entries[h - 1];
    }

    void LruUnlink(int i)
    {
        Entry& e = entries[i];
        if (e.lruPrev >= 0)
            entries[e.lruPrev].lruNext = e.lruNext;
        else
            lruHead = e.lruNext;
        if (e.lruNext >= 0)
            entries[e.lruNext].lruPrev = e.lruPrev;
        else
            lruTail = e.lruPrev;
        e.lruPrev = e.lruNext = -1;
    }

    void LruPushFront(int i)
    {
        Entry& e = entries[i];
        e.lruPrev = -1;
        e.lruNext = lruHead;
        if (lruHead >= 0)
            entries[lruHead].lruPrev = i;
        lruHead = i;
        if (lruTail < 0)
            lruTail = i;
    }

    void Touch(int i)
    {
        if (lruHead != i) {
            LruUnlink(i);
            LruPushFront(i);
        }
    }

    // Closes the least recently used descriptor other than keep's; false when there is none.
    bool Park(int keep)
    {
        int victim = lruTail;
        while (victim >= 0 && (victim == keep || entries[victim].busy))
            victim = entries[victim].lruPrev;
        if (victim < 0)
            return false;
        Entry& e = entries[victim];
        LruUnlink(victim);
        if (!e.id.birthKnown)
            ReadBirth(e.fd, e.id); // on failure the reopen is checked by device and inode alone
        ::close(e.fd);
        e.fd = -1;
        --liveDescriptors;
        return true;
    }

    void MakeRoom(int keep)
    {
        while (liveDescriptors >= budget && Park(keep)) {
        }
    }

    // Opens a name, parking descriptors when the process runs out of them. The name is looked at first, so
    // that no device or FIFO is ever opened through it (a driver's open has effects of its own), and,
    // when Expect is given, so that a name that now leads to another file is refused (ESTALE) unopened.
    // AsFound (Expect given): no link is followed in any part of the path, and the name is not looked at
    // first: a device can take the name of a file that a walk listed as regular only by a rename within its
    // own file system or a mount, and the descriptor is checked against Expect after the open. Where a
    // link is met (a source folder reached through one), the name is looked at and then opened through
    // the link. A path longer than the system takes whole is opened folder by folder.
    // Folder (>= 0, AsFound only): a descriptor of the folder part of path; the name alone is looked up in it,
    // following no link.
    int OpenName(const QByteArray& path, int flags, const FileIdentity* expect, bool asFound, int keep, int folder = -1)
    {
        if (folder >= 0 && asFound && expect)
            return OpenParking(folder, path.constData() + path.lastIndexOf('/') + 1, flags, RESOLVE_NO_SYMLINKS, keep);
        if (!asFound || !expect)
            return OpenNameOnce(path, flags, expect, 0, true, keep);
        const int fd = OpenNameOnce(path, flags, expect, RESOLVE_NO_SYMLINKS, false, keep);
        return fd >= 0 || errno != ELOOP ? fd : OpenNameOnce(path, flags, expect, 0, true, keep);
    }

    // Opens Name in Dir, parking descriptors other than Keep's while the process has none left.
    int OpenParking(int dir, const char* name, int flags, std::uint64_t resolve, int keep)
    {
        for (;;) {
            const int fd = OpenAt2(dir, name, flags, resolve);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE))
                return fd;
            const int saved = errno;
            if (!Park(keep)) {
                errno = saved;
                return -1;
            }
        }
    }
    int OpenNameOnce(const QByteArray& path, int flags, const FileIdentity* expect, std::uint64_t resolve, bool look,
                     int keep)
    {
        int dir = AT_FDCWD;
        const char* rest = nullptr;
        if (!OpenWay(path.constData(), static_cast<std::size_t>(path.size()), resolve, dir, rest,
                     [this, keep] { return Park(keep); }))
            return -1;
        int fd = -1;
        struct stat st = {};
        const bool seen = look && ::fstatat(dir, rest, &st, 0) == 0;
        // Expect is a regular file: anything else under the name is another file.
        if (seen && expect && (st.st_dev != expect->dev || st.st_ino != expect->ino || !S_ISREG(st.st_mode))) {
            errno = ESTALE;
        } else if (seen && !S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
        } else {
            fd = OpenParking(dir, rest, flags, resolve, keep);
        }
        const int saved = errno;
        if (dir != AT_FDCWD)
            ::close(dir);
        errno = saved;
        return fd;
    }

    // Gives a parked entry its descriptor back.
    bool Ensure(int i)
    {
        Entry& e = entries[i];
        if (e.fd >= 0) {
            Touch(i);
            return true;
        }
        MakeRoom(i);
        const int fd = OpenName(e.path, e.reopenFlags | O_NONBLOCK, &e.id, e.asFound, i);
        if (fd < 0)
            return false;
        if (!SameFile(fd, e.id)) {
            ::close(fd);
            errno = ESTALE;
            return false;
        }
        e.fd = fd;
        ++liveDescriptors;
        LruPushFront(i);
        return true;
    }

    void DropBuffer(Entry& e)
    {
        if (e.slot >= 0) {
            slots[e.slot].owner = -1;
            e.slot = -1;
        }
        e.bufLen = 0;
        e.window = kMinWindow;
    }

    // A read-ahead buffer for entry i: its own, a free one, or the least recently used one that no read is
    // filling; -1 when every one is being filled.
    int AcquireSlot(int i)
    {
        Entry& e = entries[i];
        if (e.slot < 0) {
            int best = -1;
            for (int s = 0; s < kPoolSlots; ++s) {
                if (slots[s].busy)
                    continue;
                if (slots[s].owner < 0) {
                    best = s;
                    break;
                }
                if (best < 0 || slots[s].lastUse < slots[best].lastUse)
                    best = s;
            }
            if (best < 0)
                return -1;
            if (slots[best].owner >= 0) {
                Entry& old = entries[slots[best].owner];
                old.slot = -1;
                old.bufLen = 0;
            }
            if (!slots[best].data)
                slots[best].data =
                    std::make_unique_for_overwrite<char[]>(kMaxWindow); // pages count only once read into
            slots[best].owner = i;
            e.slot = best;
        }
        slots[e.slot].lastUse = ++tick;
        return e.slot;
    }

    // Runs Read on entry i's descriptor with the table unlocked, so that a slow read (a stalled network file
    // system) holds up no other file's open or read; the entry cannot be parked meanwhile. Entry references
    // taken before do not survive it: the table may grow.
    template <class Read> std::int64_t ReadUnlocked(std::unique_lock<std::mutex>& lock, int i, Read read)
    {
        entries[i].busy = true;
        if (entries[i].held) {
            ++heldWaiting;
            heldReleased.wait(lock, [&] { return !entries[i].held; });
            --heldWaiting;
        }
        const int fd = entries[i].fd;
        lock.unlock();
        const std::int64_t r = read(fd);
        const int saved = errno;
        lock.lock();
        entries[i].busy = false;
        errno = saved;
        return r;
    }
};

// Never destroyed: a worker thread may still read through its handles while the process runs its exit handlers.
Table& TheTable()
{
    static Table& table = *new Table;
    return table;
}

// The table is made while the program loads, so that the descriptor table grows while only one thread runs.
[[maybe_unused]] const bool kTableMadeAtLoad = (TheTable(), true);

std::int64_t PreadOnce(int fd, char* dst, std::int64_t count, std::int64_t pos)
{
    for (;;) {
        const ssize_t r = ::pread(fd, dst, static_cast<size_t>(count), pos);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

std::int64_t PreadAll(int fd, char* dst, std::int64_t count, std::int64_t pos)
{
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::pread(fd, dst + done, static_cast<size_t>(count - done), pos + done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? done : -1;
        }
        if (r == 0)
            break;
        done += r;
    }
    return done;
}

// Takes the stat of a file just opened; false, with fd closed and errno set, when it is not a regular file
// (EISDIR, ENOTSUP) or not the one Expect describes (ESTALE).
bool StatOpened(int fd, const FileIdentity* expect, struct stat& st)
{
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (!expect || (st.st_dev == expect->dev && st.st_ino == expect->ino)))
        return true;
    const int err = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? ESTALE : ENOTSUP;
    ::close(fd);
    errno = err;
    return false;
}

} // namespace

namespace {

FileHandle OpenHandle(const QByteArray& nativePath, FileAccess access, FileDisposition disposition,
                      const FileIdentity* expect, int folder = -1)
{
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
    case FileAccess::Read:
        flags |= O_RDONLY;
        break;
    case FileAccess::Write:
        flags |= O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    const int reopenFlags = flags;
    switch (disposition) {
    case FileDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case FileDisposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case FileDisposition::OpenExisting:
        break;
    case FileDisposition::OpenAlways:
        flags |= O_CREAT;
        break;
    case FileDisposition::TruncateExisting:
        flags |= O_TRUNC;
        break;
    }
    const QByteArray path = nativePath; // holds the NUL that open(2) needs
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    t.MakeRoom(-1);
    // Folders and special files are refused before they are opened (OpenName): opening a device runs its
    // driver (a watchdog arms, a tape rewinds, a modem line rises), and a FIFO would wait for a writer.
    // O_NONBLOCK: a name replaced by a FIFO after that look still opens at once, and the fstat refuses it.
    // It stays set on the descriptor kept: only regular files are kept, and on those it changes nothing
    // (open(2): "this flag has no effect for regular files and block devices").
    const int fd = t.OpenName(path, flags | O_NONBLOCK, expect, expect != nullptr, -1, folder);
    if (fd < 0)
        return InvalidFileHandle;
    struct stat st = {};
    if (!StatOpened(fd, expect, st))
        return InvalidFileHandle;
    FileIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;

    int index;
    if (!t.freeIndexes.empty()) {
        index = t.freeIndexes.back();
        t.freeIndexes.pop_back();
    } else {
        index = static_cast<int>(t.entries.size());
        t.entries.emplace_back();
    }
    Entry& e = t.entries[index];
    e = Entry{};
    e.used = true;
    e.fd = fd;
    e.path = path;
    e.reopenFlags = reopenFlags;
    e.size = st.st_size;
    e.asFound = expect != nullptr;
    e.id = id;
    t.ApplyInjectedFailure(e);
    ++t.liveDescriptors;
    ++t.handles;
    t.LruPushFront(index);
    return static_cast<FileHandle>(index + 1);
}

} // namespace

FileHandle OpenFile(const QByteArray& nativePath, FileAccess access, FileDisposition disposition)
{
    return OpenHandle(nativePath, access, disposition, nullptr);
}

FileHandle OpenFileAsFound(const QByteArray& nativePath, std::uint64_t device, std::uint64_t inode, int folder)
{
    FileIdentity expect;
    expect.dev = device;
    expect.ino = inode;
    return OpenHandle(nativePath, FileAccess::Read, FileDisposition::OpenExisting, &expect, folder);
}

int OpenFolderAsFound(const QByteArray& nativePath, std::uint64_t device, std::uint64_t inode)
{
    // O_PATH opens nothing but the name, so a link met on the way may be followed: the identity decides.
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    int dir = AT_FDCWD;
    const char* rest = nullptr;
    int fd = -1;
    for (const std::uint64_t resolve : {std::uint64_t(RESOLVE_NO_SYMLINKS), std::uint64_t(0)}) {
        if (OpenWay(nativePath.constData(), static_cast<std::size_t>(nativePath.size()), resolve, dir, rest)) {
            fd = OpenAt2(dir, rest, flags, resolve);
            const int saved = errno;
            if (dir != AT_FDCWD)
                ::close(dir);
            errno = saved;
        }
        if (fd >= 0 || errno != ELOOP)
            break;
    }
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

bool ReadPartsAsFound(std::string_view folderPath, const char* name, std::uint64_t device, std::uint64_t inode,
                      int folder, std::span<const ReadPart> parts, std::span<unsigned char> buffer,
                      const std::function<void(std::int64_t, const unsigned char*, std::size_t)>& take)
{
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const std::size_t nameLength = std::strlen(name);
    // The whole path, built only where it is needed: an open by it, or a test's injected failure.
    const auto wholePath = [&](char* into) {
        std::memcpy(into, folderPath.data(), folderPath.size());
        std::memcpy(into + folderPath.size(), name, nameLength + 1);
    };
    int fd = -1;
    if (folder >= 0) {
        fd = OpenAt2(folder, name, flags, RESOLVE_NO_SYMLINKS);
    } else if (folderPath.size() + nameLength < PATH_MAX) {
        char path[PATH_MAX];
        wholePath(path);
        fd = OpenAt2(AT_FDCWD, path, flags, RESOLVE_NO_SYMLINKS);
    } else {
        errno = ENAMETOOLONG;
    }
    if (fd < 0)
        return false;
    FileIdentity expect;
    expect.dev = device;
    expect.ino = inode;
    struct stat st = {};
    if (!StatOpened(fd, &expect, st))
        return false;
    Table& t = TheTable();
    std::pair<std::int64_t, int> failure{-1, 0};
    if (t.anyInjected.load()) {
        QByteArray path(static_cast<qsizetype>(folderPath.size() + nameLength), Qt::Uninitialized);
        wholePath(path.data());
        std::lock_guard lock(t.mutex);
        const auto found = t.injectedFailures.find(path);
        if (found != t.injectedFailures.end())
            failure = found->second;
    }
    bool read = true;
    for (const ReadPart& part : parts) {
        for (std::int64_t at = part.offset, end = part.offset + static_cast<std::int64_t>(part.count); read && at < end;) {
            const std::int64_t count = std::min(end - at, static_cast<std::int64_t>(buffer.size()));
            if (failure.first >= 0 && at + count > failure.first) {
                errno = failure.second;
                read = false;
                break;
            }
            const std::int64_t r = PreadAll(fd, reinterpret_cast<char*>(buffer.data()), count, at);
            if (r > 0)
                t.bytesRead += r;
            if (r != count) {
                errno = r < 0 ? errno : EIO;
                read = false;
                break;
            }
            take(at, buffer.data(), static_cast<std::size_t>(count));
            at += count;
        }
        if (!read)
            break;
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return read;
}

int DescriptorBudget()
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return t.budget;
}

bool CloseFile(FileHandle handle)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Entry* e = t.Find(handle);
    if (!e)
        return false;
    const int index = static_cast<int>(handle - 1);
    t.DropBuffer(*e);
    if (e->fd >= 0) {
        t.LruUnlink(index);
        ::close(e->fd);
        --t.liveDescriptors;
    }
    *e = Entry{};
    t.freeIndexes.push_back(index);
    --t.handles;
    return true;
}

std::int64_t SeekFile(FileHandle handle, std::int64_t offset, SeekOrigin origin)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Entry* e = t.Find(handle);
    if (!e)
        return -1;
    std::int64_t base = 0;
    if (origin == SeekOrigin::Current) {
        base = e->pos;
    } else if (origin == SeekOrigin::End) {
        if (!t.Ensure(static_cast<int>(handle - 1)))
            return -1;
        struct stat st = {};
        if (::fstat(e->fd, &st) != 0)
            return -1;
        base = st.st_size;
    }
    const std::int64_t target = base + offset;
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    e->pos = target;
    t.DropBuffer(*e);
    return target;
}

std::int64_t ReadFile(FileHandle handle, void* buffer, std::size_t count)
{
    Table& t = TheTable();
    std::unique_lock lock(t.mutex);
    if (!t.Find(handle))
        return -1;
    const int index = static_cast<int>(handle - 1);
    if (!t.Ensure(index))
        return -1;
    char* dst = static_cast<char*>(buffer);
    const auto wanted = static_cast<std::int64_t>(count);
    {
        const Entry& e = t.entries[index];
        if (e.failAt >= 0 && e.pos + wanted > e.failAt) {
            errno = e.failError;
            return -1;
        }
    }
    std::int64_t done = 0;
    while (done < wanted) {
        Entry* e = &t.entries[index];
        if (e->slot >= 0 && e->pos >= e->bufStart && e->pos < e->bufStart + e->bufLen) {
            const std::int64_t n = std::min(wanted - done, e->bufStart + e->bufLen - e->pos);
            std::memcpy(dst + done, t.slots[e->slot].data.get() + (e->pos - e->bufStart), static_cast<size_t>(n));
            t.slots[e->slot].lastUse = ++t.tick;
            done += n;
            e->pos += n;
            continue;
        }
        const std::int64_t rest = wanted - done;
        const std::int64_t pos = e->pos;
        // Large reads go straight to the caller's buffer, and so does a small first read at the start of the
        // file: a first block often decides that the rest is never wanted (the scan reads 512 bytes of most
        // files), so read-ahead begins with the second read. So does any read while every buffer is being
        // filled by other reads.
        const int slot = rest >= e->window || (pos == 0 && e->slot < 0) ? -1 : t.AcquireSlot(index);
        if (slot < 0) {
            const std::int64_t r =
                t.ReadUnlocked(lock, index, [&](int fd) { return PreadAll(fd, dst + done, rest, pos); });
            if (r < 0) {
                t.bytesRead += done;
                return done > 0 ? done : -1;
            }
            done += r;
            t.entries[index].pos += r;
            break;
        }
        // One pread per fill: a short fill is served as it is and the loop asks again only when the caller
        // wants more (a second pread just to meet the end of the file would be one system call per file).
        // The rest of a file that fits one buffer comes in one fill (a comparison of small files reads them
        // to the end), whatever the window has grown to.
        const std::int64_t fill = std::clamp(e->size - pos, e->window, kMaxWindow);
        char* buf = t.slots[slot].data.get();
        t.slots[slot].busy = true;
        const std::int64_t r = t.ReadUnlocked(lock, index, [&](int fd) { return PreadOnce(fd, buf, fill, pos); });
        t.slots[slot].busy = false;
        if (r < 0) {
            t.bytesRead += done;
            return done > 0 ? done : -1;
        }
        e = &t.entries[index];
        e->bufStart = pos;
        e->bufLen = r;
        e->window = std::min(e->window * 2, kMaxWindow);
        if (r == 0)
            break;
    }
    t.bytesRead += done;
    return done;
}

std::int64_t WriteFile(FileHandle handle, const void* buffer, std::size_t count)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Entry* e = t.Find(handle);
    if (!e)
        return -1;
    if (!t.Ensure(static_cast<int>(handle - 1)))
        return -1;
    t.DropBuffer(*e);
    const char* src = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t w = ::pwrite(e->fd, src + done, count - done, e->pos);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? static_cast<std::int64_t>(done) : -1;
        }
        done += static_cast<std::size_t>(w);
        e->pos += w;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t GetFileSize(FileHandle handle)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Entry* e = t.Find(handle);
    if (!e || !t.Ensure(static_cast<int>(handle - 1)))
        return -1;
    struct stat st = {};
    if (::fstat(e->fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool StatOpenFile(FileHandle handle, struct stat& st)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Entry* e = t.Find(handle);
    if (!e || !t.Ensure(static_cast<int>(handle - 1)))
        return false;
    return ::fstat(e->fd, &st) == 0;
}

bool DeleteFileNative(const QByteArray& nativePath)
{
    const QByteArray path = nativePath;
    return ::unlink(path.constData()) == 0;
}

int OpenHandleCount()
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return t.handles;
}

int OpenDescriptorCount()
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return t.liveDescriptors;
}

std::int64_t BytesReadTotal()
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return t.bytesRead;
}

void SetDescriptorBudget(int budget)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    t.budget = budget > 0 ? budget : t.defaultBudget;
    t.MakeRoom(-1);
}

void InjectReadFailure(const QByteArray& nativePath, std::int64_t offset, int error)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    t.injectedFailures[nativePath] = {offset, error};
    t.anyInjected = true;
    for (Entry& e : t.entries)
        if (e.used)
            t.ApplyInjectedFailure(e);
}

void ClearReadFailures()
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    t.injectedFailures.clear();
    t.anyInjected = false;
    for (Entry& e : t.entries)
        if (e.used)
            t.ApplyInjectedFailure(e);
}

void HoldReads(const QByteArray& nativePath)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    t.heldPaths.insert(nativePath);
    for (Entry& e : t.entries)
        if (e.used)
            t.ApplyInjectedFailure(e);
}

void ReleaseHeldReads()
{
    Table& t = TheTable();
    {
        std::lock_guard lock(t.mutex);
        t.heldPaths.clear();
        for (Entry& e : t.entries)
            e.held = false;
    }
    t.heldReleased.notify_all();
}

int HeldReadCount()
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return t.heldWaiting;
}

} // namespace platform
