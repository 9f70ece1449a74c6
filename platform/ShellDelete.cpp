#include "platform/ShellDelete.h"

#include <QDateTime>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/CodePage.h"
#include "platform/FileHandle.h"

namespace platform {

namespace {

// An open descriptor, closed when it goes out of scope (errno kept).
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    void Reset()
    {
        if (FFd >= 0) {
            const int saved = errno;
            ::close(FFd);
            errno = saved;
        }
        FFd = -1;
    }

private:
    int FFd = -1;
};

bool Fail(int error, QString* cause, const QString& text = {})
{
    if (cause)
        *cause = text.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : text;
    errno = error;
    return false;
}

QString Words(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A name that no other program knows: the prefix and 64 random bits.
QByteArray PrivateName()
{
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        const auto mixed = static_cast<unsigned long long>(QDateTime::currentMSecsSinceEpoch()) * 1000003u + ++counter +
                           static_cast<unsigned long long>(::getpid()) * 7919u;
        std::memcpy(bytes, &mixed, sizeof bytes);
    }
    return ".pelmora-deleting-" + QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

// A rename that never replaces a file. Where the file system cannot promise that (EINVAL: NFS, older FUSE file
// systems), the target is looked at and the rename made plain: the targets are fresh random names, or the name a
// file just left.
int MoveNoReplace(int fromDir, const char* from, int toDir, const char* to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return -1;
    struct stat st = {};
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return errno == ENOENT ? ::renameat(fromDir, from, toDir, to) : -1;
}

// True when the file now named `name` in dir is the file seen before it was moved there: the move changed its
// change time and nothing else.
bool StillTheFile(int dir, const char* name, const struct stat& seen)
{
    struct stat st = {};
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == seen.st_dev &&
           st.st_ino == seen.st_ino && st.st_size == seen.st_size && st.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
           st.st_mtim.tv_nsec == seen.st_mtim.tv_nsec && (st.st_mode & S_IFMT) == (seen.st_mode & S_IFMT);
}

bool LeftUnder(const QByteArray& where, QString* cause)
{
    return Fail(EEXIST, cause,
                QStringLiteral("Another file took its name while it was being deleted; it was left as %1")
                    .arg(PathFromNativeQ(where)));
}

bool DeleteForGood(int folder, const QByteArray& folderPath, const QByteArray& leaf, const struct stat& seen,
                   QString* cause)
{
    QByteArray hidden;
    for (int attempt = 0;; ++attempt) {
        hidden = PrivateName();
        if (MoveNoReplace(folder, leaf.constData(), folder, hidden.constData()) == 0)
            break;
        if (errno != EEXIST || attempt == 8)
            return Fail(errno, cause);
    }
    const QByteArray hiddenPath = folderPath + (folderPath.endsWith('/') ? "" : "/") + hidden;
    if (!StillTheFile(folder, hidden.constData(), seen)) {
        if (MoveNoReplace(folder, hidden.constData(), folder, leaf.constData()) != 0)
            return LeftUnder(hiddenPath, cause);
        return Fail(ESTALE, cause);
    }
    if (::unlinkat(folder, hidden.constData(), 0) != 0) {
        const int error = errno;
        if (MoveNoReplace(folder, hidden.constData(), folder, leaf.constData()) != 0)
            return LeftUnder(hiddenPath, cause);
        return Fail(error, cause);
    }
    return true;
}

// ---- The trash (freedesktop.org Trash specification 1.0) ----

// A trash folder's two parts, and what its records call the file: an absolute path for the home trash, a path
// relative to the top of the file system for that file system's own trash.
struct TrashPlace
{
    Fd Files;
    Fd Info;
    QByteArray RecordPath;
};

// A subfolder of dir that is a real folder, never a link, made (mode 0700) when missing and `make`.
Fd SubFolder(int dir, const char* name, bool make)
{
    if (make && ::mkdirat(dir, name, 0700) != 0 && errno != EEXIST)
        return Fd();
    return Fd(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool OpenParts(Fd trash, TrashPlace& place, QString& why)
{
    if (trash.Valid()) {
        place.Files = SubFolder(trash.Get(), "files", true);
        if (place.Files.Valid())
            place.Info = SubFolder(trash.Get(), "info", true);
    }
    if (place.Info.Valid())
        return true;
    why = Words(errno);
    return false;
}

QByteArray HomeTrashPath()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return QByteArray(data) + "/Trash";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    return home ? QByteArray(home) + "/.local/share/Trash" : QByteArray();
}

// The device of the nearest folder on the way to path that exists.
bool NearestDevice(QByteArray path, dev_t& device)
{
    while (!path.isEmpty()) {
        struct stat st = {};
        if (::stat(path.constData(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        const qsizetype slash = path.lastIndexOf('/');
        path = slash > 0 ? path.left(slash) : slash == 0 && path.size() > 1 ? QByteArray("/") : QByteArray();
    }
    return false;
}

// The home trash with its folders, made where missing (the data folder too, as for a fresh account).
bool OpenHomeTrash(const QByteArray& trashPath, TrashPlace& place, QString& why)
{
    for (qsizetype at = 1; at <= trashPath.size(); ++at) {
        if (at < trashPath.size() && trashPath[at] != '/')
            continue;
        const QByteArray part = trashPath.left(at);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            why = QStringLiteral("%1: %2").arg(PathFromNativeQ(part), Words(errno));
            return false;
        }
    }
    Fd trash(::open(trashPath.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!trash.Valid()) {
        why = QStringLiteral("%1: %2").arg(PathFromNativeQ(trashPath), Words(errno));
        return false;
    }
    return OpenParts(std::move(trash), place, why);
}

// The mount a folder belongs to, as the system tells mounts apart.
bool MountOf(int dir, std::uint64_t& mount, struct stat& st)
{
    if (::fstat(dir, &st) != 0)
        return false;
    mount = static_cast<std::uint64_t>(st.st_dev);
#ifdef STATX_MNT_ID
    struct statx sx = {};
    if (::statx(dir, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
        mount = sx.stx_mnt_id;
#endif
    return true;
}

// The top folder of the mount (or of the btrfs subvolume, which renames cannot leave either) that holds folder,
// reached by going up from it; `levels` is how many steps.
Fd MountTop(int folder, int& levels)
{
    levels = 0;
    Fd current(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::uint64_t mount = 0;
    struct stat here = {};
    if (!current.Valid() || !MountOf(current.Get(), mount, here))
        return Fd();
    for (;;) {
        Fd up(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        std::uint64_t upMount = 0;
        struct stat above = {};
        if (!up.Valid() || !MountOf(up.Get(), upMount, above) || upMount != mount || above.st_dev != here.st_dev ||
            above.st_ino == here.st_ino)
            return current;
        current = std::move(up);
        here = above;
        ++levels;
    }
}

// The path of the file relative to the top of its mount, when the last `levels` folders of its path lead there
// from the top with no link on the way; else its absolute path.
QByteArray RecordPathFromTop(int top, int folder, const QByteArray& absoluteFolder, int levels, const QByteArray& leaf)
{
    QList<QByteArray> parts;
    for (const QByteArray& part : absoluteFolder.split('/'))
        if (!part.isEmpty() && part != ".")
            parts.append(part);
    const QByteArray absolute = absoluteFolder + (absoluteFolder.endsWith('/') ? "" : "/") + leaf;
    if (levels > parts.size())
        return absolute;
    parts = parts.mid(parts.size() - levels);
    Fd at(::openat(top, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& part : parts)
        if (at.Valid())
            at = Fd(::openat(at.Get(), part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat reached = {}, wanted = {};
    if (!at.Valid() || ::fstat(at.Get(), &reached) != 0 || ::fstat(folder, &wanted) != 0 ||
        reached.st_dev != wanted.st_dev || reached.st_ino != wanted.st_ino)
        return absolute;
    parts.append(leaf);
    return parts.join('/');
}

// The file system's own trash at its top folder: .Trash/UID when .Trash is a real folder with the sticky bit set,
// else .Trash-UID; each made when missing, and used only when it is a real folder of this user's.
bool OpenTopTrash(int folder, const QByteArray& absoluteFolder, const QByteArray& leaf, TrashPlace& place, QString& why)
{
    int levels = 0;
    const Fd top = MountTop(folder, levels);
    if (!top.Valid()) {
        why = Words(errno);
        return false;
    }
    const uid_t uid = ::getuid();
    const QByteArray user = QByteArray::number(uid);
    const auto ours = [uid](const Fd& dir) {
        struct stat st = {};
        return dir.Valid() && ::fstat(dir.Get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
    };
    Fd trash;
    const Fd shared(::openat(top.Get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat sharedStat = {};
    if (shared.Valid() && ::fstat(shared.Get(), &sharedStat) == 0 && (sharedStat.st_mode & S_ISVTX)) {
        trash = SubFolder(shared.Get(), user.constData(), true);
        if (!ours(trash))
            trash.Reset();
    }
    if (!trash.Valid()) {
        trash = SubFolder(top.Get(), (".Trash-" + user).constData(), true);
        if (!ours(trash)) {
            why = trash.Valid() ? QStringLiteral(".Trash-%1 is not a folder of this user's").arg(uid) : Words(errno);
            return false;
        }
    }
    if (!OpenParts(std::move(trash), place, why))
        return false;
    place.RecordPath = RecordPathFromTop(top.Get(), folder, absoluteFolder, levels, leaf);
    return true;
}

// A name in the trash for the n-th try, short enough for its record's name beside it: the file's own, then
// numbered, then (a trash that holds a hundred of that name) with a random part.
QByteArray TrashName(const QByteArray& leaf, int n)
{
    const QByteArray suffix = n == 1     ? QByteArray()
                              : n <= 100 ? "." + QByteArray::number(n)
                                         : "." + PrivateName().right(16);
    const qsizetype room = NAME_MAX - qsizetype(sizeof ".trashinfo" - 1) - suffix.size();
    qsizetype keep = std::min(leaf.size(), room);
    // Cut between two UTF-8 sequences, not inside one.
    while (keep > 0 && keep < leaf.size() && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80)
        --keep;
    return leaf.left(keep) + suffix;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

enum class Trashed
{
    Done,
    OtherDevice, // the trash is not on the file's file system after all (a bind mount): try the next
    Failed       // errno and cause set
};

// Writes the record first, under a name the trash does not hold yet (which reserves the name), then moves the
// file into files/ under that name, then checks that what arrived is the file seen.
Trashed MoveInto(TrashPlace& place, int folder, const QByteArray& leaf, const struct stat& seen, QString* cause)
{
    const QByteArray record = "[Trash Info]\nPath=" + place.RecordPath.toPercentEncoding("/") + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                              "\n";
    for (int n = 1; n <= 120; ++n) {
        const QByteArray name = TrashName(leaf, n);
        const QByteArray infoName = name + ".trashinfo";
        Fd info(::openat(place.Info.Get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
        if (!info.Valid()) {
            if (errno == EEXIST)
                continue;
            Fail(errno, cause, QStringLiteral("The trash cannot take its record: %1").arg(Words(errno)));
            return Trashed::Failed;
        }
        const bool written = WriteAll(info.Get(), record);
        const int writeError = errno;
        info.Reset();
        const auto dropRecord = [&] {
            const int saved = errno;
            ::unlinkat(place.Info.Get(), infoName.constData(), 0);
            errno = saved;
        };
        if (!written) {
            dropRecord();
            Fail(writeError, cause, QStringLiteral("The trash cannot take its record: %1").arg(Words(writeError)));
            return Trashed::Failed;
        }
        if (MoveNoReplace(folder, leaf.constData(), place.Files.Get(), name.constData()) != 0) {
            const int error = errno;
            dropRecord();
            if (error == EEXIST)
                continue;
            if (error == EXDEV)
                return Trashed::OtherDevice;
            Fail(error, cause);
            return Trashed::Failed;
        }
        if (!StillTheFile(place.Files.Get(), name.constData(), seen)) {
            if (MoveNoReplace(place.Files.Get(), name.constData(), folder, leaf.constData()) != 0) {
                // It stays in the trash, where its record lets it be restored.
                Fail(EEXIST, cause,
                     QStringLiteral("Another file took its name while it was being deleted; it was left in the "
                                    "trash as %1")
                         .arg(PathFromNativeQ(name)));
                return Trashed::Failed;
            }
            dropRecord();
            Fail(ESTALE, cause);
            return Trashed::Failed;
        }
        return Trashed::Done;
    }
    Fail(EEXIST, cause);
    return Trashed::Failed;
}

bool MoveToTrash(int folder, const QByteArray& folderPath, const QByteArray& leaf, const struct stat& seen,
                 QString* cause)
{
    // The records name the file by its absolute path.
    QByteArray absoluteFolder = folderPath;
    if (!absoluteFolder.startsWith('/')) {
        char real[PATH_MAX];
        const ssize_t length =
            ::readlink(("/proc/self/fd/" + QByteArray::number(folder)).constData(), real, sizeof real - 1);
        if (length <= 0)
            return Fail(errno, cause);
        absoluteFolder = QByteArray(real, length);
    }
    if (!absoluteFolder.endsWith('/'))
        absoluteFolder += '/';

    // The home trash takes the files of its own file system; a file on another one goes to that one's trash.
    const QByteArray homeTrash = HomeTrashPath();
    dev_t homeDevice = 0;
    const bool home = !homeTrash.isEmpty() && NearestDevice(homeTrash, homeDevice) && homeDevice == seen.st_dev;
    QString why;
    if (home) {
        TrashPlace place;
        if (!OpenHomeTrash(homeTrash, place, why))
            return Fail(EIO, cause, QStringLiteral("The trash cannot be used: %1").arg(why));
        place.RecordPath = absoluteFolder + leaf;
        const Trashed result = MoveInto(place, folder, leaf, seen, cause);
        if (result != Trashed::OtherDevice)
            return result == Trashed::Done;
    }
    TrashPlace place;
    if (!OpenTopTrash(folder, absoluteFolder, leaf, place, why))
        return Fail(EIO, cause, QStringLiteral("No trash can take files of this file system: %1").arg(why));
    const Trashed result = MoveInto(place, folder, leaf, seen, cause);
    if (result == Trashed::OtherDevice)
        return Fail(EIO, cause, QStringLiteral("No trash can take files of this file system"));
    return result == Trashed::Done;
}

} // namespace

bool ShellDeleteFileIn(const QByteArray& folderPath, std::uint64_t folderDevice, std::uint64_t folderInode,
                       const QByteArray& name, DeleteMode mode, const FileIdentity& expected, QString* cause)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return Fail(name.isEmpty() ? ENOENT : EISDIR, cause);
    const QByteArray path = folderPath.isEmpty() ? QByteArray(".") : folderPath;
    // The folder is looked up once, here; everything after goes through this descriptor.
    const Fd folder(folderDevice != 0 || folderInode != 0 ? OpenFolderAsFound(path, folderDevice, folderInode)
                                                          : OpenFolderPath(path));
    if (!folder.Valid())
        return Fail(errno, cause);
    struct stat st = {};
    if (::fstatat(folder.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(errno, cause);
    if (expected.Known() && IdentityOf(st) != expected)
        return Fail(ESTALE, cause);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, cause);
    if (mode == DeleteMode::ForGood)
        return DeleteForGood(folder.Get(), path, name, st, cause);
    return MoveToTrash(folder.Get(), path, name, st, cause);
}

bool ShellDeleteFile(const QString& path, DeleteMode mode, const FileIdentity& expected, QString* cause)
{
    const QByteArray native = PathToNativeQ(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray leaf = native.mid(slash + 1);
    if (leaf.isEmpty() || leaf == "." || leaf == "..")
        return Fail(native.isEmpty() ? ENOENT : EISDIR, cause);
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    return ShellDeleteFileIn(parent, 0, 0, leaf, mode, expected, cause);
}

} // namespace platform
