#pragma once
// The scan's file table: one AFTItem per accepted file, in an ABList that owns them.
#include "foundation/FileConstants.h"
#include "foundation/WStr.h"
#include "platform/FileIdentity.h"
#include "scan/ABList.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// A folder the walk accepted files in: its path in the file system's own bytes (ending in '/') and the names
// of those files, each ended by a NUL. Shared by the records of its files and freed with the last of them, so
// a table holds each folder path once instead of once per file.
class AFTFolder
{
public:
    explicit AFTFolder(std::string_view NativePath, std::uint64_t FolderDevice = 0, std::uint64_t FolderInode = 0)
        : Path(NativePath), Device(FolderDevice), Inode(FolderInode)
    {
    }
    AFTFolder(const AFTFolder&) = delete;
    AFTFolder& operator=(const AFTFolder&) = delete;

    const std::string Path;
    // The folder as the walk listed it; both 0 when not known.
    const std::uint64_t Device;
    const std::uint64_t Inode;
    std::string Names;
    int Descriptor = -1; // the comparison's descriptor of the folder while it holds one

    // Adds a name; gives where it starts in Names.
    std::uint32_t AddName(std::string_view Name);
    void Hold() { FRefs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one hold; the folder goes with the last.
    void Release();

private:
    std::atomic<std::uint32_t> FRefs{0};
};

// One file found by the scan.
struct AFTItem
{
    AFTFolder* Folder = nullptr;                        // the file's folder, held by the record
    std::int64_t Size = 0;                              // bytes
    std::uint32_t Type = 0;                             // category bit: 1, 2, 4, 8, 16 or 32
    std::uint32_t Group = 0;                            // 0 = no group; 1 and up = group of identical files
    platform::FileHandle Handle = INVALID_HANDLE_VALUE; // kept open while files of its size are compared
    std::uint32_t NameAt = 0;                           // where its name starts in Folder->Names
    bool IdentityKnown = false;                         // the fields below hold what the walk found
    std::uint32_t EarlyHead = 0; // 1 + the head reader's slot for it when handed over during the walk; 0: none
    std::uint64_t HeadCrc = 0;   // CRC-64 of the first min(Size, 512) bytes; 0 = not computed
    // The file as the walk found it, which a deletion re-checks; its size is Size.
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;

    // A record of the file named NameAt in Folder (which it holds from now on).
    AFTItem(AFTFolder* folder, std::uint32_t nameAt, std::int64_t size, std::uint32_t type);
    // A record with a folder of its own, from a full path (everything up to its last separator is the folder).
    AFTItem(const WStr& path, std::int64_t size, std::uint32_t type);
    ~AFTItem();

    // The full path, any length: in the lossless form of the native bytes, and as the system's bytes.
    WStr Path() const;
    QByteArray NativePath() const;
    std::string_view Name() const { return Folder->Names.c_str() + NameAt; }

    platform::FileIdentity Identity() const
    {
        if (!IdentityKnown)
            return {};
        return {Device, Inode, Size, ModifiedNs, ChangedNs};
    }
    // Keeps identity (not its size, which is the record's Size).
    void SetIdentity(const platform::FileIdentity& identity)
    {
        IdentityKnown = identity.Known();
        Device = identity.Device;
        Inode = identity.Inode;
        ModifiedNs = identity.ModifiedNs;
        ChangedNs = identity.ChangedNs;
    }
    AFTItem(const AFTItem&) = delete; // records are never copied, only relinked
    AFTItem& operator=(const AFTItem&) = delete;

    // Records come from a pool of exact-size blocks (sizeof(AFTItem) each, no heap block header).
    // `delete item` works as usual.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);
};

class APMFileTable : public ABList<AFTItem>
{
};

// The table's sort predicate: SizeGreater(a, b) is true when a is larger than b (so a belongs behind b).
// A function object, so that ABList::Sort can sort on the sizes directly (SortKey).
struct SizeGreaterFn
{
    bool operator()(const AFTItem* a, const AFTItem* b) const { return a->Size > b->Size; }
    static std::int64_t SortKey(const AFTItem* item) { return item->Size; }
};
inline constexpr SizeGreaterFn SizeGreater{};
