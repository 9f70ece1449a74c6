#pragma once
// Deleting one file by name, as the results window's "Delete file" does it: into the user's trash (the deletion
// can be undone) or for good. Only a regular file or a symbolic link itself is ever removed; a folder, a device or
// anything else is refused, and a link is never followed. No question is asked. Main thread or any one thread at a
// time; the call runs synchronously.
#include <QString>

#include "platform/FileIdentity.h"

namespace platform {

enum class DeleteMode
{
    ToTrash, // the freedesktop.org trash of the file's file system (the home trash, or that file system's own)
    ForGood  // unlinked
};

// path is the lossless UTF-16 form of the file's name (see CodePage.h); any name the file system holds can be
// deleted either way. When `expected` is known, the file is removed only while the name leads to that identity:
// the name is looked up once, in one open descriptor of its folder, so what is checked is what is removed.
// True when the file has left its folder (into a trash folder, or for good). False when it was not removed; the
// file then stays where it was, errno tells why (EISDIR for a folder, EINVAL for a device or other special file,
// ENOENT when it is gone, ESTALE when it is not the expected file, EIO when the trash could not take it) and
// `cause`, when given, gets the system's own words.
bool ShellDeleteFile(const QString& path, DeleteMode mode, const FileIdentity& expected = {}, QString* cause = nullptr);

} // namespace platform
