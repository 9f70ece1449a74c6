// GIO first: its headers use names that Qt's headers may define as macros.
#include <gio/gio.h>

#include "platform/ShellDelete.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"

namespace platform {

namespace {

// An open folder descriptor, closed when it goes out of scope.
class Folder
{
public:
    explicit Folder(const QByteArray& path) : fd(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder()
    {
        if (fd >= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const int fd;
};

bool Fail(int error, QString* cause)
{
    if (cause)
        *cause = QString::fromLocal8Bit(std::strerror(error));
    errno = error;
    return false;
}

// GIO finds the trash for the file's file system (the home trash, or that file system's own .Trash-$uid), writes
// the record of where the file came from with its path escaped, and moves the file there. The GFile is made from
// the name's own bytes, so any name the file system holds can go.
bool MoveToTrash(const QByteArray& native, QString* cause)
{
    GFile* file = g_file_new_for_path(native.constData());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed)
        return true;
    int code = EIO;
    if (error && error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_NOT_FOUND)
            code = ENOENT;
        else if (error->code == G_IO_ERROR_PERMISSION_DENIED)
            code = EACCES;
    }
    if (cause)
        *cause = error ? QString::fromUtf8(error->message) : QString::fromLocal8Bit(std::strerror(code));
    if (error)
        g_error_free(error);
    errno = code;
    return false;
}

} // namespace

bool ShellDeleteFile(const QString& path, DeleteMode mode, const FileIdentity& expected, QString* cause)
{
    const QByteArray native = PathToNativeQ(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray leaf = native.mid(slash + 1);
    if (leaf.isEmpty() || leaf == "." || leaf == "..")
        return Fail(native.isEmpty() ? ENOENT : EISDIR, cause);
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);

    // Links in the folder part are followed once, here; everything after looks through this descriptor.
    const Folder folder(parent);
    if (folder.fd < 0)
        return Fail(errno, cause);
    struct stat st = {};
    if (::fstatat(folder.fd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(errno, cause);
    if (expected.Known() && IdentityOf(st) != expected)
        return Fail(ESTALE, cause);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, cause);

    if (mode == DeleteMode::ForGood)
        return ::unlinkat(folder.fd, leaf.constData(), 0) == 0 || Fail(errno, cause);

    // The trash takes a name, not a descriptor: the name must still lead through the folder that was checked.
    struct stat byName = {}, opened = {};
    if (::stat(parent.constData(), &byName) != 0 || ::fstat(folder.fd, &opened) != 0 ||
        byName.st_dev != opened.st_dev || byName.st_ino != opened.st_ino)
        return Fail(ESTALE, cause);
    return MoveToTrash(native, cause);
}

} // namespace platform
