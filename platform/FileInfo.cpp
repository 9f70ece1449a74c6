/*
 * Answers questions about a file by its native path through stat and Qt's MIME database:
 * MimeTypeOf picks a type, and the public queries read its description or icon names from it.
 * Folders get inode/directory, other non-regular files are typed by extension, and regular files
 * by name, falling back on their first bytes when the name gives no single answer.
 */
#include "platform/FileInfo.h"

#include "platform/CodePage.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QMimeType MimeTypeOf(const QByteArray& nativePath)
{
    struct stat st = {};
    // stat follows links, so a link is typed as its target; a path that leads nowhere gives an
    // invalid type.
    if (::stat(nativePath.constData(), &st) != 0)
        return {};
    QMimeDatabase db;
    if (S_ISDIR(st.st_mode))
        return db.mimeTypeForName(QStringLiteral("inode/directory"));
    if (!S_ISREG(st.st_mode))
        return db.mimeTypeForFile(PathFromNativeQ(nativePath), QMimeDatabase::MatchExtension);
    // Only the last part of the path is matched, converted from native bytes.
    const QString name = PathFromNativeQ(nativePath.mid(nativePath.lastIndexOf('/') + 1));
    const QList<QMimeType> byName = db.mimeTypesForFileName(name);
    // Exactly one match decides; none or several fall through to reading content.
    if (byName.size() == 1)
        return byName.front();
    // The name is ambiguous or unknown: look at the first bytes (read by native name, so names
    // that are not valid UTF-8 work too).
    QByteArray head;
    // O_NONBLOCK keeps the open and read from waiting and O_NOCTTY keeps a terminal from becoming
    // the controlling one; a file that cannot be opened is typed with empty data.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        head.resize(4096);
        const ssize_t n = ::read(fd, head.data(), static_cast<size_t>(head.size()));
        // A failed read (-1) leaves an empty head rather than a negative size.
        head.resize(n > 0 ? n : 0);
        ::close(fd);
    }
    return db.mimeTypeForFileNameAndData(name, head);
}

} // namespace

bool IsDirectoryNative(const QByteArray& nativePath)
{
    struct stat st = {};
    return ::stat(nativePath.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString FileTypeName(const QByteArray& nativePath)
{
    const QMimeType type = MimeTypeOf(nativePath);
    return type.isValid() ? type.comment() : QString();
}

QStringList FileTypeIconNames(const QByteArray& nativePath)
{
    const QMimeType type = MimeTypeOf(nativePath);
    if (!type.isValid())
        return {};
    return {type.iconName(), type.genericIconName()};
}

} // namespace platform
