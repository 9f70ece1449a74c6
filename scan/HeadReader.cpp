#include "scan/HeadReader.h"

#include "foundation/Crc64.h"
#include "platform/FileHandle.h"
#include "scan/ReadDepths.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

THeadReader::THeadReader(const TThread& Owner, std::function<int(AFTFolder*)> FolderOf, unsigned Workers)
    : FOwner(Owner), FFolderOf(std::move(FolderOf))
{
    if (Workers == 0)
        return;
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
    for (size_t i = 0; i < FSources; ++i)
        ::close(FSourceFds[i]);
}

unsigned THeadReader::WorkersHere()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return processors <= 1 ? 0 : std::min(processors - 1, 4u);
}

void THeadReader::Source(const std::string& NativePath, std::uint64_t Device, std::uint64_t Inode)
{
    FSource = -1;
    if (FWorkers.empty() || EarlyFull() || FSources == kSources)
        return;
    const int fd = platform::OpenFolderAsFound(
        QByteArray::fromRawData(NativePath.data(), static_cast<qsizetype>(NativePath.size())), Device, Inode);
    if (fd < 0)
        return;
    FSourcePaths[FSources] = NativePath;
    FSourceFds[FSources] = fd;
    FSource = static_cast<int>(FSources++);
}

void THeadReader::Found(AFTItem* Item)
{
    // No source without workers.
    if (FSource < 0 || Item->Size == 0 || EarlyFull())
        return;
    if (!FSizes)
        FSizes = std::make_unique<TSizeSeen[]>(kSizes);
    // Open addressing by the size; a full table only still serves the sizes it holds.
    size_t at = static_cast<size_t>(static_cast<std::uint64_t>(Item->Size) * 0x9E3779B97F4A7C15ull >> 53) % kSizes;
    while (FSizes[at].Size != 0 && FSizes[at].Size != Item->Size)
        at = (at + 1) % kSizes;
    TSizeSeen& seen = FSizes[at];
    if (seen.Size == 0) {
        if (FSizesUsed < kSizes / 4 * 3) {
            seen = {Item->Size, Item};
            ++FSizesUsed;
        }
        return;
    }
    if (seen.First) {
        Offer(seen.First);
        seen.First = nullptr;
    }
    Offer(Item);
}

void THeadReader::Offer(AFTItem* Item)
{
    const size_t index = FEarlyCount.load(std::memory_order_relaxed);
    // Its path within the source: the walk's folder paths begin with the source's.
    const std::string& source = FSourcePaths[FSource];
    if (index == kEarly || !Item->Folder->Path.starts_with(source))
        return;
    const std::string_view folder = std::string_view(Item->Folder->Path).substr(source.size());
    const std::string_view name = Item->Name();
    const size_t length = folder.size() + name.size();
    if (length >= kNameMax)
        return;
    // A path never straddles two blocks.
    if (FNameEnd % kNameBlock + length + 1 > kNameBlock)
        FNameEnd += kNameBlock - FNameEnd % kNameBlock;
    if (FNameEnd % kNameBlock == 0)
        FNames[FNameEnd / kNameBlock] = std::make_unique_for_overwrite<char[]>(kNameBlock);
    char* copy = FNames[FNameEnd / kNameBlock].get() + FNameEnd % kNameBlock;
    std::memcpy(copy, folder.data(), folder.size());
    std::memcpy(copy + folder.size(), name.data(), name.size());
    copy[length] = 0;
    if (!FEarly[index / kSlotBlock])
        FEarly[index / kSlotBlock] = std::make_unique<TSlot[]>(kSlotBlock);
    TSlot& slot = EarlySlot(index);
    slot.Item = Item;
    slot.Source = static_cast<std::uint16_t>(FSource);
    slot.NameAt = static_cast<std::uint32_t>(FNameEnd);
    FNameEnd += length + 1;
    Item->EarlyHead = static_cast<std::uint32_t>(index + 1);
    FEarlyCount.store(index + 1);
    // Waiting workers are woken a batch at a time (they look again at least every kPausePoll anyway).
    if ((index + 1) % kBatch == 0 && FWorkersWaiting.load() > 0) {
        std::lock_guard lock(FLock);
        FWorkerWake.notify_all();
    }
}

bool THeadReader::HandedOver(const AFTItem* Item) const
{
    const size_t at = Item->EarlyHead;
    return at != 0 && at <= FEarlyCount.load(std::memory_order_relaxed) && EarlySlot(at - 1).Item == Item;
}

void THeadReader::Begin(ABListNode<AFTItem>* First)
{
    if (FWorkers.empty())
        return;
    FSizes.reset(); // the walk's alone
    std::lock_guard lock(FLock);
    FNext = First;
    Advance(false);
    if (FNext)
        FSlots = std::make_unique<TSlot[]>(kAhead);
    FBegun = true;
    FWorkerWake.notify_all();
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
    // Records the walk handed over are read already, or being read.
    while (FNext && (!InRun(FNext) || HandedOver(FNext->Item))) {
        FPrevSize = FNext->Item->Size;
        FNext = FNext->Next;
    }
}

void THeadReader::Work(unsigned char* Buffer)
{
    std::unique_lock lock(FLock);
    for (;;) {
        if (FStop || FOwner.Terminated())
            return; // a scan let go of: whatever it still compares, it reads itself
        if (!FOwner.PauseRequested()) {
            if (FEarlyNext < FEarlyCount.load()) {
                ReadEarly(lock, Buffer);
                continue;
            }
            if (FBegun && !FNext)
                return;
            if (FBegun && Room(kBatch)) {
                ReadBatch(lock, kBatch, Buffer);
                continue;
            }
        }
        // Waits for records (from the walk, or room in the window) or for a pause to be lifted. Counted as
        // waiting before looking again, so that the walk, which wakes only waiting workers, never misses one.
        ++FWorkersWaiting;
        if (FEarlyNext < FEarlyCount.load() && !FOwner.PauseRequested()) {
            --FWorkersWaiting;
            continue;
        }
        FWorkerWake.wait_for(lock, kPausePoll);
        --FWorkersWaiting;
    }
}

void THeadReader::ReadEarly(std::unique_lock<std::mutex>& Lock, unsigned char* Buffer)
{
    const size_t first = FEarlyNext;
    const size_t end = std::min(first + kBatch, FEarlyCount.load());
    FEarlyNext = end;
    Unlocked(Lock, [&] {
        for (size_t i = first; i < end; ++i) {
            TSlot& slot = EarlySlot(i);
            if (!slot.Claimed.exchange(true)) // else the comparison reads it itself
                Fill(slot, true, Buffer);
        }
    });
}

template <typename Read> void THeadReader::Unlocked(std::unique_lock<std::mutex>& Lock, const Read& Body)
{
    ++FReading;
    Lock.unlock();
    Body();
    Lock.lock();
    if (--FReading == 0 && FTakerWaiting.load())
        FTakerWake.notify_all();
}

void THeadReader::Fill(TSlot& Slot, bool Early, unsigned char* Buffer)
{
    // A pause asked for meanwhile leaves the rest of the batch to the comparison, which pauses first.
    if (FOwner.PauseRequested() || FOwner.Terminated())
        Slot.Head = {};
    else if (Early)
        Slot.Head =
            ReadOne(Slot.Item, FSourcePaths[Slot.Source],
                    FNames[Slot.NameAt / kNameBlock].get() + Slot.NameAt % kNameBlock, FSourceFds[Slot.Source], Buffer);
    else
        Slot.Head =
            ReadOne(Slot.Item, Slot.Item->Folder->Path, Slot.Item->Name().data(), FFolderOf(Slot.Item->Folder), Buffer);
    Slot.Ready.store(true);
    if (FTakerWaiting.load()) {
        std::lock_guard wake(FLock);
        FTakerWake.notify_all();
    }
}

bool THeadReader::Room(size_t Count) const
{
    return FClaimed.load() + Count <= FTaken.load() + kAhead;
}

bool THeadReader::ReadBatch(std::unique_lock<std::mutex>& Lock, size_t Max, unsigned char* Buffer)
{
    if (FStop || !FBegun || !FNext || !Room(1))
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
    Unlocked(Lock, [&] {
        for (std::uint64_t seq = first; seq < end; ++seq)
            Fill(FSlots[seq % kAhead], false, Buffer);
    });
    return true;
}

THeadReader::THead THeadReader::ReadOne(const AFTItem* Item, std::string_view FolderPath, const char* Name, int Folder,
                                        unsigned char* Buffer)
{
    if (!Item->IdentityKnown)
        return {};
    struct TCrcs
    {
        THead Head;
        std::int64_t Size;
        std::int64_t Want; // the first bytes to read: min(Size, kChunk)
        std::int64_t Len;  // of them, the bytes the CRCs ran over so far
    } crcs{THead{}, Item->Size, std::min(Item->Size, kChunk), 0};
    THead& head = crcs.Head;
    head.TailKnown = crcs.Size >= kTailCheck;
    const platform::ReadPart parts[2] = {{0, static_cast<size_t>(crcs.Want)},
                                         {crcs.Size - kBlock, static_cast<size_t>(kBlock)}};
    // The first piece gives the first block's CRC, and each piece runs the CRC of the first bytes on as the index
    // does; the last block comes whole, after them.
    const auto take = [c = &crcs](std::int64_t Offset, const unsigned char* Data, std::size_t Count) {
        THead& h = c->Head;
        auto count = static_cast<std::int64_t>(Count);
        if (c->Len == c->Want) { // the first part is done: this is the last block (which it may overlap)
            h.TailCrc = Crc64Update(Data, static_cast<std::int32_t>(count), 0);
            return;
        }
        if (Offset == 0) {
            const std::int64_t first = std::min(c->Size, kBlock);
            h.HeadCrc = Crc64Update(Data, static_cast<std::int32_t>(first), 0);
            h.PrefixCrc = h.HeadCrc;
            c->Len = first;
            Data += first;
            count -= first;
        }
        RunPrefixCrc(c->Size, Data, count, c->Len, h.PrefixCrc, h.FrontCrc, h.MidCrc);
    };
    if (!platform::ReadPartsAsFound(FolderPath, Name, Item->Device, Item->Inode, Folder,
                                    std::span(parts, head.TailKnown ? 2 : 1), std::span(Buffer, kPiece), take))
        return {};
    head.Read = true;
    head.Len = static_cast<std::int32_t>(crcs.Len);
    return head;
}

THeadReader::THead THeadReader::Take(const AFTItem* Item)
{
    if (FWorkers.empty() || FOutOfStep.load(std::memory_order_relaxed))
        return {};
    if (HandedOver(Item)) {
        TSlot& slot = EarlySlot(Item->EarlyHead - 1);
        if (!slot.Claimed.exchange(true))
            return {}; // no worker came to it: the comparison reads it itself
        WaitReady(slot);
        return slot.Head;
    }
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
