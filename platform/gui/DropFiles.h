#pragma once

#include <QByteArray>

class QMimeData;

namespace platform {

// True when a drag carries at least one item with a local path (file or folder).
bool CarriesLocalNames(const QMimeData* data);

// The native bytes of the local path of the first dropped item, without a trailing separator except for "/";
// empty when the first item is no local file. Further items are ignored. The bytes are taken from the
// item's address as they stand, so a name that is not valid UTF-8 arrives unchanged.
QByteArray FirstDroppedName(const QMimeData* data);

} // namespace platform
