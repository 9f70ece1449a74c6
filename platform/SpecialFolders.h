#pragma once

#include <QString>

namespace platform {

// The folder that holds the system's own files ("/usr"), without a trailing separator.
QString SystemFolder();

// The folder that holds separately installed programs ("/opt"), without a trailing separator.
QString ProgramFilesFolder();

// True when path is "/" or the mount point of a mounted file system (a whole disk or partition).
// A trailing separator is allowed; the path is compared as written and, where it exists, as its canonical path.
bool IsFileSystemRoot(const QString& path);

} // namespace platform
