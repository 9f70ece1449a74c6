#pragma once
// Reads the first bytes of the files the comparison will meet, on worker threads, so that the system calls of
// most files (an open, a read, a close) run side by side instead of one after another.
//
// Each worker reads one file whole up to kChunk bytes (and the last block of a large one), a piece at a time, and
// notes its CRCs at the depths the comparison uses. It takes its records from two places:
// - while the walk goes on, the records it finds of a size met before (and the first record of that size), at
//   most kEarly in all;
// - after the walk, the table (sorted by size) ahead of the comparison, through the records of every run of two or
//   more not read yet, never further than kAhead records ahead.
// The comparison takes what was read of each record. A file a worker cannot read as the walk found it is left to
// the comparison, which reads it (and reports a failure) itself, as it always has.
//
// Threads: the constructor, Found, Begin, Take and the destructor belong to the scan thread. The workers touch
// only the records they have not yet handed over, which the comparison does not touch before it takes them; they
// hold off while the scan's pause is asked for, end when the scan is terminated, and the destructor stops them.
#include "platform/TThread.h"
#include "scan/FileTable.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class THeadReader
{
public:
    // What a worker read of one file.
    struct THead
    {
        bool Read = false;           // false: nothing (read it yourself)
        bool TailKnown = false;      // TailCrc holds the last block's CRC (files of kTailCheck bytes or more)
        std::int32_t Len = 0;        // the first bytes read: min(Size, kChunk)
        std::uint64_t HeadCrc = 0;   // CRC-64 of the first min(Size, kBlock) bytes
        std::uint64_t FrontCrc = 0;  // ... of the first min(Size, kFront) bytes
        std::uint64_t MidCrc = 0;    // ... of the first min(Size, 2 * kFront) bytes
        std::uint64_t PrefixCrc = 0; // ... of the first Len bytes
        std::uint64_t TailCrc = 0;
    };

    // Starts Workers threads (none: Take reads nothing), idle until records come. FolderOf gives a descriptor of
    // a record's folder, or -1 (called on the workers, from Begin on). Owner's pause holds them off.
    THeadReader(const TThread& Owner, std::function<int(AFTFolder*)> FolderOf, unsigned Workers);
    THeadReader(const THeadReader&) = delete;
    THeadReader& operator=(const THeadReader&) = delete;
    ~THeadReader();

    // The source folder the walk lists next (NativePath ends in '/'), as it found it. While the walk goes on,
    // files are opened by their path within it, following no link.
    void Source(const std::string& NativePath, std::uint64_t Device, std::uint64_t Inode);
    // A record the walk just made under the last Source. Read while the walk goes on when the walk met its size
    // before (its folder's name list may still grow: the path within the source is copied).
    void Found(AFTItem* Item);
    // Goes down the table from First on: called once the walk is over and the table sorted, before Take.
    void Begin(ABListNode<AFTItem>* First);

    // What was read of Item, the next record of a run of two or more in table order: waits while a worker
    // reads it, and reads one that no worker has started on (and others meanwhile); one the walk handed over
    // that no worker has started on is left to the comparison. Nothing is read while a pause is asked for.
    THead Take(const AFTItem* Item);

    // The workers for this machine: one processor is the comparison's.
    static unsigned WorkersHere();

    // Records read from the table but not yet taken, at most.
    static constexpr size_t kAhead = 512;
    // Records read while the walk goes on, at most.
    static constexpr size_t kEarly = 2048;

private:
    static constexpr size_t kBatch = 8; // records a worker takes on at a time
    struct TSlot
    {
        const AFTItem* Item = nullptr;
        std::atomic<bool> Ready{false};
        std::atomic<bool> Claimed{false}; // by a worker, or given up by the comparison (found by the walk)
        std::uint16_t Source = 0;         // records found by the walk: their source, and where the copy
        std::uint32_t NameAt = 0;         // of their path within it is
        THead Head;
    };
    // Sizes the walk met, with the first record of each until it is handed to the workers.
    struct TSizeSeen
    {
        std::int64_t Size = 0; // 0: an empty entry (empty files are never compared)
        AFTItem* First = nullptr;
    };
    static constexpr size_t kSlotBlock = 256;
    static constexpr size_t kSizes = 1024;     // entries of the size table: filled at most to 3/4
    static constexpr size_t kNameBlock = 4096; // bytes of copied names at a time
    static constexpr size_t kNameMax = 512;    // the longest path within a source copied, with its NUL
    static constexpr size_t kSources = 64;     // source folders whose files are read during the walk

    void Work(unsigned char* Buffer);
    // Hands Item to the workers as the walk's next record, while there is room.
    void Offer(AFTItem* Item);
    // Whether the walk handed Item over (to this reader).
    bool HandedOver(const AFTItem* Item) const;
    bool EarlyFull() const { return FEarlyCount.load(std::memory_order_relaxed) == kEarly; }
    TSlot& EarlySlot(size_t Index) const { return FEarly[Index / kSlotBlock][Index % kSlotBlock]; }
    // Reads the walk's records from FEarlyNext on, up to kBatch of them, with Lock let go meanwhile.
    void ReadEarly(std::unique_lock<std::mutex>& Lock, unsigned char* Buffer);
    // Runs Body (reads of records handed out) with Lock let go, counted in FReading.
    template <typename Read> void Unlocked(std::unique_lock<std::mutex>& Lock, const Read& Body);
    // Reads Slot's record (unless a pause or a stop is asked for) and wakes the comparison if it waits.
    void Fill(TSlot& Slot, bool Early, unsigned char* Buffer);
    // Whether Count more records may be handed out.
    bool Room(size_t Count) const;
    // Hands out up to Max records from FNext on and reads them into their slots, with Lock let go meanwhile;
    // false when none could be handed out.
    bool ReadBatch(std::unique_lock<std::mutex>& Lock, size_t Max, unsigned char* Buffer);
    // Reads Item by Name in Folder (a descriptor, or -1: FolderPath + Name is the whole path).
    THead ReadOne(const AFTItem* Item, std::string_view FolderPath, const char* Name, int Folder,
                  unsigned char* Buffer);
    // Moves FNext on by one record when Step, then past every record alone in its size. Under FLock.
    void Advance(bool Step);
    bool InRun(const ABListNode<AFTItem>* Node) const;
    // Waits until the slot is filled: briefly by looking, then asleep.
    void WaitReady(const TSlot& Slot);
    void Stop(std::unique_lock<std::mutex>& Lock);

    const TThread& FOwner;
    std::function<int(AFTFolder*)> FFolderOf;
    std::mutex FLock;
    std::condition_variable FWorkerWake;
    std::condition_variable FTakerWake;
    // Under FLock: the next record to hand out and the size of the one before it (from Begin on).
    ABListNode<AFTItem>* FNext = nullptr;
    std::int64_t FPrevSize = -1;
    bool FBegun = false;
    bool FStop = false;
    // The walk's records: FEarlyCount handed out by the walk (written by it alone), FEarlyNext taken on by the
    // workers (under FLock).
    std::unique_ptr<TSlot[]> FEarly[kEarly / kSlotBlock];
    std::atomic<size_t> FEarlyCount{0};
    size_t FEarlyNext = 0;
    // The walk's own: the sizes it met, and the copies of names.
    std::unique_ptr<TSizeSeen[]> FSizes;
    size_t FSizesUsed = 0;
    // The copies of the names of the walk's records, block after block (written by the walk only, before it
    // hands the record over).
    std::unique_ptr<char[]> FNames[kEarly * kNameMax / kNameBlock];
    size_t FNameEnd = 0;
    // The source folders whose files are read during the walk (written by it before it hands over their first
    // record): each path and a descriptor of it; the one listed now, or -1 (its files are not read meanwhile).
    std::string FSourcePaths[kSources];
    int FSourceFds[kSources] = {};
    size_t FSources = 0;
    int FSource = -1;
    unsigned FReading = 0; // workers reading records they were handed
    // Records handed out (written under FLock) and taken (written by Take alone), by sequence number; the
    // results are in FSlots at the number modulo kAhead.
    std::atomic<std::uint64_t> FClaimed{0};
    std::atomic<std::uint64_t> FTaken{0};
    std::atomic<bool> FTakerWaiting{false};
    std::atomic<bool> FOutOfStep{false};
    std::atomic<unsigned> FWorkersWaiting{0};
    std::unique_ptr<TSlot[]> FSlots;
    std::vector<std::unique_ptr<unsigned char[]>> FBuffers;
    std::vector<std::thread> FWorkers;
};
