// Comparison: each size run, leader after leader, compared byte for byte with the records its content index
// (ScanThreadIndex.cpp) cannot tell from it.
#include "scan/ScanThread.h"

#include "foundation/Crc64.h"
#include "foundation/Helpers.h"
#include "foundation/WFile.h"
#include "platform/FileHandle.h"
#include "platform/FileIdentity.h"
#include "scan/HeadReader.h"
#include "scan/ReadDepths.h"
#include "scan/ScanThreadShared.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace readdepth;
using namespace scanstep;

namespace {

__extension__ typedef __int128 Wide; // holds 100 times any 64-bit size

// A folder's Descriptor after an attempt to open it failed (the folder is not where the walk found it).
constexpr int kNoDescriptor = -2;

} // namespace

// A size run is worked through leader after leader: each leader takes the later records of its run that are
// in no group and hold its bytes, each moving directly behind it, and a leader without a twin goes. Which
// records are worth comparing with a leader comes from an index of the run by content, so that each file is
// read a bounded number of times whatever the run:
// - the CRC of each file's first block (its HeadCrc), read once for every record of a run of three or more;
// - inside a bucket of equal first blocks with three or more records left, the CRCs of each file's last
//   block (large files), of its first 4 KiB, 8 KiB and 64 KiB (of small files: the whole file), each step
//   only among the records the steps before could not tell apart, each read once, mostly while the index
//   holds the file open for its first block;
// - where a comparison finds two records different in bytes their CRCs agree on (files made to collide), a
//   keyed digest of those bytes splits the leader's group (SplitKeyed);
// - a true result still comes only from CompareContents comparing bytes.
// Records that the index tells apart would be rejected by a comparison anyway, so leaving them out changes
// nothing but the time. A record whose read fails is tried again at each later leader, as a failed
// comparison would be, so the groups are those of comparing each leader with every later record in no
// group, whatever reads fail and recover.

// The record's handle in File, opened when none is kept; false when it cannot be opened. The file opened is
// the one the walk listed, reached through no link: a name that leads elsewhere now is a file that cannot be
// opened.
bool TScanThread::OpenKept(AFTItem* Item, WFile& File)
{
    if (Item->Handle == INVALID_HANDLE_VALUE) {
        File.AsFound = Item->IdentityKnown;
        File.FoundDevice = Item->Device;
        File.FoundInode = Item->Inode;
        File.FoundFolder = FolderDescriptor(Item->Folder);
        File.Open(Item->NativePath());
        Item->Handle = File.hFile;
    } else {
        File.hFile = Item->Handle;
    }
    return Item->Handle != INVALID_HANDLE_VALUE;
}

// A descriptor of the folder as the walk listed it, opened at the first file opened there, so that each open
// looks up the file's name alone; -1 (the whole path is looked up) when the folder is not known, no longer
// where it was, or the table has more folders than the descriptors to spare.
int TScanThread::FolderDescriptor(AFTFolder* Shared)
{
    if (!FFolderDescriptorsOn || (Shared->Device == 0 && Shared->Inode == 0))
        return -1;
    std::lock_guard lock(FFolderLock);
    if (Shared->Descriptor == -1) {
        Shared->Hold();
        FFolderDescriptors.push_back(Shared);
        const int fd = platform::OpenFolderAsFound(
            QByteArray::fromRawData(Shared->Path.data(), static_cast<qsizetype>(Shared->Path.size())), Shared->Device,
            Shared->Inode);
        Shared->Descriptor = fd >= 0 ? fd : kNoDescriptor;
    }
    return Shared->Descriptor >= 0 ? Shared->Descriptor : -1;
}

void TScanThread::CloseFolderDescriptors()
{
    for (AFTFolder* folder : FFolderDescriptors) {
        if (folder->Descriptor >= 0)
            ::close(folder->Descriptor);
        folder->Descriptor = -1;
        folder->Release();
    }
    FFolderDescriptors = {};
}

void TScanThread::Place(const AFTItem* Item)
{
    ProcessedSize += Item->Size;
    // floor(100 * ProcessedSize / TotalSize), exactly, for every 64-bit size.
    const auto percent =
        static_cast<std::int32_t>(static_cast<Wide>(ProcessedSize) * 100 / std::max<std::int64_t>(TotalSize, 1));
    Progress.store(std::min(percent, 100), std::memory_order_relaxed);
    FilesProcessed.fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<THeadReader> TScanThread::MakeHeadReader()
{
    return std::make_unique<THeadReader>(
        *this, [this](AFTFolder* Shared) { return FolderDescriptor(Shared); }, HeadWorkers);
}

bool TScanThread::CompareFiles()
{
    // Ends with the stage, whatever way it ends: its workers read the records.
    std::unique_ptr<THeadReader> heads = std::move(FHeadReader);
    LogKnownAbsent logGone;
    Files.Current = Files.Head;
    Progress.store(0, std::memory_order_relaxed);
    FilesProcessed.store(0, std::memory_order_relaxed);
    ProcessedSize = 0;
    while (Files.Current && Files.Current->Item->Size == 0)
        Files.Current = Files.Current->Next;
    if (!Files.Current)
        return false;
    std::int32_t group = 1;
    ABListNode<AFTItem>* next = Files.Current;
    // A quarter of the descriptors the file table may hold: the folders take some, the kept files the rest.
    FFolderDescriptorsOn = FFolders.Size() <= static_cast<size_t>(platform::DescriptorBudget() / 4);
    // Room for every folder, so that the head reader's workers, which open folders too, never grow the list (a
    // worker's first allocation would give it an arena of its own).
    if (FFolderDescriptorsOn)
        FFolderDescriptors.reserve(FFolders.Size());
    if (!heads)
        heads = MakeHeadReader();
    heads->Begin(next);
    FHeads = heads.get();
    while (next)
        next = CompareRun(next, group);
    FHeads = nullptr;
    heads.reset();
    CloseFolderDescriptors();
    // The run arrays were as large as the largest run; they go with the stage.
    FRun = {};
    FKeyed = decltype(FKeyed)();
    FByHead = {};
    FOutside = {};
    FCandidates = {};
    FMatched = {};
    FWholeBuf.reset();
    Progress.store(100, std::memory_order_relaxed);
    return true;
}

void TScanThread::Unplace(const AFTItem* Item)
{
    ProcessedSize -= Item->Size;
    const auto percent =
        static_cast<std::int32_t>(static_cast<Wide>(ProcessedSize) * 100 / std::max<std::int64_t>(TotalSize, 1));
    Progress.store(std::min(percent, 100), std::memory_order_relaxed);
    FilesProcessed.fetch_sub(1, std::memory_order_relaxed);
}

void TScanThread::LeaderPlaced(const AFTItem*)
{
}

void TScanThread::PairCompared(const AFTItem*, const AFTItem*, bool)
{
}

// One size run, from its first node, leader after leader. Returns the node after the run.
ABListNode<AFTItem>* TScanThread::CompareRun(ABListNode<AFTItem>* First, std::int32_t& Group)
{
    const std::int64_t size = First->Item->Size;
    const std::int32_t firstGroup = Group;
    FRenumber = false;
    FRun.clear();
    FKeyed.clear();
    FByHead.clear();
    FOutside.clear();
    // Sized exactly: a run may hold most of the table, and a grown vector would briefly hold it one and a
    // half times over.
    ABListNode<AFTItem>* after = First;
    size_t count = 0;
    for (; after && after->Item->Size == size; after = after->Next)
        ++count;
    if (count > FRun.capacity()) {
        FRun = {};
        FByHead = {};
        FRun.reserve(count);
    }
    for (ABListNode<AFTItem>* node = First; node != after; node = node->Next)
        FRun.push_back(TRunRec{node});
    if (FRun.size() >= 3) {
        IndexHeads();
    } else if (FRun.size() == 2) {
        TakeHead(FRun[0]);
        TakeHead(FRun[1]);
    }
    OneRecordPerFile();

    const auto n = static_cast<std::uint32_t>(FRun.size());
    std::uint32_t first = 0;
    while (first < n && FRun[first].Done)
        ++first; // a second name of a file, gone
    for (std::uint32_t leader = first; leader < n;) {
        ABListNode<AFTItem>* L = FRun[leader].Node;
        AFTItem* r = L->Item;
        Files.Current = L;
        r->Group = static_cast<std::uint32_t>(Group);
        Place(r);
        FRun[leader].Done = true;
        LeaderPlaced(r);
        const bool matched = MatchLeader(leader) && CheckGroup(leader);
        CloseKept(r); // read no more, like its matches
        std::uint32_t next = leader + 1;
        while (next < n && FRun[next].Done)
            ++next;
        if (next >= n)
            CloseSameSizeHandles(L);
        if (matched) {
            ++Group;
        } else {
            Files.Remove(L);
            FRun[leader].Node = nullptr;
        }
        leader = next;
    }
    if (FRenumber)
        RenumberRun(after, size, firstGroup);
    Files.Current = after;
    return after;
}

// Records of the run with one device and inode are names of one file (a bind mount, a hard link made during the
// walk, a file moved into a folder the walk had still to list): one stays, the first in table order (the walk's)
// whose name still leads to the file, or the first when none does. The others go, as placed. Runs after the head
// reader handed over the run's records.
void TScanThread::OneRecordPerFile()
{
    if (FRun.size() < 2)
        return;
    // By inode, then table order; 12 bytes a record and sized exactly, as a run may hold most of the table.
    struct __attribute__((packed)) TId
    {
        std::uint64_t Inode;
        std::uint32_t Index;
    };
    std::vector<TId> ids;
    const auto sameFile = [this](std::uint32_t A, std::uint32_t B) {
        const AFTItem* a = FRun[A].Node->Item;
        const AFTItem* b = FRun[B].Node->Item;
        return a->IdentityKnown && b->IdentityKnown && a->Device == b->Device && a->Inode == b->Inode;
    };
    if (FRun.size() == 2) {
        if (!sameFile(0, 1))
            return;
        ids = {{0, 0}, {0, 1}};
    } else {
        size_t known = 0;
        for (const TRunRec& rec : FRun)
            known += rec.Node->Item->IdentityKnown ? 1 : 0;
        ids.reserve(known);
        for (std::uint32_t i = 0; i < FRun.size(); ++i)
            if (const AFTItem* item = FRun[i].Node->Item; item->IdentityKnown)
                ids.push_back({item->Inode, i});
        std::sort(ids.begin(), ids.end(), [](TId a, TId b) { return a.Inode != b.Inode ? a.Inode < b.Inode : a.Index < b.Index; });
        // Files of other devices may share an inode number: such a stretch goes in device order (table order
        // within each), so that the names of one file are side by side.
        for (size_t first = 0, last = 0; first < ids.size(); first = last) {
            for (last = first + 1; last < ids.size() && ids[last].Inode == ids[first].Inode; ++last) {
            }
            if (last - first > 1)
                std::stable_sort(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                 ids.begin() + static_cast<std::ptrdiff_t>(last), [this](TId a, TId b) {
                                     return FRun[a.Index].Node->Item->Device < FRun[b.Index].Node->Item->Device;
                                 });
        }
    }
    for (size_t first = 0, last = 0; first < ids.size(); first = last) {
        for (last = first + 1; last < ids.size() && sameFile(ids[first].Index, ids[last].Index); ++last) {
        }
        if (last - first < 2)
            continue;
        std::uint32_t keep = ids[first].Index;
        for (size_t k = first; k < last; ++k) {
            platform::FileIdentity now;
            const AFTItem* item = FRun[ids[k].Index].Node->Item;
            if (platform::ReadIdentity(item->NativePath(), now) && now.Device == item->Device &&
                now.Inode == item->Inode) {
                keep = ids[k].Index;
                break;
            }
        }
        for (size_t k = first; k < last; ++k) {
            TRunRec& rec = FRun[ids[k].Index];
            if (ids[k].Index == keep)
                continue;
            Place(rec.Node->Item);
            CloseKept(rec.Node->Item);
            Files.Remove(rec.Node);
            rec.Node = nullptr;
            rec.Done = true;
        }
    }
}

// Once the leader's group is formed, each of its files is checked once, through the handle its comparison used,
// against the file the walk found; a changed file leaves the group, as a file that could not be compared would
// (it can never be in a group). A changed leader takes the group with it: what its matches were compared with is
// not known, so they go back to the run, to be compared at the turns of the leaders after it. False when no match
// is left. Closes the matches.
bool TScanThread::CheckGroup(std::uint32_t Leader)
{
    if (!AsWalked(FRun[Leader].Node->Item)) {
        for (const std::uint32_t i : FMatched) {
            TRunRec& c = FRun[i];
            CloseKept(c.Node->Item);
            c.Node->Item->Group = 0;
            c.Done = false;
            // What the index split while it was grouped left it out: it is offered to every later leader its
            // CRCs allow, as a record whose read failed is.
            if (!c.Outside) {
                c.Outside = true;
                FOutside.push_back(i);
            }
            Unplace(c.Node->Item);
        }
        FMatched.clear();
        FRenumber = true;
        return false;
    }
    bool kept = false;
    for (const std::uint32_t i : FMatched) {
        TRunRec& c = FRun[i];
        const bool same = AsWalked(c.Node->Item);
        CloseKept(c.Node->Item);
        kept |= same;
        if (!same) {
            Files.Remove(c.Node);
            c.Node = nullptr;
        }
    }
    FMatched.clear();
    return kept;
}

// Whether the file open under the record's handle (opened as found when none is kept) is as the walk found it:
// size, modification and change times, device and inode.
bool TScanThread::AsWalked(AFTItem* Item)
{
    if (!Item->IdentityKnown)
        return true;
    if (Item->Handle == INVALID_HANDLE_VALUE) {
        WFile file;
        Quiet(file);
        if (!OpenKept(Item, file))
            return false;
    }
    struct stat st = {};
    return platform::StatOpenFile(Item->Handle, st) && platform::IdentityOf(st) == Item->Identity();
}

// Whether the record's file is known to be no longer the one the walk listed: the file under its handle, or
// when none is kept what its name leads to now (nothing, or another file), differs from the walk's identity. A
// name that cannot be looked up for another reason tells nothing.
bool TScanThread::KnownChanged(const AFTItem* Item)
{
    if (!Item->IdentityKnown)
        return false;
    struct stat st = {};
    if (Item->Handle != INVALID_HANDLE_VALUE)
        return platform::StatOpenFile(Item->Handle, st) && platform::IdentityOf(st) != Item->Identity();
    platform::FileIdentity now;
    if (!platform::ReadIdentity(Item->NativePath(), now))
        return errno == ENOENT;
    return now != Item->Identity();
}

// Numbers the groups of the run from FirstGroup again in table order, after a group was undone and its records
// grouped at later turns (each group still stands together).
void TScanThread::RenumberRun(ABListNode<AFTItem>* After, std::int64_t Size, std::int32_t FirstGroup)
{
    ABListNode<AFTItem>* first = After ? After->Prev : Files.Tail;
    while (first && first->Prev && first->Prev->Item->Size == Size)
        first = first->Prev;
    std::uint32_t last = 0;
    std::int32_t group = FirstGroup - 1;
    for (ABListNode<AFTItem>* node = first; node != After && node && node->Item->Size == Size; node = node->Next) {
        if (node->Item->Group != last) {
            last = node->Item->Group;
            ++group;
        }
        node->Item->Group = static_cast<std::uint32_t>(group);
    }
}

// Compares the leader with its candidates in table order; each match joins the group and moves directly
// behind the leader, so the group reads leader, then matches newest first.
bool TScanThread::MatchLeader(std::uint32_t Leader)
{
    ABListNode<AFTItem>* L = FRun[Leader].Node;
    Candidates(Leader, FCandidates);
    FMatched.clear();
    bool matched = false;
    TRunRec& leader = FRun[Leader];
    for (const std::uint32_t i : FCandidates) {
        TRunRec& c = FRun[i];
        if (!MaySame(leader, c))
            continue; // told apart by CRCs the index read during this leader's turn
        CheckPause();
        const bool same = CompareContents(c.Node->Item, L->Item);
        PairCompared(c.Node->Item, L->Item, same);
        // A record outside the index that the comparison read is known by its first block from now on.
        if (c.Outside && c.Node->Item->HeadCrc != 0)
            c.HeadKnown = true;
        if (!same) {
            if (FDiffAt < 0 && KnownChanged(c.Node->Item)) {
                // Not the file the walk listed (deleted, replaced, cut short): it can never be in a group, and
                // offered to each later leader it would cost an open of that leader each time. It keeps its
                // own turn.
                c.Gone = true;
                CloseKept(c.Node->Item);
                continue;
            }
            if (FDiffAt < 0 && KnownChanged(L->Item))
                break; // nor can the leader: its group, if any, is undone by CheckGroup
            // A difference where their CRCs agree: files made to collide, which a keyed digest tells apart.
            if (FDiffAt >= 0 && !leader.Outside && !c.Outside && CrcsAgreeAt(leader, c, FDiffAt))
                SplitKeyed(Leader);
            // A difference past the bytes the index knows: read further into the records that share them.
            else if (FDiffAt >= c.PrefixLen && c.PrefixLen == leader.PrefixLen && c.PrefixLen < c.Node->Item->Size &&
                     leader.Refined && c.Refined && !leader.Outside && !c.Outside)
                SplitDeeper(Leader);
            continue;
        }
        c.Node->Item->Group = L->Item->Group;
        Place(c.Node->Item);
        c.Done = true;
        FMatched.push_back(i); // open until the group is checked
        Files.MoveAfter(c.Node, L);
        // A leader changed since the walk has its group undone by CheckGroup: it compares no further, or copies
        // that all changed (a folder touched during the scan) would each be read at every leader's turn.
        if (!matched && !AsWalked(L->Item)) {
            matched = true;
            break;
        }
        matched = true;
    }
    return matched;
}

// Whether candidate and leader, of the same non-zero size, hold the same bytes: the cached CRCs first, then
// the first blocks, the last blocks of large files, and block after block to the end.
bool TScanThread::CompareContents(AFTItem* Candidate, AFTItem* Leader)
{
    FDiffAt = 0; // a cached first block differs
    if (RejectFromCache(Candidate, Leader))
        return false;
    FDiffAt = -1; // one of them cannot be opened
    WFile fc;
    WFile fr;
    Quiet(fc);
    Quiet(fr);
    if (!OpenPair(Candidate, Leader, fc, fr) || !SameHead(Candidate, Leader, fc, fr))
        return false;
    if (Candidate->Size < kBlock)
        return true;
    return SameTail(Candidate, Leader, fc, fr) && SameBlocks(Candidate, Leader, fc, fr);
}

// The cached first-block CRCs only ever reject; a CRC of 0 is one not computed and decides nothing. (No CRC of
// the whole file is kept: only a record in a group would have one, and those are not compared again.)
bool TScanThread::RejectFromCache(const AFTItem* C, const AFTItem* R) const
{
    if (C->HeadCrc == 0 || R->HeadCrc == 0)
        return false;
    return C->HeadCrc != R->HeadCrc;
}

// Both files are opened before anything is decided, so that a failed open of one still keeps the other's.
bool TScanThread::OpenPair(AFTItem* C, AFTItem* R, WFile& FC, WFile& FR)
{
    const bool openC = OpenKept(C, FC);
    const bool openR = OpenKept(R, FR);
    return openC && openR;
}

// Reads both first blocks; each record's HeadCrc is computed before the blocks are compared, so a pair that
// differs there leaves both known for later rejections.
bool TScanThread::SameHead(AFTItem* C, AFTItem* R, WFile& FC, WFile& FR)
{
    const auto head = static_cast<std::uint32_t>(std::min(C->Size, kBlock));
    FC.SeekB(0);
    FR.SeekB(0);
    FDiffAt = -1; // a failed read tells nothing of where the files differ
    if (FC.Read(FBufC, head) != head || FR.Read(FBufR, head) != head)
        return false;
    FDiffAt = 0;
    if (C->HeadCrc == 0)
        C->HeadCrc = Crc64Update(FBufC, static_cast<std::int32_t>(head), 0);
    if (R->HeadCrc == 0)
        R->HeadCrc = Crc64Update(FBufR, static_cast<std::int32_t>(head), 0);
    return std::memcmp(FBufC, FBufR, head) == 0;
}

// Large files that share their first block often differ only near the end (logs, pictures with a
// trailer): their last blocks are compared before the ones between. Leaves both files at offset 512.
bool TScanThread::SameTail(AFTItem* C, AFTItem* R, WFile& FC, WFile& FR)
{
    const std::int64_t size = C->Size;
    if (size < kTailCheck)
        return true;
    const std::int64_t at = size - kBlock;
    if (platform::SeekFile(C->Handle, at, platform::SeekOrigin::Begin) != at ||
        platform::SeekFile(R->Handle, at, platform::SeekOrigin::Begin) != at || FC.Read(FBufC, kBlock) != kBlock ||
        FR.Read(FBufR, kBlock) != kBlock) {
        FDiffAt = -1;
        return false;
    }
    if (std::memcmp(FBufC, FBufR, kBlock) != 0) {
        FDiffAt = at;
        return false;
    }
    FC.SeekB(kBlock);
    FR.SeekB(kBlock);
    return true;
}

// Block after block from offset 512 to the end, read up to kChunk bytes at a time. A pause takes hold at every
// megabyte.
bool TScanThread::SameBlocks(AFTItem* C, AFTItem*, WFile& FC, WFile& FR)
{
    const std::int64_t size = C->Size;
    unsigned char* bufC = Chunk(0);
    unsigned char* bufR = Chunk(1);
    for (std::int64_t offset = kBlock; offset < size;) {
        const auto len =
            static_cast<std::uint32_t>(std::min({size - offset, kChunk, kPauseEvery - offset % kPauseEvery}));
        if (FC.Read(bufC, len) != len || FR.Read(bufR, len) != len) {
            FDiffAt = -1;
            return false;
        }
        if (std::memcmp(bufC, bufR, len) != 0) {
            std::uint32_t at = 0;
            while (std::memcmp(bufC + at, bufR + at, std::min<std::uint32_t>(kBlock, len - at)) == 0)
                at += kBlock;
            FDiffAt = offset + at; // the block where they differ
            return false;
        }
        offset += len;
        if (offset % kPauseEvery == 0)
            CheckPause();
    }
    return true;
}

unsigned char* TScanThread::Chunk(int Which)
{
    if (!FWholeBuf)
        FWholeBuf = std::make_unique_for_overwrite<unsigned char[]>(2 * kChunk);
    return FWholeBuf.get() + Which * kChunk;
}

void TScanThread::CloseSameSizeHandles(ABListNode<AFTItem>* Node)
{
    ABListNode<AFTItem>* remembered = Files.Current;
    const std::int64_t size = Node->Item->Size;
    Files.Current = Node;
    while (Files.Current && Files.Current->Item->Size == size)
        Files.Current = Files.Current->Prev;
    Files.Current = Files.Current ? Files.Current->Next : Files.Head;
    while (Files.Current && Files.Current->Item->Size == size) {
        CloseKept(Files.Current->Item);
        Files.Current = Files.Current->Next;
    }
    Files.Current = remembered;
}
