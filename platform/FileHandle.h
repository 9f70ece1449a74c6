#pragma once
// File handles: small integers into a process-wide table of open files over POSIX descriptors.
// - The last error of a failed call is errno (left set when a function fails).
// - Reads go through a read-ahead buffer taken from a bounded pool, so many small reads cost few
//   system calls; a seek drops the buffered bytes, so a read after a seek sees the file as it is. The
//   first read at the start of a file reads only what it asks for (often all that is ever read).
// - A handle stays valid however many are open: past the descriptor budget the least recently used
//   descriptor is closed and reopened on demand (same file checked by device and inode; a file
//   replaced or deleted in between makes the call fail with ESTALE or the open's error).
// - Only regular files are opened (directories fail with EISDIR, other kinds with ENOTSUP): a name is
//   looked at before it is opened, so no device or FIFO is ever opened through it (a name swapped in
//   between is opened without blocking and refused before any read).
// All functions are thread-safe; one handle should be used by one thread at a time. A read runs with the
// table unlocked, so a slow one (a stalled network file system) holds up no other handle.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

struct stat;

namespace platform {

using FileHandle = std::uint32_t;
inline constexpr FileHandle InvalidFileHandle = 0xFFFFFFFFu;

enum class FileAccess
{
    Read,
    Write,
    ReadWrite
};

enum class FileDisposition
{
    CreateNew,       // create; fail when it exists
    CreateAlways,    // create or truncate
    OpenExisting,    // fail when missing
    OpenAlways,      // open or create
    TruncateExisting // open and truncate; fail when missing
};

enum class SeekOrigin
{
    Begin,
    Current,
    End
};

// Opens the file named by its native bytes; InvalidFileHandle on failure.
FileHandle OpenFile(const QByteArray& nativePath, FileAccess access, FileDisposition disposition);
// Opens for reading the very file a folder walk listed under this name, with this device and inode: no
// symbolic link is followed in any folder of the path, except where the file reached through one is that
// same file (a folder the walk started from through a link); a path longer than the system takes whole is
// opened folder by folder. A name that now leads to another file, through a link or not, fails with
// ESTALE; a reopen of a parked descriptor is held to the same rules. Unlike OpenFile, the name is not looked
// at before the open where no link is met (one system call less per file): the walk found a regular file
// there, and only a rename within its file system or a mount can put a device in its place.
// Folder, when not -1, is a descriptor of the folder part of the path (OpenFolderAsFound): the name alone is
// looked up in it, following no link; the path still serves a reopen.
FileHandle OpenFileAsFound(const QByteArray& nativePath, std::uint64_t device, std::uint64_t inode, int folder = -1);
// A descriptor (O_PATH) of the very folder a walk listed under this path, by the rules of OpenFileAsFound; -1
// with errno when the path no longer leads to it. The caller closes it.
int OpenFolderAsFound(const QByteArray& nativePath, std::uint64_t device, std::uint64_t inode);
// A part of a file to read: count bytes from offset.
struct ReadPart
{
    std::int64_t offset;
    std::size_t count;
};
// Reads whole parts of the file a walk listed, for threads that read many files side by side: no handle, no
// read-ahead buffer, no lock (but for tests' injected failures) and no heap; the descriptor lives only during
// the call. Each part is read in pieces of at most buffer's size, each handed to take(offset, data, count)
// before the next is read. The file is name (NUL-terminated; a path within the folder, no link followed) in the
// folder folderPath (ending in '/'), or in the folder of the descriptor folder when that is not -1. Opens by the
// rules of OpenFileAsFound where no link is met and the path fits one system call, and fails (ELOOP,
// ENAMETOOLONG) where those rules would take another way: OpenFileAsFound is the whole way. False with errno when the file cannot be opened as found or a
// part cannot be read whole (EIO when it is shorter).
bool ReadPartsAsFound(std::string_view folderPath, const char* name, std::uint64_t device, std::uint64_t inode,
                      int folder, std::span<const ReadPart> parts, std::span<unsigned char> buffer,
                      const std::function<void(std::int64_t, const unsigned char*, std::size_t)>& take);
// Closes the handle; false (EBADF) for a handle that is not open.
bool CloseFile(FileHandle handle);
// Moves the file position; returns the new position, or -1 (EINVAL for a position below 0).
std::int64_t SeekFile(FileHandle handle, std::int64_t offset, SeekOrigin origin);
// Reads up to count bytes at the file position; returns the count read (0 at the end), or -1.
std::int64_t ReadFile(FileHandle handle, void* buffer, std::size_t count);
// Writes count bytes at the file position; returns the count written, or -1.
std::int64_t WriteFile(FileHandle handle, const void* buffer, std::size_t count);
// Size of the open file in bytes, or -1.
std::int64_t GetFileSize(FileHandle handle);
// The fstat of the open file into st; false with errno.
bool StatOpenFile(FileHandle handle, struct stat& st);
// Removes a file by name (never a folder); false with errno on failure.
bool DeleteFileNative(const QByteArray& nativePath);

// Diagnostics and tests.
int OpenHandleCount();         // handles in the table
int OpenDescriptorCount();     // descriptors the table holds right now (at most the budget)
int DescriptorBudget();        // descriptors the table may hold at once
std::int64_t BytesReadTotal(); // bytes ReadFile has handed out since the process started
// Limits the descriptors the table may hold at once; 0 restores the default (the raised process limit
// minus a reserve for the rest of the program).
void SetDescriptorBudget(int budget);
// Test seam for read errors the disk cannot be made to give: every read of a file opened (now or later)
// under nativePath that reaches past byte offset `offset` fails with `error` (as a bad sector there
// would), reads before it succeed. ClearReadFailures removes all of them.
void InjectReadFailure(const QByteArray& nativePath, std::int64_t offset, int error);
void ClearReadFailures();
// Test seam for a read that stops answering (a stalled network file system): every read of a file opened (now
// or later) under nativePath that reaches the disk waits, with the table unlocked, until ReleaseHeldReads.
// HeldReadCount tells how many reads wait now.
void HoldReads(const QByteArray& nativePath);
void ReleaseHeldReads();
int HeldReadCount();

} // namespace platform
