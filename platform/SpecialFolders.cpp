#include "platform/SpecialFolders.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace platform {

namespace {

// Mount points are written with octal escapes for blanks, tabs, new lines and backslashes.
QString UnescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code >= 0 && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return PathFromNativeQ(out);
}

// Every mount point of this process's mount name space; field 5 of mountinfo, or field 2 of mounts.
QSet<QString> MountPoints()
{
    QSet<QString> points;
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    int column = 4;
    if (!info.open(QIODevice::ReadOnly)) {
        info.setFileName(QStringLiteral("/proc/mounts"));
        column = 1;
        if (!info.open(QIODevice::ReadOnly))
            return points;
    }
    // Files under /proc report size 0, so they are read line by line until the end.
    while (true) {
        const QByteArray line = info.readLine();
        if (line.isEmpty())
            break;
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() > column)
            points.insert(UnescapeMountField(fields[column]));
    }
    return points;
}

QString WithoutTrailingSeparator(QString path)
{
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
    const QString canonical = PathFromNativeQ(QFile::encodeName(QFileInfo(written).canonicalFilePath()));
    return !canonical.isEmpty() && (canonical == QLatin1String("/") || points.contains(canonical));
}

} // namespace platform
