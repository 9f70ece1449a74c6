#include "platform/ShellDelete.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"

namespace platform {

namespace {

// A name is removed only when it is a regular file or a link; errno says why not otherwise.
bool IsRemovable(const QByteArray& native)
{
    struct stat info
    {
    };
    if (lstat(native.constData(), &info) != 0)
        return false;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
        return true;
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
}

bool Exists(const QByteArray& native)
{
    struct stat info
    {
    };
    return lstat(native.constData(), &info) == 0;
}

// The trash folders of the freedesktop.org layout: the home trash in the user's data folder, or a file system's
// own "$top/.Trash-$uid" or "$top/.Trash/$uid". A trashed file lies in their "files" subfolder.
bool IsTrashFilesFolder(const QString& filesFolder, const QString& dataHome)
{
    const QFileInfo files(filesFolder);
    if (files.fileName() != QLatin1String("files"))
        return false;
    const QString trash = files.path();
    const QFileInfo trashInfo(trash);
    const QString uid = QString::number(getuid());
    if (QDir::cleanPath(trash) == QDir::cleanPath(dataHome + QLatin1String("/Trash")))
        return true;
    if (trashInfo.fileName() == QLatin1String(".Trash-") + uid)
        return true;
    return trashInfo.fileName() == uid && QFileInfo(trashInfo.path()).fileName() == QLatin1String(".Trash");
}

// Qt 6.4 reports success even when it could not set up a trash folder: the file then lands in a "files" folder
// relative to the current directory. Such a file goes back where it came from, and what Qt wrote beside it is
// taken away again.
void UndoStrayTrash(const QByteArray& original, const QString& strayLocation)
{
    const QByteArray stray = PathToNativeQ(strayLocation);
    if (!Exists(original))
        std::rename(stray.constData(), original.constData());
    const QFileInfo strayInfo(strayLocation);
    const QString trash = QFileInfo(strayInfo.path()).path();
    QFile::remove(trash + QLatin1String("/info/") + strayInfo.fileName() + QLatin1String(".trashinfo"));
    QDir(trash).rmdir(QStringLiteral("info"));
    QDir(trash).rmdir(QStringLiteral("files"));
}

bool MoveToTrash(const QString& path, const QByteArray& native)
{
    // Qt names files by their UTF-8 form; a name that is not UTF-8 would reach the trash as another name (or another
    // file), so it is refused.
    if (QFile::encodeName(path) != native) {
        errno = EILSEQ;
        return false;
    }
    // The home trash lives in the user's data folder; Qt does not create that folder itself.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        QDir().mkpath(dataHome);

    QString location;
    if (!QFile::moveToTrash(path, &location)) {
        errno = EIO;
        return false;
    }
    if (Exists(native)) {
        errno = EIO;
        return false;
    }
    if (!QDir::isAbsolutePath(location) || !IsTrashFilesFolder(QFileInfo(location).path(), dataHome)) {
        UndoStrayTrash(native, location);
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

bool ShellDeleteFile(const QString& path, DeleteMode mode)
{
    const QByteArray native = PathToNativeQ(path);
    if (native.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (!IsRemovable(native))
        return false;
    if (mode == DeleteMode::ForGood)
        return unlink(native.constData()) == 0;
    return MoveToTrash(path, native);
}

} // namespace platform
