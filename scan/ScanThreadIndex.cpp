// The content index of a size run: the CRCs of each file's first bytes (and last block), read once, which tell
// the comparison which records are worth comparing with a leader (see ScanThreadCompare.cpp).
#include "scan/ScanThread.h"

#include "foundation/Crc64.h"
#include "foundation/WFile.h"
#include "platform/FileHandle.h"
#include "platform/KeyedHash.h"
#include "scan/HeadReader.h"
#include "scan/ReadDepths.h"
#include "scan/ScanThreadShared.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using namespace readdepth;
using namespace scanstep;

namespace {

// Runs of at most this many records keep the files that share a first block open from the index to their
// comparisons. A longer run holds the last kRecent files the index read open, and keeps at most kKeptOpen
// open for their comparisons: files that the index found equal, as far as it read them, to an earlier one.
constexpr size_t kKeepOpenRun = 64;
constexpr size_t kRecent = 8;
constexpr size_t kKeptOpen = 256;

// A step of the refinement that reads at least this many records reads them side by side (ReadEach).
constexpr size_t kReadSideBySide = 16;
// How often a helper of ReadEach looks again whether a pause is over.
constexpr std::chrono::milliseconds kHelperPausePoll{20};
// A helper thread's read buffer (kChunk bytes), in place of the scan thread's Chunk(0); null on other threads.
thread_local unsigned char* tHelperBuffer = nullptr;

// The first record noted with each key, in a table of at most kSlots slots: a key whose slot another holds
// takes it over, so a record is now and then not found again (which costs only a later read).
class TFirstWith
{
public:
    explicit TFirstWith(size_t Records) : FSize(std::bit_ceil(std::clamp<size_t>(2 * Records, 16, kSlots))) {}
    // The record first noted with Key; Index when that is this one.
    std::uint32_t Note(std::uint64_t Key, std::uint32_t Index)
    {
        if (FSlots.empty())
            FSlots.resize(FSize); // made at the first note: most runs come read by the head reader
        Slot& slot = FSlots[(Key ^ (Key >> 32)) & (FSlots.size() - 1)];
        if (slot.Index == 0 || slot.Key != Key)
            slot = {Key, Index + 1};
        return slot.Index - 1;
    }

private:
    static constexpr size_t kSlots = 4096;
    struct Slot
    {
        std::uint64_t Key = 0;
        std::uint32_t Index = 0; // one more than the record's index; 0: free
    };
    size_t FSize;
    std::vector<Slot> FSlots;
};

} // namespace

// The later records in no group that the index cannot tell from the leader, in table order.
void TScanThread::Candidates(std::uint32_t Leader, std::vector<std::uint32_t>& Out)
{
    Out.clear();
    const auto n = static_cast<std::uint32_t>(FRun.size());
    if (n < 3) {
        for (std::uint32_t i = Leader + 1; i < n; ++i)
            if (!FRun[i].Done)
                Out.push_back(i);
        return;
    }
    TRunRec& L = FRun[Leader];
    if (L.Gone)
        return;
    if (!L.HeadKnown) {
        // Not read for the index: read now, or it compares equal to nothing at its turn.
        WFile file;
        Quiet(file);
        if (!EnsureHead(L, file))
            return;
    }
    const std::uint64_t head = L.Node->Item->HeadCrc;
    const size_t at = L.Pos;
    if (FOutside.empty() && at < FByHead.size() && FByHead[at].Index == Leader && FByHead[at].Crc == head &&
        (at == 0 || FByHead[at - 1].Crc != head) && (at + 1 == FByHead.size() || FByHead[at + 1].Crc != head))
        return; // alone in its bucket, the most common case in a long run
    auto bucket = std::equal_range(FByHead.data(), FByHead.data() + FByHead.size(), THeadKey{head, 0},
                                   [](const THeadKey& a, const THeadKey& b) { return a.Crc < b.Crc; });
    const auto open = [&](std::uint32_t i) {
        const TRunRec& c = FRun[i];
        return i > Leader && !c.Done && !c.Outside && !c.Gone;
    };
    const auto indexed = [&](std::uint32_t i) { return open(i) && MaySame(L, FRun[i]); };
    const bool refined = bucket.first != bucket.second && FRun[bucket.first->Index].Refined;
    if (!refined && !L.Outside && L.Node->Item->Size > kBlock) {
        // Counted whether or not CRCs tell them from the leader: a bucket left unrefined is searched whole at
        // every leader's turn.
        size_t count = 0;
        for (auto* e = bucket.first; e != bucket.second && count < 2; ++e)
            count += open(e->Index);
        if (count >= 2)
            RefineBucket(bucket, Leader);
    }
    if (bucket.first != bucket.second && FRun[bucket.first->Index].Refined && !L.Outside) {
        const auto [first, last] = GroupOf(Leader);
        for (size_t k = first; k < last; ++k)
            if (indexed(FByHead[k].Index))
                Out.push_back(FByHead[k].Index);
    } else {
        for (auto* e = bucket.first; e != bucket.second; ++e)
            if (indexed(e->Index))
                Out.push_back(e->Index);
    }
    for (const std::uint32_t i : FOutside)
        if (i > Leader && !FRun[i].Done && MaySame(L, FRun[i]))
            Out.push_back(i);
    std::sort(Out.begin(), Out.end());
}

// Reads the first block of every record of the run and sorts the records by its CRC. Files with a common
// header come in stretches: a record whose first block the record before shares has its first 4 KiB (and the
// last block of a large file) read on while the file is open, for the refinement of its bucket, and once two
// in a row shared one, the next is read that far at once. A record that shares all of that with an earlier
// one is read on to 8 KiB, and if it still shares them to the first kChunk bytes (small files whole), and so
// is the first record that had them: the refinement would read both that far.
// Most files are never opened again: in a long run each is closed soon after its read (the last kRecent stay
// open, so that a neighbour's twin is read on without a second open), except a bounded number that the
// index found equal to an earlier one as far as it read them, which their comparison reads again; in a short
// run only those whose first block no other record shares are closed, after the sort, and the rest stay open
// for their comparisons.
// Most records come from the head reader (TakeHead) read as far as all of this goes, and need no read here.
// What one pass of IndexHeads keeps track of.
struct TScanThread::TIndexPass
{
    explicit TIndexPass(const std::vector<TRunRec>& Run)
        : Keep(Run.size() <= kKeepOpenRun),
          Size(Run.front().Node->Item->Size), Depth{std::min(Size, kFront), std::min(Size, 2 * kFront),
                                                    std::min(Size, kChunk)},
          FirstWith{TFirstWith(Run.size()), TFirstWith(Run.size()), TFirstWith(Run.size())}
    {
        Quiet(File);
    }
    WFile File;
    const bool Keep; // a short run: files stay open for their comparisons
    const std::int64_t Size;
    // The depths a record is read to when an earlier one shares its bytes so far (the last: kept open), and the
    // first record with each key at each depth.
    const std::int64_t Depth[3];
    TFirstWith FirstWith[3];
    size_t KeptCount = 0;          // long runs: records left open for their comparisons (at most kKeptOpen)
    std::uint32_t Recent[kRecent]; // long runs: the last records read, still open
    size_t RecentCount = 0;
};

void TScanThread::IndexHeads()
{
    TIndexPass pass(FRun);
    FByHead.reserve(FRun.size());
    for (std::uint32_t i = 0; i < FRun.size(); ++i) {
        CheckPause();
        TRunRec& rec = FRun[i];
        TakeHead(rec);
        if (!ReadForIndex(pass, i)) {
            rec.Outside = true;
            FOutside.push_back(i);
            CloseKept(rec.Node->Item);
            continue;
        }
        FByHead.push_back(THeadKey{rec.Node->Item->HeadCrc, i});
        if (pass.Keep)
            continue;
        std::uint32_t& slot = pass.Recent[pass.RecentCount++ % kRecent];
        if (pass.RecentCount > kRecent && !FRun[slot].Kept)
            CloseKept(FRun[slot].Node->Item);
        slot = i;
    }
    for (size_t k = 0; k < std::min(pass.RecentCount, kRecent); ++k)
        if (!FRun[pass.Recent[k]].Kept)
            CloseKept(FRun[pass.Recent[k]].Node->Item);
    std::sort(FByHead.begin(), FByHead.end(),
              [](const THeadKey& a, const THeadKey& b) { return a.Crc != b.Crc ? a.Crc < b.Crc : a.Index < b.Index; });
    for (size_t k = 0; k < FByHead.size(); ++k) {
        FRun[FByHead[k].Index].Pos = static_cast<std::uint32_t>(k);
        const bool shared = (k > 0 && FByHead[k - 1].Crc == FByHead[k].Crc) ||
                            (k + 1 < FByHead.size() && FByHead[k + 1].Crc == FByHead[k].Crc);
        if (pass.Keep && !shared)
            CloseKept(FRun[FByHead[k].Index].Node->Item);
    }
}

// Reads record I as far as the index wants it: its first block, on to its first 4 KiB (and last block) when
// the record before shares the first block, and down the depths while an earlier record shares the bytes so
// far. False when a read of I failed.
bool TScanThread::ReadForIndex(TIndexPass& Pass, std::uint32_t I)
{
    TRunRec& rec = FRun[I];
    // Read as far as the depths go by the head reader: nothing to read here, and it is not noted (a later record
    // that shares its bytes is read on by the refinement instead).
    if (ReadToEveryDepth(rec))
        return true;
    const size_t known = FByHead.size();
    const bool streak = known >= 2 && FByHead[known - 1].Crc == FByHead[known - 2].Crc;
    if (!EnsureHead(rec, Pass.File, streak ? Pass.Depth[0] : kBlock))
        return false;
    if (known >= 1 && FByHead[known - 1].Crc == rec.Node->Item->HeadCrc &&
        !(ExtendPrefix(rec, Pass.File, Pass.Depth[0]) && (Pass.Size < kTailCheck || EnsureTail(rec, Pass.File))))
        return false;
    // Both this record and the earlier one are read to the next depth (the earlier one opened again if closed,
    // once per depth: no later record finds it short), and at the last both are kept open. A failed read of the
    // earlier one is met again, and dealt with, by the refinement.
    TRunRec* reopened[2] = {}; // closed again after this record
    bool read = true;
    for (int k = 0; read && k < 3 && rec.PrefixLen >= Pass.Depth[k]; ++k) {
        if (k < 2 && Pass.Depth[k + 1] == Pass.Depth[k])
            continue;
        const std::uint32_t f = Pass.FirstWith[k].Note(DepthKey(rec, k), I);
        if (f == I)
            break;
        TRunRec& first = FRun[f];
        if (k == 2) {
            KeepOpen(Pass, rec);
            KeepOpen(Pass, first);
            break;
        }
        if (first.PrefixLen < Pass.Depth[k + 1]) {
            if (first.Node->Item->Handle == INVALID_HANDLE_VALUE)
                reopened[k] = &first;
            if (ExtendPrefix(first, Pass.File, Pass.Depth[k + 1]))
                Pass.FirstWith[k + 1].Note(DepthKey(first, k + 1), f);
        }
        read = ExtendPrefix(rec, Pass.File, Pass.Depth[k + 1]);
    }
    for (TRunRec* r : reopened)
        if (r && !r->Kept)
            CloseKept(r->Node->Item);
    return read;
}

// Long runs: leaves an open record open for its comparison, while fewer than kKeptOpen are.
void TScanThread::KeepOpen(TIndexPass& Pass, TRunRec& Rec)
{
    if (!Pass.Keep && !Rec.Kept && Pass.KeptCount < kKeptOpen && Rec.Node->Item->Handle != INVALID_HANDLE_VALUE) {
        Rec.Kept = true;
        ++Pass.KeptCount;
    }
}

// Sorts Range of the bucket by Key, then runs Step on the usable records (the leader, and those in no group
// and inside the index) of each stretch of equal keys that holds two or more of them (ReadEach). SortRefined puts
// the range in the order GroupOf needs once the splits are done.
template <class Key, class Step>
void TScanThread::SplitBy(THeadKey* From, THeadKey* To, std::uint32_t Leader, Key KeyOf, Step Read)
{
    WFile file;
    Quiet(file);
    const auto usable = [this, Leader](std::uint32_t i) {
        const TRunRec& rec = FRun[i];
        return (i == Leader || !rec.Done) && !rec.Outside && !rec.Gone;
    };
    std::sort(From, To, [&](const THeadKey& a, const THeadKey& b) {
        const auto ka = KeyOf(FRun[a.Index]);
        const auto kb = KeyOf(FRun[b.Index]);
        return ka != kb ? ka < kb : a.Index < b.Index;
    });
    std::vector<std::uint32_t> records;
    for (THeadKey* first = From; first != To;) {
        THeadKey* last = first;
        records.clear();
        for (; last != To && KeyOf(FRun[last->Index]) == KeyOf(FRun[first->Index]); ++last)
            if (usable(last->Index))
                records.push_back(last->Index);
        if (records.size() >= 2)
            ReadEach(records, Read, file);
        first = last;
    }
}

// Runs Read on each of Records; each file the step opened is closed again after its read, and a record whose read
// fails leaves the index (and is closed). Many records are read side by side, by helper threads (at most
// HeadWorkers) beside the scan thread: a helper writes nothing to the error log and holds off while a pause is asked
// for (PausePoint), and a record it could not read is read again by the scan thread, which reports the failure as
// usual.
template <class Step> void TScanThread::ReadEach(const std::vector<std::uint32_t>& Records, Step& Read, WFile& File)
{
    enum : char
    {
        kNotRead,
        kRead,
        kFailed
    };
    std::vector<char> state(Records.size(), kNotRead); // each written by the one thread that read the record
    std::vector<char> wasOpen(Records.size());
    for (size_t k = 0; k < Records.size(); ++k)
        wasOpen[k] = FRun[Records[k]].Node->Item->Handle != INVALID_HANDLE_VALUE; // kept by the index
    const auto readOne = [&](size_t k, WFile& With) {
        TRunRec& rec = FRun[Records[k]];
        const bool read = Read(rec, With);
        if (read && !wasOpen[k])
            CloseKept(rec.Node->Item);
        return read;
    };
    std::atomic<size_t> next{0};
    const size_t helpers = Records.size() >= kReadSideBySide ? std::min<size_t>(HeadWorkers, Records.size() / 4) : 0;
    // The helpers' file objects are made here: one made on another thread would delete the error log.
    std::vector<std::unique_ptr<WFile>> files;
    std::vector<std::thread> threads;
    for (size_t h = 0; h < helpers; ++h) {
        files.push_back(std::make_unique<WFile>());
        WFile* with = files.back().get();
        Quiet(*with);
        with->ErrorHandler.LogErrors = false;
        try {
            threads.emplace_back([&, with] {
                const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
                tHelperBuffer = buffer.get();
                for (size_t k; !Terminated() && (k = next.fetch_add(1)) < Records.size();) {
                    PausePoint();
                    if (Terminated())
                        break;
                    if (readOne(k, *with))
                        state[k] = kRead;
                }
                tHelperBuffer = nullptr;
            });
        } catch (const std::system_error&) {
            break; // no thread to spare: the threads there are read the rest
        }
    }
    for (size_t k; (k = next.fetch_add(1)) < Records.size();) {
        CheckPause();
        state[k] = readOne(k, File) ? kRead : kFailed;
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t k = 0; k < Records.size(); ++k) {
        if (state[k] == kNotRead) {
            CheckPause();
            state[k] = readOne(k, File) ? kRead : kFailed;
        }
        if (state[k] == kFailed) {
            TRunRec& rec = FRun[Records[k]];
            rec.Outside = true;
            FOutside.push_back(Records[k]);
            CloseKept(rec.Node->Item);
        }
    }
}

// Puts each group of records sharing what the index knows of them together (GroupOf), after the splits.
void TScanThread::SortRefined(THeadKey* From, THeadKey* To)
{
    std::sort(From, To, [this](const THeadKey& a, const THeadKey& b) {
        const auto ka = RefinedKey(FRun[a.Index]);
        const auto kb = RefinedKey(FRun[b.Index]);
        return ka != kb ? ka < kb : a.Index < b.Index;
    });
    for (THeadKey* e = From; e != To; ++e)
        FRun[e->Index].Pos = static_cast<std::uint32_t>(e - FByHead.data());
}

// Tells the bucket's records apart by more of their bytes, each step only among the records the steps
// before could not tell apart: the last block (large files), then the first 4 KiB, 8 KiB and kChunk bytes
// (small files whole), mostly read by the index already. Further bytes are read only once a
// comparison met a difference past those (SplitDeeper).
void TScanThread::RefineBucket(std::pair<THeadKey*, THeadKey*> Bucket, std::uint32_t Leader)
{
    for (auto* e = Bucket.first; e != Bucket.second; ++e)
        FRun[e->Index].Refined = true;
    const std::int64_t size = FRun[Leader].Node->Item->Size;
    // Records the head reader read are known to every depth here: then the steps would read nothing, and the
    // last sort alone puts the bucket in order.
    const bool known = std::all_of(Bucket.first, Bucket.second, [&](const THeadKey& e) {
        const TRunRec& r = FRun[e.Index];
        const bool usable = (e.Index == Leader || !r.Done) && !r.Outside && !r.Gone;
        return !usable || ReadToEveryDepth(r);
    });
    if (known) {
        SortRefined(Bucket.first, Bucket.second);
        return;
    }
    if (size >= kTailCheck)
        SplitBy(
            Bucket.first, Bucket.second, Leader, [](const TRunRec&) { return 0; },
            [this](TRunRec& r, WFile& f) { return EnsureTail(r, f); });
    SplitBy(
        Bucket.first, Bucket.second, Leader, [](const TRunRec& r) { return r.TailCrc; },
        [this, size](TRunRec& r, WFile& f) { return ExtendPrefix(r, f, std::min(size, kFront)); });
    SplitBy(
        Bucket.first, Bucket.second, Leader, [](const TRunRec& r) { return std::pair(r.TailCrc, r.FrontCrc); },
        [this, size](TRunRec& r, WFile& f) { return ExtendPrefix(r, f, std::min(size, 2 * kFront)); });
    SplitBy(
        Bucket.first, Bucket.second, Leader,
        [](const TRunRec& r) { return std::tuple(r.TailCrc, r.FrontCrc, r.MidCrc); },
        [this, size](TRunRec& r, WFile& f) { return ExtendPrefix(r, f, std::min(size, kChunk)); });
    SortRefined(Bucket.first, Bucket.second);
}

// The stretch [first, last) of the head index that holds the leader's group in a refined bucket: the records
// that share its last-block CRC and its first bytes. Each refinement sorts only the group it splits, so a
// group stands together, though the bucket as a whole is not sorted by those keys. Empty for a leader this run's
// index does not hold (a run of two has none; a record whose read failed is left out; entries past the index's
// size are an earlier run's).
std::pair<size_t, size_t> TScanThread::GroupOf(std::uint32_t Leader) const
{
    const size_t at = FRun[Leader].Pos;
    if (FRun[Leader].Outside || at >= FByHead.size() || FByHead[at].Index != Leader)
        return {0, 0};
    const auto want = RefinedKey(FRun[Leader]);
    const std::uint64_t head = FRun[Leader].Node->Item->HeadCrc;
    const auto same = [&](size_t k) { return FByHead[k].Crc == head && RefinedKey(FRun[FByHead[k].Index]) == want; };
    size_t first = at;
    size_t last = first + 1;
    while (first > 0 && same(first - 1))
        --first;
    while (last < FByHead.size() && same(last))
        ++last;
    return {first, last};
}

// A comparison of the leader met a difference at FDiffAt, past the bytes its refined bucket knows: the
// records that share what is known with the leader are read on, at least past that difference and twice
// as far as before, so that the leaders after it meet each such difference in the index instead. Each
// file is read on from where it stopped, so all the steps together read it once.
void TScanThread::SplitDeeper(std::uint32_t Leader)
{
    const TRunRec& L = FRun[Leader];
    const std::int64_t size = L.Node->Item->Size;
    const std::int64_t target = std::min(size, std::max(2 * L.PrefixLen, (FDiffAt / kChunk + 1) * kChunk));
    const auto [first, last] = GroupOf(Leader);
    SplitBy(
        FByHead.data() + first, FByHead.data() + last, Leader, [this](const TRunRec& r) { return RefinedKey(r); },
        [this, target](TRunRec& r, WFile& f) { return ExtendPrefix(r, f, target); });
    SortRefined(FByHead.data() + first, FByHead.data() + last);
}

// True when CRCs that both records know cover byte At and agree.
bool TScanThread::CrcsAgreeAt(const TRunRec& A, const TRunRec& B, std::int64_t At) const
{
    const std::int64_t size = A.Node->Item->Size;
    if (At < std::min(size, kBlock))
        return A.HeadKnown && B.HeadKnown && A.Node->Item->HeadCrc == B.Node->Item->HeadCrc;
    if (At < A.PrefixLen && A.PrefixLen == B.PrefixLen && A.PrefixCrc == B.PrefixCrc)
        return true;
    return At >= size - kBlock && A.TailKnown && B.TailKnown && A.TailCrc == B.TailCrc;
}

// CRC-64 is linear: anyone can make many different files that share every CRC the index keeps, and each leader
// would then be compared with all of them. Once a comparison shows such a pair, the records of the leader's group
// are told apart by a keyed digest of the same bytes instead, which no file can be made to match.
void TScanThread::SplitKeyed(std::uint32_t Leader)
{
    TRunRec& L = FRun[Leader];
    if (FByHead.empty())
        return; // no index (a run of two: its one comparison is made)
    if (const TKeyed* keyed = KeyedOf(L); keyed && (keyed->TailTaken || !L.TailKnown))
        return; // told apart by the keyed digests already
    if (!L.Refined) {
        // Only a bucket of files no longer than a block is compared unrefined: its records are known whole.
        if (L.Node->Item->Size > kBlock)
            return;
        auto bucket =
            std::equal_range(FByHead.data(), FByHead.data() + FByHead.size(), THeadKey{L.Node->Item->HeadCrc, 0},
                             [](const THeadKey& a, const THeadKey& b) { return a.Crc < b.Crc; });
        for (auto* e = bucket.first; e != bucket.second; ++e)
            FRun[e->Index].Refined = true;
        SortRefined(bucket.first, bucket.second);
    }
    const auto [first, last] = GroupOf(Leader);
    SplitBy(
        FByHead.data() + first, FByHead.data() + last, Leader, [this](const TRunRec& r) { return RefinedKey(r); },
        [this](TRunRec& r, WFile& f) { return ReadKeyed(r, f); });
    SortRefined(FByHead.data() + first, FByHead.data() + last);
}

// Takes the keyed digests of the record: of its first PrefixLen bytes (read again once; from then on its first bytes
// are hashed as they are read) and, where the index read it, of its last block.
bool TScanThread::ReadKeyed(TRunRec& Rec, WFile& File)
{
    AFTItem* item = Rec.Node->Item;
    const auto at = static_cast<std::uint32_t>(&Rec - FRun.data());
    std::unique_lock lock(FKeyedLock); // helpers of ReadEach take digests side by side
    const auto found = FKeyed.find(at);
    TKeyed* keyed = found == FKeyed.end() ? nullptr : &found->second;
    lock.unlock();
    if (!keyed) {
        if (!OpenKept(item, File))
            return false;
        TKeyed fresh;
        if (!ReadRange(item, File, 0, Rec.PrefixLen, [&fresh](const unsigned char* Data, std::int64_t Len) {
                fresh.Hash.Update(Data, static_cast<std::size_t>(Len));
            }))
            return false;
        fresh.Len = Rec.PrefixLen;
        fresh.Digest = fresh.Hash.Digest();
        lock.lock();
        keyed = &FKeyed.emplace(at, std::move(fresh)).first->second;
        lock.unlock();
    }
    if (Rec.TailKnown && !keyed->TailTaken) {
        if (!OpenKept(item, File))
            return false;
        platform::KeyedHash tail;
        if (!ReadRange(item, File, item->Size - kBlock, item->Size,
                       [&tail](const unsigned char* Data, std::int64_t Len) {
                           tail.Update(Data, static_cast<std::size_t>(Len));
                       }))
            return false;
        keyed->TailDigest = tail.Digest();
        keyed->TailTaken = true;
    }
    return true;
}

// Whether the record's first bytes (and last block, for a large file) are known as far as the index and the
// refinement read them.
bool TScanThread::ReadToEveryDepth(const TRunRec& Rec)
{
    const std::int64_t size = Rec.Node->Item->Size;
    return Rec.PrefixLen >= std::min(size, kChunk) && (size < kTailCheck || Rec.TailKnown);
}

// Takes into the record what the head reader read of its file, if anything.
void TScanThread::TakeHead(TRunRec& Rec)
{
    const THeadReader::THead head = FHeads ? FHeads->Take(Rec.Node->Item) : THeadReader::THead{};
    if (!head.Read)
        return;
    Rec.Node->Item->HeadCrc = head.HeadCrc;
    Rec.HeadKnown = true;
    Rec.PrefixLen = head.Len;
    Rec.PrefixCrc = head.PrefixCrc;
    Rec.FrontCrc = head.FrontCrc;
    Rec.MidCrc = head.MidCrc;
    Rec.TailKnown = head.TailKnown;
    Rec.TailCrc = head.TailCrc;
}

// Reads the first block, and with it the first Front bytes (at most kChunk) when asked to (one read).
bool TScanThread::EnsureHead(TRunRec& Rec, WFile& File, std::int64_t Front)
{
    if (Rec.HeadKnown)
        return true;
    AFTItem* item = Rec.Node->Item;
    if (!OpenKept(item, File))
        return false;
    unsigned char* buf = Chunk(0);
    const auto head = static_cast<std::uint32_t>(std::min(item->Size, kBlock));
    const auto front = static_cast<std::uint32_t>(std::clamp(Front, std::int64_t(head), item->Size));
    File.SeekB(0);
    if (File.Read(buf, front) != front)
        return false;
    item->HeadCrc = Crc64Update(buf, static_cast<std::int32_t>(head), 0);
    Rec.HeadKnown = true;
    Rec.PrefixCrc = item->HeadCrc;
    Rec.PrefixLen = head;
    AddPrefix(Rec, buf + head, front - head);
    return true;
}

bool TScanThread::EnsureTail(TRunRec& Rec, WFile& File)
{
    if (Rec.TailKnown)
        return true;
    AFTItem* item = Rec.Node->Item;
    if (!OpenKept(item, File))
        return false;
    const std::int64_t at = item->Size - kBlock;
    unsigned char* buf = tHelperBuffer ? tHelperBuffer : FBufC;
    if (platform::SeekFile(item->Handle, at, platform::SeekOrigin::Begin) != at || File.Read(buf, kBlock) != kBlock)
        return false;
    Rec.TailCrc = Crc64Update(buf, kBlock, 0);
    Rec.TailKnown = true;
    return true;
}

// Extends the CRC of the file's first bytes to its first Target bytes, reading on from where it stopped,
// in large blocks; a pause takes hold within every megabyte.
bool TScanThread::ExtendPrefix(TRunRec& Rec, WFile& File, std::int64_t Target)
{
    if (Rec.PrefixLen >= Target)
        return true;
    PausePoint();
    AFTItem* item = Rec.Node->Item;
    if (!OpenKept(item, File))
        return false;
    return ReadRange(item, File, Rec.PrefixLen, Target,
                     [this, &Rec](const unsigned char* Data, std::int64_t Len) { AddPrefix(Rec, Data, Len); });
}

// Reads bytes [From, To) of the open file in large blocks, handing each to Take; a pause takes hold within every
// megabyte. False when a read fails.
template <class Taker>
bool TScanThread::ReadRange(AFTItem* Item, WFile& File, std::int64_t From, std::int64_t To, Taker Take)
{
    unsigned char* buf = tHelperBuffer ? tHelperBuffer : Chunk(0);
    if (platform::SeekFile(Item->Handle, From, platform::SeekOrigin::Begin) != From)
        return false;
    for (std::int64_t at = From, sincePause = 0; at < To;) {
        const auto want = static_cast<std::uint32_t>(std::min(kChunk, To - at));
        if (File.Read(buf, want) != want)
            return false;
        Take(buf, want);
        at += want;
        if ((sincePause += want) >= kPauseEvery) {
            PausePoint();
            sincePause = 0;
        }
    }
    return true;
}

// A safe point of the reads of the index: the scan thread's CheckPause; a helper of ReadEach waits while a pause is
// asked for (the pause handshake is the scan thread's).
void TScanThread::PausePoint()
{
    if (!tHelperBuffer) {
        CheckPause();
        return;
    }
    while (PauseRequested() && !Terminated())
        std::this_thread::sleep_for(kHelperPausePoll);
}

// Runs the CRC of the record's first bytes on over Len bytes read right after them, noting FrontCrc and MidCrc
// on the way, and its keyed digest, where one was taken. (Helpers of ReadEach may run it side by side, on records of
// their own: no digest is taken meanwhile.)
void TScanThread::AddPrefix(TRunRec& Rec, const unsigned char* Data, std::int64_t Len)
{
    RunPrefixCrc(Rec.Node->Item->Size, Data, Len, Rec.PrefixLen, Rec.PrefixCrc, Rec.FrontCrc, Rec.MidCrc);
    if (FKeyed.empty())
        return;
    const auto found = FKeyed.find(static_cast<std::uint32_t>(&Rec - FRun.data()));
    if (found == FKeyed.end())
        return;
    TKeyed& keyed = found->second;
    keyed.Hash.Update(Data, static_cast<std::size_t>(Len));
    keyed.Len = Rec.PrefixLen;
    keyed.Digest = keyed.Hash.Digest();
}

// A key of what the index knows of a record read to the K-th depth of IndexHeads (a collision only costs a
// read).
std::uint64_t TScanThread::DepthKey(const TRunRec& Rec, int K)
{
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15u;
    const std::uint64_t crc = K == 0 ? Rec.FrontCrc : K == 1 ? Rec.MidCrc : Rec.PrefixCrc;
    return ((((Rec.Node->Item->HeadCrc * kMix) ^ Rec.TailCrc) * kMix ^ crc) * kMix) ^ static_cast<std::uint64_t>(K);
}

// False when CRCs that both records know tell them apart, or either is no longer the file the walk listed.
bool TScanThread::MaySame(const TRunRec& A, const TRunRec& B) const
{
    if (A.Gone || B.Gone)
        return false;
    if (A.HeadKnown && B.HeadKnown && A.Node->Item->HeadCrc != B.Node->Item->HeadCrc)
        return false;
    if (A.TailKnown && B.TailKnown && A.TailCrc != B.TailCrc)
        return false;
    const std::int64_t front = std::min(A.Node->Item->Size, kFront);
    if (A.PrefixLen >= front && B.PrefixLen >= front && A.FrontCrc != B.FrontCrc)
        return false;
    const std::int64_t mid = std::min(A.Node->Item->Size, 2 * kFront);
    if (A.PrefixLen >= mid && B.PrefixLen >= mid && A.MidCrc != B.MidCrc)
        return false;
    if (A.PrefixLen != 0 && A.PrefixLen == B.PrefixLen && A.PrefixCrc != B.PrefixCrc)
        return false;
    const TKeyed* a = KeyedOf(A);
    const TKeyed* b = KeyedOf(B);
    if (!a || !b)
        return true;
    return !(a->Len == b->Len && a->Digest != b->Digest) &&
           !(a->TailTaken && b->TailTaken && a->TailDigest != b->TailDigest);
}
