#pragma once
// Which file a name leads to and whether it changed: device and inode, size, modification and change times, as
// lstat gives them. Two looks at a name that give the same identity saw the same, unchanged file (as far as the
// file system can tell without reading it).
#include <QByteArray>
#include <cstdint>

struct stat;

namespace platform {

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
// false with errno when the name leads nowhere.
bool ReadIdentity(const QByteArray& nativePath, FileIdentity& identity);

} // namespace platform
