#pragma once

#include <dirent.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Folder listing on Linux, standing in for FindFirstFileW / FindNextFileW / FindClose.
//
// Only real directories and regular files come out: symbolic links are never followed nor listed (a link to
// a folder would list its files twice, a link to a parent would loop), devices, FIFOs and sockets are never
// listed (reading a FIFO blocks forever). Folders of virtual file systems (proc, sysfs, devtmpfs, cgroup,
// debugfs and the like) are not opened. Names are the file system's own bytes.

// Attribute bits of a listing entry, the values the walk tests.
enum TFindAttr : uint32_t
{
    faHidden = 0x2,     // the name begins with '.'
    faSystem = 0x4,     // owned by a system account (uid below 1000) other than the running user
    faDirectory = 0x10, // a real directory
    faTemporary = 0x100 // an editor or download leftover: name ends in '~', or extension tmp/temp/swp/part/crdownload
};

// One entry of a listing. cFileName points into the listing and stays valid until its next FindNext.
struct TFindData
{
    uint32_t dwFileAttributes = 0;
    int64_t nFileSize = 0; // full 64-bit size in bytes (0 for directories)
    std::string_view cFileName;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Links = 0;     // hard-link count
    int64_t ModifiedNs = 0; // modification time (st_mtim), nanoseconds since the epoch
    int64_t ChangedNs = 0;  // change time (st_ctim)
};

// A set of files or folders identified by device and inode: the walk uses one for the folders it has
// entered and one for hard-linked files it has listed.
class TFileIdSet
{
public:
    // True when the id was not in the set yet (it is now).
    bool Insert(uint64_t Device, uint64_t Inode) { return FIds.insert(Key{Device, Inode}).second; }
    bool Contains(uint64_t Device, uint64_t Inode) const { return FIds.count(Key{Device, Inode}) != 0; }
    void Clear() { FIds.clear(); }
    size_t Size() const { return FIds.size(); }

private:
    struct Key
    {
        uint64_t Device;
        uint64_t Inode;
        bool operator==(const Key&) const = default;
    };
    struct Hash
    {
        size_t operator()(const Key& k) const
        {
            return std::hash<uint64_t>()(k.Inode * 0x9E3779B97F4A7C15ull ^ k.Device);
        }
    };
    std::unordered_set<Key, Hash> FIds;
};

// Answers whether a folder lies on a virtual file system; caches what it learned per device.
class TVirtualFsProbe
{
public:
    // Fd: an open descriptor of the folder; Device: its st_dev.
    bool IsVirtual(int Fd, uint64_t Device);

private:
    std::unordered_map<uint64_t, bool> FKnown;
};

// One open listing. Not copyable; closes itself when destroyed.
class TFileFind
{
public:
    TFileFind() = default;
    TFileFind(const TFileFind&) = delete;
    TFileFind& operator=(const TFileFind&) = delete;
    ~TFileFind() { FindClose(); }

    // Opens the listing of the folder at Path (native bytes, NUL-ended). False when the folder cannot be
    // listed, is not a real directory (a link to one included), or lies on a virtual file system.
    bool FindFirst(const char* Path, TVirtualFsProbe& Probe);
    // Opens the listing of the subfolder Entry, an entry that Parent's FindNext just gave; opened relative to
    // Parent without following links. False as for FindFirst.
    bool FindSub(const TFileFind& Parent, const TFindData& Entry, TVirtualFsProbe& Probe);
    // The next entry, in the system's listing order; "." and ".." never come out.
    // False when no entry is left or the listing failed.
    bool FindNext(TFindData& Entry);
    void FindClose();

    // A listing can be closed and taken up again where it stood, so that a walk of any depth holds a bounded
    // number of descriptors.
    bool IsOpen() const { return FDir != nullptr; }
    // Where the listing stands, for Resume; -1 when it is not open.
    long Position() const;
    // The open listing's descriptor; -1 when it is not open.
    int Descriptor() const { return FDir ? dirfd(FDir) : -1; }
    // Opens the listing again after FindClose, at Position: the subfolder Name (one name) of the folder of the
    // descriptor Parent, following no link, which must still be the folder this listing had (ESTALE when another
    // is there). False with errno.
    bool Resume(int Parent, std::string_view Name, long Position);
    // errno of the last FindFirst, FindSub or Resume that failed; 0 when the folder was left out by the rules
    // above (a virtual file system).
    int LastError() const { return FError; }

    // Device and inode of the listed folder.
    uint64_t Device() const { return FDevice; }
    uint64_t Inode() const { return FInode; }

private:
    bool Adopt(int Fd, TVirtualFsProbe& Probe, bool CheckFs);

    DIR* FDir = nullptr;
    uint64_t FDevice = 0;
    uint64_t FInode = 0;
    int FError = 0;
};

// A descriptor (O_PATH) of the folder at RelPath (names separated by '/') below the folder of the descriptor Dir,
// following no link, however long RelPath is; -1 with errno.
int OpenFolderBelow(int Dir, std::string_view RelPath);

// Attribute bits that a regular file of this name and owner carries (hidden, system, temporary).
uint32_t FileNameAttributes(std::string_view Name, uint32_t OwnerUid);
