#pragma once

#include "platform/CodePage.h"
#include "platform/MountTable.h"

#include <QStringList>

// The mount points this process sees, as the program reads them. Empty when the table cannot be read.
inline QStringList MountPointsFromMountinfo()
{
    QStringList points;
    for (const platform::MountEntry& entry : platform::ReadMountTable())
        points << platform::PathFromNativeQ(QByteArray::fromStdString(entry.MountPoint));
    return points;
}
