/*
 * Gives fixed folders for system files and installed programs, and tells whether a path is "/" or
 * a mount point. IsFileSystemRoot drops trailing separators, then compares the path as written and
 * then its canonical form against the mount points. It reads the mount table afresh on every call,
 * converting each entry to the same UTF-16 form as the paths.
 */
#include "platform/SpecialFolders.h"

#include "platform/CodePage.h"
#include "platform/MountTable.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace platform {

namespace {

// Every mount point of this process's mount name space.
QSet<QString> MountPoints()
{
    QSet<QString> points;
    for (const MountEntry& entry : ReadMountTable())
        points.insert(PathFromNativeQ(QByteArray::fromStdString(entry.MountPoint)));
    return points;
}

QString WithoutTrailingSeparator(QString path)
{
    // Stops at one character so "/" survives: "//" gives "/" and "/mnt/" gives "/mnt".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString SystemFolder()
{
    return QStringLiteral("/usr");
}

QString ProgramFilesFolder()
{
    return QStringLiteral("/opt");
}

bool IsFileSystemRoot(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString written = WithoutTrailingSeparator(path);
    if (written == QLatin1String("/"))
        return true;
    const QSet<QString> points = MountPoints();
    if (points.contains(written))
        return true;
    // canonicalFilePath is empty when the path does not exist, so such a path is then never a
    // root.
    const QString canonical = PathFromNativeQ(QFile::encodeName(QFileInfo(written).canonicalFilePath()));
    return !canonical.isEmpty() && (canonical == QLatin1String("/") || points.contains(canonical));
}

} // namespace platform
