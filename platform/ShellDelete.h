#pragma once
// Deleting one file by name, as the results window's "Delete file" does it: into the user's trash (the deletion
// can be undone) or for good. Only a regular file or a symbolic link itself is ever removed; a folder, a device or
// anything else is refused, and a link is never followed. No question is asked. Main thread or any one thread at a
// time; the call runs synchronously.
#include <QString>

namespace platform {

enum class DeleteMode
{
    ToTrash, // the freedesktop.org trash of the file's file system (the home trash, or that file system's own)
    ForGood  // unlinked
};

// path is the lossless UTF-16 form of the file's name (see CodePage.h). True when the file has left its folder
// (into a trash folder, or for good). False when it was not removed; the file then stays where it was, and errno
// tells why (EISDIR for a folder, EINVAL for a device or other special file, ENOENT when it is gone, EILSEQ for a
// name the trash cannot carry, EIO when the trash could not be reached).
bool ShellDeleteFile(const QString& path, DeleteMode mode);

} // namespace platform
