#pragma once
// Deleting one file by name, as the results window's "Delete file" does it: into the user's trash (the deletion
// can be undone) or for good. Only a regular file or a symbolic link itself is ever removed; a folder, a device or
// anything else is refused, and a link is never followed. No question is asked. Main thread or any one thread at a
// time; the call runs synchronously.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "platform/FileIdentity.h"

namespace platform {

enum class DeleteMode
{
    ToTrash, // the freedesktop.org trash of the file's file system (the home trash, or that file system's own)
    ForGood  // unlinked
};

// path is the lossless UTF-16 form of the file's name (see CodePage.h); any name the file system holds can be
// deleted either way, at any length. When `expected` is known, the file is removed only while the name leads to
// that identity. Exactly the file checked goes: the name is looked up once, in one open descriptor of its folder;
// the file is then moved under a name no one else knows (beside itself, or straight into the trash) and checked
// again there; another file that took the name in between is moved back.
// True when the file has left its folder (into a trash folder, or for good). False when it was not removed; the
// file then stays where it was, errno tells why (EISDIR for a folder, EINVAL for a device or other special file,
// ENOENT when it is gone, ESTALE when it is not the expected file, EIO when no trash could take it, EEXIST when a
// file that took its name in between could not be moved back and was left under another name, which `cause`
// gives) and `cause`, when given, gets the system's own words.
bool ShellDeleteFile(const QString& path, DeleteMode mode, const FileIdentity& expected = {}, QString* cause = nullptr);

// The same for the file `name` in the folder a walk listed at folderPath (native bytes), with that folder's
// device and inode: the folder is opened as the walk found it, no link followed (ESTALE when the path now leads
// elsewhere). Device and inode 0: whatever folder the path leads to, links followed.
bool ShellDeleteFileIn(const QByteArray& folderPath, std::uint64_t folderDevice, std::uint64_t folderInode,
                       const QByteArray& name, DeleteMode mode, const FileIdentity& expected = {},
                       QString* cause = nullptr);

} // namespace platform
