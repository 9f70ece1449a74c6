/*
 * Reads what a native path leads to as a FileIdentity, using lstat directly or, for paths of
 * PATH_MAX bytes or more, fstatat on a folder descriptor that OpenFolderPath builds by opening the
 * path in pieces shorter than PATH_MAX. InTrashFolder first tests the folder part of the path as
 * text against the home trash paths and the .Trash forms. It then tests the real folder path the
 * kernel reports for that descriptor through /proc/self/fd. ViewDevices keeps the device numbers
 * of overlay and fuse mounts, so two identities on different devices count as possibly one file
 * only when one device is such a view.
 */
#include "platform/FileIdentity.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/MountTable.h"

namespace platform {

namespace {

std::int64_t Nanoseconds(const timespec& t)
{
    // Seconds times 10^9 plus the nanosecond part: {tv_sec 2, tv_nsec 5} gives 2000000005; signed
    // 64 bits hold this for times within about 292 years of the epoch.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void CloseKeepingErrno(int fd)
{
    // Keeps the errno of the failure being reported, so a close on the cleanup path does not
    // overwrite it for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Whether a folder path (ending in '/') lies in a trash folder, by its text.
bool TrashByText(std::string_view folder, std::string_view homeTrash)
{
    // The home trash matches as a prefix; the test is skipped when the caller passes no home
    // trash.
    if (!homeTrash.empty() && folder.starts_with(homeTrash))
        return true;
    // Any account's .local/share/Trash anywhere in the path counts, not only this process's home.
    if (folder.find("/.local/share/Trash/") != std::string_view::npos)
        return true;
    // Components: .Trash-DIGITS, or .Trash followed by DIGITS.
    bool afterTrash = false;
    for (std::size_t from = 0; from < folder.size();) {
        std::size_t to = folder.find('/', from);
        // The folder ends in '/', so this only stops the walk after its last component.
        if (to == std::string_view::npos)
            break; // the last part is the file's own name
        const std::string_view part = folder.substr(from, to - from);
        const auto digits = [](std::string_view s) {
            return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // Example: '/media/d/.Trash-1000/files/' matches at '.Trash-1000' (substr(7) skips
        // '.Trash-'); '/media/d/.Trash/1000/files/' matches at '1000' because the part before it
        // was exactly '.Trash'.
        if ((part.starts_with(".Trash-") && digits(part.substr(7))) || (afterTrash && digits(part)))
            return true;
        // Only the part right after '.Trash' is tested as a number; any other part resets the
        // flag.
        afterTrash = part == ".Trash";
        from = to + 1;
    }
    return false;
}

// The home trash as a folder path ending in '/', as configured and as its real path reads; empty when unknown.
std::vector<std::string> HomeTrashes()
{
    std::string base;
    // XDG_DATA_HOME wins when absolute, otherwise HOME plus /.local/share; a relative value of
    // either is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.local/share";
    if (base.empty())
        return {};
    std::vector<std::string> trashes{base + "/Trash/"};
    // The resolved path is added too, so a home reached through a link still matches the kernel's
    // resolved folder in InTrashFolder; realpath allocates its result, freed after copying.
    if (char* real = ::realpath((base + "/Trash").c_str(), nullptr)) {
        trashes.push_back(std::string(real) + "/");
        std::free(real);
    }
    return trashes;
}

} // namespace

FileIdentity IdentityOf(const struct stat& st)
{
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// Splits off a leading run of the path that is shorter than PATH_MAX and ends in '/', opens it
// relative to the previous piece's descriptor, and repeats until the rest fits one openat call.
int OpenFolderPath(const QByteArray& nativePath)
{
    const std::string_view whole(nativePath.constData(), static_cast<std::size_t>(nativePath.size()));
    std::string_view rest = whole;
    int dir = AT_FDCWD;
    std::string piece;
    while (rest.size() >= PATH_MAX) {
        // Searching back from PATH_MAX - 2 keeps a piece, with its '/', at PATH_MAX - 1 bytes at
        // most, leaving room for the NUL: with PATH_MAX 4096 and a slash at 4000, the piece is
        // 4001 bytes.
        const std::size_t cut = rest.rfind('/', PATH_MAX - 2);
        // No slash in range, or one only at 0, means the next single name is itself too long for
        // the system.
        if (cut == std::string_view::npos || cut == 0) {
            if (dir != AT_FDCWD)
                CloseKeepingErrno(dir);
            errno = ENAMETOOLONG;
            return -1;
        }
        piece.assign(rest.substr(0, cut + 1));
        // O_PATH opens the folder for lookups only; each new descriptor replaces the previous one,
        // which is closed at once, so at most two are open.
        const int next = ::openat(dir, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir != AT_FDCWD)
            CloseKeepingErrno(dir);
        if (next < 0)
            return -1;
        dir = next;
        rest.remove_prefix(cut + 1);
    }
    // An empty rest means the path ended at a cut slash, and '.' opens the last folder itself; an
    // empty path opens the current directory.
    piece.assign(rest.empty() ? std::string_view(".") : rest);
    const int fd = ::openat(dir, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir != AT_FDCWD)
        CloseKeepingErrno(dir);
    return fd;
}

bool ReadIdentity(const QByteArray& nativePath, FileIdentity& identity)
{
    struct stat st = {};
    // Paths under PATH_MAX go to lstat whole; longer ones open their folder part piecewise and
    // look up the last name inside it.
    if (nativePath.size() < PATH_MAX) {
        if (::lstat(nativePath.constData(), &st) != 0)
            return false;
    } else {
        // slash + 1 keeps the trailing '/' in the folder part; the name starts right after it.
        const qsizetype slash = nativePath.lastIndexOf('/');
        const int folder = OpenFolderPath(nativePath.left(slash + 1));
        if (folder < 0)
            return false;
        // AT_SYMLINK_NOFOLLOW matches lstat: a link as the last part is described itself, not its
        // target.
        const int looked = ::fstatat(folder, nativePath.constData() + slash + 1, &st, AT_SYMLINK_NOFOLLOW);
        CloseKeepingErrno(folder);
        if (looked != 0)
            return false;
    }
    identity = IdentityOf(st);
    return true;
}

bool InTrashFolder(const QByteArray& nativePath)
{
    std::vector<std::string> homeTrashes = HomeTrashes();
    if (homeTrashes.empty())
        homeTrashes.emplace_back(); // the other forms still count
    const qsizetype slash = nativePath.lastIndexOf('/');
    // Only the folder part, up to and including the last '/', is tested, so a file merely named
    // like a trash folder does not count.
    const std::string_view folder(nativePath.constData(), static_cast<std::size_t>(slash + 1));
    for (const std::string& trash : homeTrashes)
        if (TrashByText(folder, trash))
            return true;
    // The path may reach a trash through a link or another name of a folder on its way.
    const int fd = OpenFolderPath(nativePath.left(slash + 1));
    if (fd < 0)
        return false;
    char real[PATH_MAX];
    // The kernel's link for this descriptor holds the folder's resolved path, with links and other
    // names along the way already followed.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), real, sizeof real - 1);
    ::close(fd);
    // An empty or unreadable link, or one not starting with '/', counts as not in a trash folder.
    if (length <= 0 || real[0] != '/')
        return false;
    std::string realFolder(real, static_cast<std::size_t>(length));
    // TrashByText needs the trailing '/' to see the last folder as a component.
    if (realFolder.back() != '/')
        realFolder += '/';
    for (const std::string& trash : homeTrashes)
        if (TrashByText(realFolder, trash))
            return true;
    return false;
}

ViewDevices::ViewDevices() : ViewDevices(ReadMountTable())
{
}

ViewDevices::ViewDevices(const std::vector<MountEntry>& Mounts)
{
    // Overlay and every type starting with "fuse" count as views; their device numbers are kept in
    // mount-table order.
    for (const MountEntry& mount : Mounts)
        if (mount.Type == "overlay" || mount.Type.starts_with("fuse"))
            FViews.push_back(mount.Device);
}

bool ViewDevices::IsView(std::uint64_t Device) const
{
    return std::find(FViews.begin(), FViews.end(), Device) != FViews.end();
}

bool ViewDevices::MayBeOneFile(const FileIdentity& A, const FileIdentity& B) const
{
    // Equal devices give false: same inode there is one file, different inodes are two, so only
    // the cross-device case needs the view test.
    return A.Device != B.Device && (IsView(A.Device) || IsView(B.Device));
}

} // namespace platform
