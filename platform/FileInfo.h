#pragma once
// Questions about a file by its native path: is it a folder, what type is it.
#include <QByteArray>
#include <QString>

namespace platform {

// True when the path exists and is a directory (a link to a directory counts, as it opens as one).
bool IsDirectoryNative(const QByteArray& nativePath);

// The type's description from the shared MIME database ("PNG image", "plain text document");
// empty when the path does not exist. Decided by the name, and by the first bytes when the name
// leaves it open.
QString FileTypeName(const QByteArray& nativePath);

// Icon names of the file's type for the icon theme: the type's icon name, then its generic one.
// Empty list when the path does not exist.
QStringList FileTypeIconNames(const QByteArray& nativePath);

} // namespace platform
