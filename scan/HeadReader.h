#pragma once
// Reads the first bytes of the files the comparison will meet next, on worker threads, so that the system
// calls of most files (an open, a read, a close) run side by side instead of one after another.
//
// The workers go down the table (sorted by size) ahead of the comparison, through the records of every run of
// two or more files, never further than kAhead records ahead, and each reads one file whole up to kChunk bytes
// (and the last block of a large one), a piece at a time, and notes its CRCs at the depths the comparison uses. The
// comparison takes those in table order. A file a worker cannot read as the walk found it is left to the comparison,
// which reads it (and reports a failure) itself, as it always has.
//
// Threads: the constructor, Take and the destructor belong to the scan thread. The workers touch only the
// records they have not yet handed over, which the comparison does not touch before it takes them; they hold
// off while the scan's pause is asked for, end when the scan is terminated, and the destructor stops them.
#include "platform/TThread.h"
#include "scan/FileTable.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
        std::int64_t Len = 0;        // the first bytes read: min(Size, kChunk)
        std::uint64_t HeadCrc = 0;   // CRC-64 of the first min(Size, kBlock) bytes
        std::uint64_t FrontCrc = 0;  // ... of the first min(Size, kFront) bytes
        std::uint64_t MidCrc = 0;    // ... of the first min(Size, 2 * kFront) bytes
        std::uint64_t PrefixCrc = 0; // ... of the first Len bytes
        std::uint64_t TailCrc = 0;
    };

    // Starts Workers threads (none: Take reads nothing) on the records from First on. FolderOf gives a
    // descriptor of a record's folder, or -1 (called on the workers). Owner's pause holds them off.
    THeadReader(ABListNode<AFTItem>* First, const TThread& Owner, std::function<int(AFTFolder*)> FolderOf,
                unsigned Workers);
    THeadReader(const THeadReader&) = delete;
    THeadReader& operator=(const THeadReader&) = delete;
    ~THeadReader();

    // What was read of Item, the next record of a run of two or more in table order: waits while a worker
    // reads it, and reads one that no worker has started on (and others meanwhile). Nothing is read while a
    // pause is asked for.
    THead Take(const AFTItem* Item);

    // The workers for this machine: one processor is the comparison's.
    static unsigned WorkersHere();

    // Records read but not yet taken, at most.
    static constexpr size_t kAhead = 512;

private:
    static constexpr size_t kBatch = 8; // records a worker takes on at a time
    struct TSlot
    {
        const AFTItem* Item = nullptr;
        std::atomic<bool> Ready{false};
        THead Head;
    };

    void Work(unsigned char* Buffer);
    // Whether Count more records may be handed out.
    bool Room(size_t Count) const;
    // Hands out up to Max records from FNext on and reads them into their slots, with Lock let go meanwhile;
    // false when none could be handed out.
    bool ReadBatch(std::unique_lock<std::mutex>& Lock, size_t Max, unsigned char* Buffer);
    THead ReadOne(const AFTItem* Item, unsigned char* Buffer);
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
    // Under FLock: the next record to hand out and the size of the one before it.
    ABListNode<AFTItem>* FNext = nullptr;
    std::int64_t FPrevSize = -1;
    bool FStop = false;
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
