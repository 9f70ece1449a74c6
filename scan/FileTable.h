#pragma once
// The scan's file table: one AFTItem per accepted file, in an ABList that owns them.
#include "foundation/FileConstants.h"
#include "foundation/WStr.h"
#include "platform/FileIdentity.h"
#include "scan/ABList.h"

#include <cstdint>

// One file found by the scan.
struct AFTItem
{
    WStr Path;                                          // full path, any length (lossless form of the native bytes)
    std::int64_t Size = 0;                              // bytes
    std::uint32_t Type = 0;                             // category bit: 1, 2, 4, 8, 16 or 32
    std::uint32_t Group = 0;                            // 0 = no group; 1 and up = group of identical files
    platform::FileHandle Handle = INVALID_HANDLE_VALUE; // kept open while files of its size are compared
    bool IdentityKnown = false;                         // the fields below hold what the walk found
    std::uint64_t HeadCrc = 0;                          // CRC-64 of the first min(Size, 512) bytes; 0 = not computed
    std::uint64_t FileCrc = 0;                          // CRC-64 of the whole file after a match; 0 = none
    // The file as the walk found it, which a deletion re-checks; its size is Size.
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t ModifiedNs = 0;
    std::int64_t ChangedNs = 0;

    AFTItem() = default;
    AFTItem(WStr path, std::int64_t size, std::uint32_t type);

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
