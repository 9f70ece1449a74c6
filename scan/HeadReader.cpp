#include "scan/HeadReader.h"

#include "foundation/Crc64.h"
#include "platform/FileHandle.h"
#include "scan/ReadDepths.h"

#include <algorithm>
#include <chrono>
#include <span>

using namespace readdepth;

namespace {

// How often a worker held off by a pause looks whether it was lifted.
constexpr std::chrono::milliseconds kPausePoll{50};
// How many times Take looks whether a record a worker reads is done before it sleeps: a read takes
// microseconds, and a sleep and a wake-up cost about as much.
constexpr int kSpins = 1000;
// The most of a file read at once (into a buffer of each worker's): a small file whole, a larger one in a few
// reads, so that the buffers hold little.
constexpr std::int64_t kPiece = 16 * 1024;

} // namespace

THeadReader::THeadReader(ABListNode<AFTItem>* First, const TThread& Owner, std::function<int(AFTFolder*)> FolderOf,
                         unsigned Workers)
    : FOwner(Owner), FFolderOf(std::move(FolderOf)), FNext(First)
{
    if (Workers == 0)
        return;
    Advance(false);
    if (!FNext)
        return;
    FSlots = std::make_unique<TSlot[]>(kAhead);
    // The buffers come from this thread, so that the workers allocate nothing (a thread's first allocation
    // would give it an arena of its own); one more for the comparison, which reads records further on while
    // the one it wants is being read.
    for (unsigned i = 0; i <= Workers; ++i)
        FBuffers.push_back(std::make_unique_for_overwrite<unsigned char[]>(kPiece));
    for (unsigned i = 0; i < Workers; ++i)
        FWorkers.emplace_back([this, buffer = FBuffers[i].get()] { Work(buffer); });
}

THeadReader::~THeadReader()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWorkerWake.notify_all();
    for (std::thread& worker : FWorkers)
        worker.join();
}

unsigned THeadReader::WorkersHere()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return processors <= 1 ? 0 : std::min(processors - 1, 4u);
}

bool THeadReader::InRun(const ABListNode<AFTItem>* Node) const
{
    const std::int64_t size = Node->Item->Size;
    return size == FPrevSize || (Node->Next && Node->Next->Item->Size == size);
}

void THeadReader::Advance(bool Step)
{
    if (Step && FNext) {
        FPrevSize = FNext->Item->Size;
        FNext = FNext->Next;
    }
    while (FNext && !InRun(FNext)) {
        FPrevSize = FNext->Item->Size;
        FNext = FNext->Next;
    }
}

void THeadReader::Work(unsigned char* Buffer)
{
    std::unique_lock lock(FLock);
    for (;;) {
        // Waits while the window is full (for room for a whole batch) or a pause is asked for.
        while (!FStop && FNext && (!Room(kBatch) || FOwner.PauseRequested() || FOwner.Terminated())) {
            if (FOwner.Terminated())
                return; // a scan let go of: whatever it still compares, it reads itself
            ++FWorkersWaiting;
            FWorkerWake.wait_for(lock, kPausePoll);
            --FWorkersWaiting;
        }
        if (FStop || !FNext)
            return;
        ReadBatch(lock, kBatch, Buffer);
    }
}

bool THeadReader::Room(size_t Count) const
{
    return FClaimed.load() + Count <= FTaken.load() + kAhead;
}

bool THeadReader::ReadBatch(std::unique_lock<std::mutex>& Lock, size_t Max, unsigned char* Buffer)
{
    if (FStop || !FNext || !Room(1))
        return false;
    const std::uint64_t first = FClaimed.load();
    std::uint64_t end = first;
    for (; end < first + Max && FNext && Room(end - first + 1); ++end) {
        TSlot& slot = FSlots[end % kAhead];
        slot.Item = FNext->Item;
        slot.Ready.store(false, std::memory_order_relaxed);
        Advance(true);
    }
    FClaimed.store(end);
    ++FReading;
    Lock.unlock();
    for (std::uint64_t seq = first; seq < end; ++seq) {
        TSlot& slot = FSlots[seq % kAhead];
        // A pause asked for meanwhile leaves the rest of the batch to the comparison, which pauses first.
        const bool hold = FOwner.PauseRequested() || FOwner.Terminated();
        slot.Head = hold ? THead{} : ReadOne(slot.Item, Buffer);
        slot.Ready.store(true);
        if (FTakerWaiting.load()) {
            std::lock_guard wake(FLock);
            FTakerWake.notify_all();
        }
    }
    Lock.lock();
    if (--FReading == 0 && FTakerWaiting.load())
        FTakerWake.notify_all();
    return true;
}

THeadReader::THead THeadReader::ReadOne(const AFTItem* Item, unsigned char* Buffer)
{
    if (!Item->IdentityKnown)
        return {};
    struct TCrcs
    {
        THead Head;
        std::int64_t Size;
        std::int64_t Want; // the first bytes to read: min(Size, kChunk)
    } crcs{THead{}, Item->Size, std::min(Item->Size, kChunk)};
    THead& head = crcs.Head;
    head.TailKnown = crcs.Size >= kTailCheck;
    const platform::ReadPart parts[2] = {{0, static_cast<size_t>(crcs.Want)},
                                         {crcs.Size - kBlock, static_cast<size_t>(kBlock)}};
    // The first piece gives the first block's CRC, and each piece runs the CRC of the first bytes on as the index
    // does; the last block comes whole, after them.
    const auto take = [c = &crcs](std::int64_t Offset, const unsigned char* Data, std::size_t Count) {
        THead& h = c->Head;
        auto count = static_cast<std::int64_t>(Count);
        if (h.Len == c->Want) { // the first part is done: this is the last block (which it may overlap)
            h.TailCrc = Crc64Update(Data, static_cast<std::int32_t>(count), 0);
            return;
        }
        if (Offset == 0) {
            const std::int64_t first = std::min(c->Size, kBlock);
            h.HeadCrc = Crc64Update(Data, static_cast<std::int32_t>(first), 0);
            h.PrefixCrc = h.HeadCrc;
            h.Len = first;
            Data += first;
            count -= first;
        }
        RunPrefixCrc(c->Size, Data, count, h.Len, h.PrefixCrc, h.FrontCrc, h.MidCrc);
    };
    if (!platform::ReadPartsAsFound(Item->Folder->Path, Item->Name().data(), Item->Device, Item->Inode,
                                    FFolderOf(Item->Folder), std::span(parts, head.TailKnown ? 2 : 1),
                                    std::span(Buffer, kPiece), take))
        return {};
    head.Read = true;
    return head;
}

THeadReader::THead THeadReader::Take(const AFTItem* Item)
{
    if (FWorkers.empty() || FOutOfStep.load(std::memory_order_relaxed))
        return {};
    const std::uint64_t seq = FTaken.load(std::memory_order_relaxed);
    if (seq >= FClaimed.load()) {
        // No worker has started on it: read it here, unless a pause is asked for (the comparison then reads it
        // itself, after the pause).
        std::unique_lock lock(FLock);
        if (seq >= FClaimed.load()) {
            if (!FNext || FNext->Item != Item) {
                Stop(lock);
                return {};
            }
            if (FOwner.PauseRequested() || FOwner.Terminated()) {
                Advance(true);
                FClaimed.store(seq + 1);
                FTaken.store(seq + 1);
                return {};
            }
            ReadBatch(lock, 1, FBuffers.back().get());
        }
    }
    TSlot& slot = FSlots[seq % kAhead];
    if (slot.Item != Item) {
        std::unique_lock lock(FLock);
        Stop(lock);
        return {};
    }
    WaitReady(slot);
    const THead head = slot.Head;
    FTaken.store(seq + 1);
    // Workers held off by a full window are woken when a quarter of it is free again.
    if (FWorkersWaiting.load() > 0 && (seq + 1) % (kAhead / 4) == 0) {
        std::lock_guard lock(FLock);
        FWorkerWake.notify_all();
    }
    return head;
}

void THeadReader::WaitReady(const TSlot& Slot)
{
    // Reads records further on meanwhile, as a worker would, while there are any to hand out.
    for (;;) {
        if (Slot.Ready.load(std::memory_order_acquire))
            return;
        std::unique_lock lock(FLock);
        if (FOwner.PauseRequested() || !ReadBatch(lock, 1, FBuffers.back().get()))
            break;
    }
    for (int i = 0; i < kSpins; ++i) {
        if (Slot.Ready.load(std::memory_order_acquire))
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::unique_lock lock(FLock);
    FTakerWaiting.store(true);
    FTakerWake.wait(lock, [&Slot] { return Slot.Ready.load(); });
    FTakerWaiting.store(false);
}

// Out of step with the comparison (which never happens): the workers stop, and the comparison reads every
// record itself from here on, once no worker reads one.
void THeadReader::Stop(std::unique_lock<std::mutex>& Lock)
{
    FStop = true;
    FOutOfStep.store(true, std::memory_order_relaxed);
    FWorkerWake.notify_all();
    FTakerWaiting.store(true);
    FTakerWake.wait(Lock, [this] { return FReading == 0; });
    FTakerWaiting.store(false);
}
