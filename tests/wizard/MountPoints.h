#pragma once

#include <QFile>
#include <QStringList>

// The mount points this process sees, from /proc/self/mountinfo; points whose names are escaped there
// (spaces and the like) are left out. Empty when the file cannot be read.
inline QStringList MountPointsFromMountinfo()
{
    QStringList points;
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return points;
    while (true) {
        const QByteArray line = info.readLine();
        if (line.isEmpty())
            break;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && !fields[4].contains('\\'))
            points << QString::fromLocal8Bit(fields[4]);
    }
    return points;
}
