/*
 * Lists folders for a walk without following links. FindFirst and FindSub open a folder descriptor
 * with O_NOFOLLOW, and Adopt checks it with fstat and, where asked, TVirtualFsProbe before turning
 * it into a DIR stream that FindNext reads and filters. A listing can be closed and taken up
 * again: FindClose keeps the folder's device and inode, so Resume can reopen the same name, refuse
 * another folder with ESTALE and seekdir to the saved Position. OpenFolderBelow reaches a deep
 * folder in pieces, one openat2 per piece, or one name per openat where openat2 is missing.
 */
#include "platform/FileFind.h"

#include "platform/MountTable.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace {

// statfs f_type values of file systems that hold no user files: kernel views and pseudo devices.
constexpr long kVirtualMagics[] = {
    0x9fa0,     // proc
    0x62656572, // sysfs
    0x27e0eb,   // cgroup
    0x63677270, // cgroup2
    0x64626720, // debugfs
    0x74726163, // tracefs
    0x73636673, // securityfs
    0x6165676c, // pstore
    0xcafe4a11, // bpf
    0x62656570, // configfs
    0x1cd1,     // devpts
    0x19800202, // mqueue
    0x65735543, // fusectl
    0x42494e4d, // binfmt_misc
    0xde5e81e4, // efivarfs
    0xf97cff8c, // selinuxfs
    0x6e736673, // nsfs
    0x67596969, // rpc_pipefs
    0x0187,     // autofs
};
constexpr long kTmpfsMagic = 0x01021994; // tmpfs, and devtmpfs too: told apart by the mount table

// The file system type that the mount table gives for a device, or "" when it is not listed.
std::string MountTypeOf(uint64_t Device)
{
    // Reads the whole mount table on each call; only tmpfs devices reach it, and the probe caches
    // the answer per device.
    for (const platform::MountEntry& entry : platform::ReadMountTable())
        if (entry.Device == Device)
            return entry.Type;
    return {};
}

bool IsVirtualFs(int Fd, uint64_t Device)
{
    struct statfs fs;
    // A folder whose file system cannot be asked is treated as a real one and listed.
    if (fstatfs(Fd, &fs) != 0)
        return false;
    for (long magic : kVirtualMagics)
        if (static_cast<long>(fs.f_type) == magic)
            return true;
    // tmpfs and devtmpfs share one magic value; a device missing from the mount table gives "" and
    // counts as plain tmpfs.
    if (static_cast<long>(fs.f_type) == kTmpfsMagic)
        return MountTypeOf(Device) == "devtmpfs";
    return false;
}

// Only Text is folded to lower case (ASCII only), so Tail must be given in lower case: "a.TMP"
// ends with ".tmp".
bool EndsWithNoCase(std::string_view Text, std::string_view Tail)
{
    if (Text.size() < Tail.size())
        return false;
    Text.remove_prefix(Text.size() - Tail.size());
    for (size_t i = 0; i < Tail.size(); ++i) {
        char c = Text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != Tail[i])
            return false;
    }
    return true;
}

// The effective uid, read once when the program loads.
const uid_t kRunningUser = geteuid();

} // namespace

uint32_t FileNameAttributes(std::string_view Name, uint32_t OwnerUid)
{
    uint32_t attrs = 0;
    if (!Name.empty() && Name.front() == '.')
        attrs |= faHidden;
    // Example: a file owned by uid 0 is system for a user with uid 1000, but not when the program
    // itself runs as uid 0.
    if (OwnerUid < 1000 && OwnerUid != kRunningUser)
        attrs |= faSystem;
    // A name ending in '~' skips the extension checks; "notes.txt~" and "setup.PART" are both
    // temporary.
    if (!Name.empty() && Name.back() == '~')
        attrs |= faTemporary;
    else
        for (std::string_view ext : {".tmp", ".temp", ".swp", ".part", ".crdownload"})
            if (EndsWithNoCase(Name, ext)) {
                attrs |= faTemporary;
                break;
            }
    return attrs;
}

bool TVirtualFsProbe::IsVirtual(int Fd, uint64_t Device)
{
    auto known = FKnown.find(Device);
    if (known != FKnown.end())
        return known->second;
    // The first folder seen on a device decides for all later folders on it; the cached answer is
    // never checked again.
    bool isVirtual = IsVirtualFs(Fd, Device);
    FKnown.emplace(Device, isVirtual);
    return isVirtual;
}

bool TFileFind::Adopt(int Fd, TVirtualFsProbe& Probe, bool CheckFs)
{
    struct stat st = {};
    // When the open failed, its errno is kept; every path below owns Fd, closing it on failure or
    // handing it to the DIR stream.
    FError = errno;
    if (Fd < 0)
        return false;
    // Cleared so that a refusal where no call failed (not a folder, virtual file system) leaves
    // errno at 0 and can be told apart.
    errno = 0;
    if (fstat(Fd, &st) != 0 || !S_ISDIR(st.st_mode) || (CheckFs && Probe.IsVirtual(Fd, st.st_dev))) {
        FError = errno;
        // A folder refused only for its file system gives 0; a failed fstat keeps its errno, since
        // the zeroed st is no folder; a successful fstat of a non-folder gives ENOTDIR.
        if (FError == 0 || S_ISDIR(st.st_mode))
            FError = S_ISDIR(st.st_mode) ? 0 : ENOTDIR; // a virtual file system is no failure
        close(Fd);
        return false;
    }
    DIR* dir = fdopendir(Fd);
    if (dir == nullptr) {
        FError = errno;
        close(Fd);
        return false;
    }
    FDir = dir;
    // Kept for FindSub's mount point test and for Resume's identity check after FindClose.
    FDevice = st.st_dev;
    FInode = st.st_ino;
    return true;
}

bool TFileFind::FindFirst(const char* Path, TVirtualFsProbe& Probe)
{
    FindClose();
    // O_NOFOLLOW makes the open fail when the last name of Path is a link, so a link to a folder
    // is never listed.
    return Adopt(open(Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), Probe, true);
}

bool TFileFind::FindSub(const TFileFind& Parent, const TFindData& Entry, TVirtualFsProbe& Probe)
{
    FindClose();
    // Entry must be the one Parent's last FindNext gave: its name lives in Parent's current
    // dirent, which the next readdir may overwrite.
    if (Parent.FDir == nullptr || Entry.cFileName.empty())
        return false;
    // cFileName points into the parent's current dirent, so it is NUL-ended.
    int fd = openat(dirfd(Parent.FDir), Entry.cFileName.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Only a mount point can change the file system under a folder.
    return Adopt(fd, Probe, Entry.Device != Parent.FDevice);
}

long TFileFind::Position() const
{
    // The telldir cookie, kept for the seekdir in Resume.
    return FDir ? telldir(FDir) : -1;
}

bool TFileFind::Resume(int Parent, std::string_view Name, long Position)
{
    FindClose();
    if (Parent < 0 || Name.empty()) {
        FError = EBADF;
        return false;
    }
    const int fd = openat(Parent, std::string(Name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // The reopened folder must match the device and inode kept from the first open; a folder now
    // under the same name gives ESTALE.
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != FDevice || st.st_ino != FInode)) {
        close(fd);
        FError = ESTALE;
        return false;
    }
    // When the open failed, the check above stopped at fd >= 0, so errno is still the openat
    // error.
    if (fd < 0) {
        FError = errno;
        return false;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        FError = errno;
        close(fd);
        return false;
    }
    FDir = dir;
    // Reading goes on after the last entry returned before FindClose.
    seekdir(FDir, Position);
    return true;
}

int OpenFolderBelow(int Dir, std::string_view RelPath)
{
    // In pieces the system takes whole, each ending at a name's end; a name at a time where openat2 is missing.
    int at = Dir;
    bool oneByOne = false;
    while (!RelPath.empty()) {
        // Example with PATH_MAX 4096 and a 5000-byte RelPath: the piece ends before the last '/'
        // in the first 4095 bytes, and remove_prefix later drops that '/' as well.
        size_t take = RelPath.size();
        if (oneByOne)
            take = std::min(take, RelPath.find('/'));
        else if (take >= PATH_MAX)
            take = RelPath.rfind('/', PATH_MAX - 1);
        // An empty name (a leading or doubled '/') or a long run without '/' ends the walk with
        // ENAMETOOLONG: fd stays -1 below.
        if (take == 0 || take == std::string_view::npos) {
            errno = ENAMETOOLONG;
            take = 0;
        }
        const std::string piece(RelPath.substr(0, take));
        int fd = -1;
        if (take != 0 && !oneByOne) {
            open_how how = {};
            how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
            // openat2 refuses a link in any part of the piece, not only its last name.
            how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
            do
                fd = static_cast<int>(syscall(SYS_openat2, at, piece.c_str(), &how, sizeof how));
            while (fd < 0 && errno == EINTR);
            // Without openat2, switch to one name per call and try the same piece again; nothing
            // has been opened or advanced yet.
            if (fd < 0 && errno == ENOSYS) {
                oneByOne = true;
                continue;
            }
        } else if (take != 0) {
            // O_NOFOLLOW guards only the last name, which is why this path takes one name at a
            // time.
            fd = openat(at, piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // Saved before close, which may change errno.
        const int error = errno;
        // Dir belongs to the caller and is never closed; only descriptors opened here are.
        if (at != Dir)
            close(at);
        if (fd < 0) {
            errno = error;
            return -1;
        }
        at = fd;
        // min keeps the last piece, which has no '/' after it, from removing past the end.
        RelPath.remove_prefix(std::min(RelPath.size(), take + 1));
    }
    // An empty RelPath returns a duplicate of Dir, so the caller owns and closes whatever it gets
    // back.
    return at == Dir ? fcntl(Dir, F_DUPFD_CLOEXEC, 0) : at;
}

bool TFileFind::FindNext(TFindData& Entry)
{
    if (FDir == nullptr)
        return false;
    for (;;) {
        struct dirent* d = readdir(FDir);
        if (d == nullptr)
            return false;
        // Only "." and ".." are skipped; other names beginning with '.' are listed and marked
        // hidden.
        if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
            continue;
        const unsigned char type = d->d_type;
        // DT_UNKNOWN, given by file systems that do not fill d_type, is left to the fstatat below
        // to decide.
        if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN)
            continue; // links, devices, FIFOs, sockets: never listed
        struct stat st;
        // AT_SYMLINK_NOFOLLOW describes a link itself, so a link that d_type did not reveal still
        // falls to the continue below.
        if (fstatat(dirfd(FDir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // vanished since the listing was read
        std::string_view name(d->d_name);
        if (S_ISDIR(st.st_mode)) {
            // Folders get only the directory and hidden bits; the owner and temporary rules apply
            // to regular files alone.
            Entry.dwFileAttributes = faDirectory | (name.front() == '.' ? uint32_t(faHidden) : 0u);
            Entry.nFileSize = 0;
        } else if (S_ISREG(st.st_mode)) {
            Entry.dwFileAttributes = FileNameAttributes(name, st.st_uid);
            Entry.nFileSize = st.st_size;
        } else {
            continue;
        }
        // Points into the dirent, valid until the next readdir on this stream.
        Entry.cFileName = name;
        Entry.Device = st.st_dev;
        Entry.Inode = st.st_ino;
        Entry.Links = st.st_nlink;
        // Example: 2 seconds and 5 nanoseconds give 2000000005.
        Entry.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        Entry.ChangedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        return true;
    }
}

void TFileFind::FindClose()
{
    if (FDir != nullptr) {
        // closedir also closes the descriptor that fdopendir adopted; FDevice, FInode and FError
        // stay for Resume and LastError.
        closedir(FDir);
        FDir = nullptr;
    }
}
