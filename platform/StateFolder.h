#pragma once
// The program's state folder, where it keeps files of its own (the error log): $XDG_STATE_HOME/pelmora,
// or ~/.local/state/pelmora when XDG_STATE_HOME is unset, empty or not absolute. Paths are native bytes.
#include <QByteArray>

namespace platform {

// The folder, without a trailing separator; read from the environment at each call.
QByteArray StateFolder();
// The path of the file `name` in that folder (the folder need not exist).
QByteArray StateFilePath(const QByteArray& name);
// Creates the folder and any missing parent (mode 0700); true when it exists afterwards, else false
// with errno.
bool MakeStateFolder();

} // namespace platform
