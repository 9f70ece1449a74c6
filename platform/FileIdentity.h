#pragma once
// Which file a name leads to and whether it changed: device and inode, size, modification and change times, as
// lstat gives them. Two looks at a name that give the same identity saw the same, unchanged file (as far as the
// file system can tell without reading it).
#include <QByteArray>
#include <cstdint>
#include <vector>

struct stat;

namespace platform {

struct MountEntry;

struct FileIdentity
{
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = -1;      // -1: no identity known
    std::int64_t ModifiedNs = 0; // st_mtim in nanoseconds since the epoch
    std::int64_t ChangedNs = 0;  // st_ctim in nanoseconds since the epoch

    bool operator==(const FileIdentity&) const = default;
    bool Known() const { return Size >= 0; }
};

FileIdentity IdentityOf(const struct stat& st);

// The identity of what the name leads to (links in its folders are followed, a link as its last part is not);
// false with errno when the name leads nowhere. A path too long for one system call is looked up folder by folder.
bool ReadIdentity(const QByteArray& nativePath, FileIdentity& identity);

// A descriptor (O_PATH) of the folder the path leads to, links followed, however long the path: one longer than
// the system takes whole is opened piece by piece. -1 with errno. The caller closes it.
int OpenFolderPath(const QByteArray& nativePath);

// True when the file lies inside a trash folder, where it waits to be deleted: the home trash
// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash, or any other account's .local/share/Trash) or a file
// system's own (.Trash-UID, .Trash/UID), as its path reads or as the real path of its folder reads.
bool InTrashFolder(const QByteArray& nativePath);

// File systems that show files kept elsewhere (an overlay over its layers, a FUSE file system such as a bind view
// or a container's fuse-overlayfs): a name there and a name on another device cannot be told apart as two
// files, whatever their inode numbers say.
class ViewDevices
{
public:
    ViewDevices(); // from this process's mount table
    explicit ViewDevices(const std::vector<MountEntry>& Mounts);

    // True when the two may be one physical file seen through two mounts: their devices differ and one of
    // them is a view. (Same device and inode is one file anyway.)
    bool MayBeOneFile(const FileIdentity& A, const FileIdentity& B) const;

private:
    bool IsView(std::uint64_t Device) const;
    std::vector<std::uint64_t> FViews;
};

} // namespace platform
