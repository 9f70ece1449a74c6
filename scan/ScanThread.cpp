#include "scan/ScanThread.h"

#include "foundation/Crc64.h"
#include "foundation/Helpers.h"
#include "foundation/WFile.h"
#include "platform/CodePage.h"
#include "platform/FileHandle.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr std::int64_t kBlock = 512;

__extension__ typedef __int128 Wide; // holds 100 times any 64-bit size

// The stage texts; ShowStage compares them exactly.
constexpr char16_t kStageLoading[] = u"Loading file structure";
constexpr char16_t kStageFiltering[] = u"Primary file filtering";
constexpr char16_t kStageComparing[] = u"Comparing files";

// Runs longer than this get an index of their records by head CRC, so a leader visits only the candidates
// that its cached CRCs cannot reject.
constexpr size_t kIndexedRun = 16;

// Files at least this large have their last block compared right after the first one.
constexpr std::int64_t kTailCheck = 64 * 1024;

// A record of a long run in its index by head CRC; packed, as the index lives beside the whole table.
struct __attribute__((packed)) HeadKey
{
    std::uint64_t crc;
    std::uint32_t index;

    bool operator<(const HeadKey& other) const { return crc != other.crc ? crc < other.crc : index < other.index; }
};

void CloseKept(AFTItem* Item)
{
    if (Item->Handle != INVALID_HANDLE_VALUE) {
        platform::CloseFile(Item->Handle);
        Item->Handle = INVALID_HANDLE_VALUE;
    }
}

} // namespace

TScanThread::TScanThread(bool CreateSuspended, TScanHost* ScanHost)
    : DocumentExts(u"|doc|docx|pdf|txt|rtf|htm|html|mht|chm|xls|ppt|pptx|xlsx|"), ImageExts(PictureExtensions),
      SoundExts(u"|mp3|ogg|wma|flac|aac|mmf|amr|m4a|m4r|wav|mid|midi|"),
      VideoExts(u"|mp4|avi|3gp|rmvb|wmv|mkv|mpg|mov|vob|flv|swf|"), ProgramExts(u"|exe|dll|sys|ocx|com|"),
      Host(ScanHost)
{
    FCategories = ExtensionLookup({{DocumentExts.Buffer, fcDocuments},
                                   {ImageExts.Buffer, fcImages},
                                   {SoundExts.Buffer, fcSounds},
                                   {VideoExts.Buffer, fcVideo},
                                   {ProgramExts.Buffer, fcPrograms}},
                                  fcOther);
    if (!CreateSuspended)
        Resume();
}

TScanThread::~TScanThread()
{
    // Nothing frees a running scan in the program; a test that does gets the body stopped first.
    if (Started() && !Finished()) {
        Terminate();
        Resume();
        WaitFor();
    }
    Files.Clear();
}

// ---------------------------------------------------------------------------------------------------------
// Folder walk

bool TScanThread::LoadFolder(WStr FolderPath)
{
    std::string native = ToNativePath(FolderPath).toStdString();
    std::u16string wide(FolderPath.Buffer ? FolderPath.Buffer : u"",
                        static_cast<size_t>(std::max(0, FolderPath.Length())));
    // Source folders end in the separator; one that does not still gets paths of the form folder/name.
    if (native.empty() || native.back() != '/') {
        native.push_back('/');
        wide.push_back(platform::PathSeparator);
    }
    TFileFind listing;
    if (!listing.FindFirst(native.c_str(), FProbe) || !FFolders.Insert(listing.Device(), listing.Inode()))
        return true;
    return WalkFolder(listing, native, wide);
}

bool TScanThread::WalkFolder(TFileFind& Listing, std::string& NativePath, std::u16string& WidePath)
{
    const size_t nativeLength = NativePath.size();
    const size_t wideLength = WidePath.size();
    TFindData entry;
    while (Listing.FindNext(entry)) {
        CheckPause();
        // "." and ".." never come out of the listing.
        if (entry.dwFileAttributes & faDirectory) {
            TFileFind sub;
            // A folder met before in this scan (a bind mount of one already walked, or of one above) adds
            // nothing: its files are listed once already, or the walk would loop.
            if (!sub.FindSub(Listing, entry, FProbe) || !FFolders.Insert(sub.Device(), sub.Inode()))
                continue;
            NativePath.append(entry.cFileName).push_back('/');
            WidePath.append(platform::PathFromNative(entry.cFileName.data(), entry.cFileName.size()))
                .push_back(platform::PathSeparator);
            const bool walked = WalkFolder(sub, NativePath, WidePath);
            NativePath.resize(nativeLength);
            WidePath.resize(wideLength);
            if (!walked)
                return false;
            continue;
        }
        std::int32_t category = 0;
        std::int64_t size = 0;
        if (!FilterFile(entry, category, size))
            continue;
        // One file, one record: a file with several names (hard links), or one seen through a mount of its
        // own, is listed under the first name met only.
        if ((entry.Links > 1 || entry.Device != Listing.Device()) && !FLinkedFiles.Insert(entry.Device, entry.Inode))
            continue;
        WidePath.append(platform::PathFromNative(entry.cFileName.data(), entry.cFileName.size()));
        auto* item = new AFTItem(WStr(WidePath.c_str()), size, static_cast<std::uint32_t>(category));
        item->Identity = {entry.Device, entry.Inode, entry.nFileSize, entry.ModifiedNs, entry.ChangedNs};
        WidePath.resize(wideLength);
        TotalSize += size;
        Files.Append(item);
        if (Terminated())
            return false;
    }
    return true;
}

bool TScanThread::FilterFile(const TFindData& Entry, std::int32_t& Category, std::int64_t& Size)
{
    Size = Entry.nFileSize;
    const std::uint32_t attrs = Entry.dwFileAttributes;
    if ((attrs & faHidden) && !IncludeHidden)
        return false;
    if ((attrs & faSystem) && !IncludeSystem)
        return false;
    if ((attrs & faTemporary) && !IncludeTemporary)
        return false;
    if (MaxSize != 0 && Size > MaxSize)
        return false;
    if (MinSize != 0 && Size < MinSize)
        return false;
    Category = FCategories.FindNative(Entry.cFileName);
    if (Category == fcPrograms)
        ++ProgramFiles;
    return CategoryMask == 0 || (CategoryMask & Category) != 0;
}

std::int32_t TScanThread::GetFileCategory(WStr Name)
{
    return FCategories.Find(
        std::u16string_view(Name.Buffer ? Name.Buffer : u"", static_cast<size_t>(std::max(0, Name.Length()))));
}

// ---------------------------------------------------------------------------------------------------------
// Comparison

void TScanThread::Place(const AFTItem* Item)
{
    ProcessedSize += Item->Size;
    // floor(100 * ProcessedSize / TotalSize), exactly, for every 64-bit size.
    const auto percent =
        static_cast<std::int32_t>(static_cast<Wide>(ProcessedSize) * 100 / std::max<std::int64_t>(TotalSize, 1));
    Progress.store(std::min(percent, 100), std::memory_order_relaxed);
    FilesProcessed.fetch_add(1, std::memory_order_relaxed);
}

bool TScanThread::CompareFiles()
{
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
    while (next)
        next = CompareRun(next, group);
    Progress.store(100, std::memory_order_relaxed);
    return true;
}

// Works through one size run, from its first node, as leader after leader: each leader is compared with the
// later records of its size that are in no group yet, in table order; a match joins the leader's group and
// moves directly behind it, after which the walk starts again behind the leader (earlier candidates that did
// not match are compared once more); a leader without a twin is removed. Returns the node after the run.
//
// The records of the run are held in an array in table order. Records in no group never change their order
// (only matches move, and only to the front of the run), so a candidate's index gives its place in the walk.
// In a long run, candidates are looked up by head CRC: a record whose head CRC is known and differs from the
// leader's is one CompareContents would reject from the cache without any file access, so skipping it
// changes nothing but the time spent.
ABListNode<AFTItem>* TScanThread::CompareRun(ABListNode<AFTItem>* First, std::int32_t& Group)
{
    const std::int64_t size = First->Item->Size;
    // The arrays below live beside the whole table at the scan's peak: they are sized exactly.
    size_t n = 0;
    ABListNode<AFTItem>* after = First;
    while (after && after->Item->Size == size) {
        ++n;
        after = after->Next;
    }
    std::vector<ABListNode<AFTItem>*> run;
    run.reserve(n);
    for (ABListNode<AFTItem>* node = First; node != after; node = node->Next)
        run.push_back(node);
    std::vector<unsigned char> done(n, 0);
    FKeepFileCrcs = n >= 3;
    FLateRun = false;
    FTailCrcs.clear();
    const bool large = n > kIndexedRun;

    // (head CRC, index) of the records after the first leader, sorted; records whose head is not known.
    std::vector<HeadKey> byHead;
    std::vector<std::uint32_t> unknownHead;
    bool indexed = false;
    std::vector<std::uint32_t> order;

    size_t leader = 0;
    while (leader < n) {
        ABListNode<AFTItem>* L = run[leader];
        AFTItem* r = L->Item;
        Files.Current = L;
        bool matched = false;
        r->Group = static_cast<std::uint32_t>(Group);
        Place(r);
        done[leader] = 1;

        // Compares candidate i with the leader; a match joins the group and moves behind the leader.
        auto tryCandidate = [&](std::uint32_t i) {
            CheckPause();
            AFTItem* c = run[i]->Item;
            if (!CompareContents(c, r)) {
                // In a long run, a file whose cached CRCs tell it from this leader is needed again only by a
                // leader that shares them: it gives its descriptor back meanwhile and is opened again then.
                if (large && KnownDifferent(c, r))
                    CloseKept(c);
                return false;
            }
            c->Group = r->Group;
            Place(c);
            matched = true;
            done[i] = 1;
            Files.MoveAfter(run[i], L);
            return true;
        };
        // After a match the walk starts again from behind the leader.
        if (indexed && r->HeadCrc != 0) {
            order.clear();
            auto a =
                std::upper_bound(byHead.begin(), byHead.end(), HeadKey{r->HeadCrc, static_cast<std::uint32_t>(leader)});
            auto b = std::upper_bound(unknownHead.begin(), unknownHead.end(), static_cast<std::uint32_t>(leader));
            for (; a != byHead.end() && a->crc == r->HeadCrc; ++a) {
                for (; b != unknownHead.end() && *b < a->index; ++b)
                    order.push_back(*b);
                order.push_back(a->index);
            }
            order.insert(order.end(), b, unknownHead.end());
            for (size_t k = 0; k < order.size(); ++k)
                if (!done[order[k]] && tryCandidate(order[k]))
                    k = static_cast<size_t>(-1);
        } else {
            for (size_t i = leader + 1; i < n; ++i)
                if (!done[i] && tryCandidate(static_cast<std::uint32_t>(i)))
                    i = leader;
        }

        size_t nextLeader = leader + 1;
        while (nextLeader < n && done[nextLeader])
            ++nextLeader;
        if (nextLeader >= n)
            CloseSameSizeHandles(L);
        if (matched) {
            ++Group;
        } else {
            CloseKept(r);
            if (FLeaderHeadOf == r)
                FLeaderHeadOf = nullptr;
            Files.Remove(L);
            run[leader] = nullptr;
        }
        leader = nextLeader;

        // After the first leader every readable record of the run has its head CRC.
        if (!indexed && large && leader < n) {
            // A record is ever a candidate only of a leader with its head CRC, so records whose head CRC no
            // other record shares need no place in the index (as leaders they find no candidate in it
            // either way). A filter of two bits per slot (CRC seen once, seen again) picks the shared ones
            // and a few others whose slot is shared, without a table of every record beside the table.
            size_t known = 0;
            for (size_t i = leader; i < n; ++i)
                known += !done[i] && run[i]->Item->HeadCrc != 0;
            const int shift = 64 - std::bit_width(std::max<size_t>(known, 8) * 8 - 1);
            const auto slotOf = [shift](std::uint64_t crc) {
                return static_cast<size_t>((crc * 0x9E3779B97F4A7C15ull) >> shift);
            };
            std::vector<std::uint64_t> seenOnce((size_t{1} << (64 - shift)) / 64);
            std::vector<std::uint64_t> seenTwice(seenOnce.size());
            for (size_t i = leader; i < n; ++i) {
                const std::uint64_t head = done[i] ? 0 : run[i]->Item->HeadCrc;
                if (head == 0)
                    continue;
                const size_t slot = slotOf(head);
                const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
                if (seenOnce[slot / 64] & bit)
                    seenTwice[slot / 64] |= bit;
                seenOnce[slot / 64] |= bit;
            }
            const auto shared = [&](std::uint64_t crc) {
                const size_t slot = slotOf(crc);
                return (seenTwice[slot / 64] >> (slot % 64)) & 1;
            };
            size_t indexedCount = 0;
            for (size_t i = leader; i < n; ++i)
                indexedCount += !done[i] && run[i]->Item->HeadCrc != 0 && shared(run[i]->Item->HeadCrc);
            byHead.reserve(indexedCount);
            for (size_t i = leader; i < n; ++i) {
                if (done[i])
                    continue;
                const std::uint64_t head = run[i]->Item->HeadCrc;
                if (head == 0)
                    unknownHead.push_back(static_cast<std::uint32_t>(i));
                else if (shared(head))
                    byHead.push_back(HeadKey{head, static_cast<std::uint32_t>(i)});
            }
            std::sort(byHead.begin(), byHead.end());
            indexed = true;
        }
    }
    FKeepFileCrcs = false;
    FTailCrcs.clear();
    FLeaderHeadOf = nullptr;
    Files.Current = after;
    return after;
}

// True when the cached CRCs prove the two files different.
bool TScanThread::KnownDifferent(const AFTItem* A, const AFTItem* B) const
{
    if (A->HeadCrc != 0 && B->HeadCrc != 0 && A->HeadCrc != B->HeadCrc)
        return true;
    if (A->FileCrc != 0 && B->FileCrc != 0 && A->FileCrc != B->FileCrc)
        return true;
    auto tailA = FTailCrcs.find(A);
    auto tailB = FTailCrcs.find(B);
    return tailA != FTailCrcs.end() && tailB != FTailCrcs.end() && tailA->second != tailB->second;
}

bool TScanThread::CompareContents(AFTItem* Candidate, AFTItem* Leader)
{
    AFTItem* c = Candidate;
    AFTItem* r = Leader;
    // Quick rejection from the cached CRCs; a CRC of 0 is one not computed and decides nothing.
    if (c->HeadCrc != 0 && r->HeadCrc != 0) {
        if (c->HeadCrc != r->HeadCrc)
            return false;
        if (c->FileCrc != 0 && r->FileCrc != 0 && c->FileCrc != r->FileCrc)
            return false;
    }
    if (!FTailCrcs.empty()) {
        auto tailC = FTailCrcs.find(c);
        auto tailR = FTailCrcs.find(r);
        if (tailC != FTailCrcs.end() && tailR != FTailCrcs.end() && tailC->second != tailR->second)
            return false;
    }

    WFile fc;
    WFile fr;
    for (WFile* f : {&fc, &fr}) {
        f->ThrowErrors = false;
        f->ErrorHandler.ShowErrors = false;
        f->AccessMode = GENERIC_READ;
        f->ShareMode = FILE_SHARE_READ;
    }
    if (c->Handle == INVALID_HANDLE_VALUE) {
        fc.Open(c->Path.Buffer);
        c->Handle = fc.hFile;
    } else {
        fc.hFile = c->Handle;
    }
    if (r->Handle == INVALID_HANDLE_VALUE) {
        fr.Open(r->Path.Buffer);
        r->Handle = fr.hFile;
    } else {
        fr.hFile = r->Handle;
    }
    if (c->Handle == INVALID_HANDLE_VALUE || r->Handle == INVALID_HANDLE_VALUE)
        return false;
    const std::int64_t size = c->Size;
    const auto head = static_cast<std::uint32_t>(std::min(size, kBlock));
    // A leader meets one candidate after another: its first block, once read, is kept for its whole walk.
    const bool leaderHeadKept = FLeaderHeadOf == r;
    fc.SeekB(0);
    if (!leaderHeadKept) {
        FLeaderHeadOf = nullptr;
        fr.SeekB(0);
    }
    const std::uint32_t gotC = fc.Read(FBufC, head);
    const std::uint32_t gotR = leaderHeadKept ? head : fr.Read(FLeaderHead, head);
    if (gotC != head || gotR != head)
        return false;
    FLeaderHeadOf = r;
    if (c->HeadCrc == 0)
        c->HeadCrc = Crc64Update(FBufC, static_cast<std::int32_t>(head), 0);
    if (r->HeadCrc == 0)
        r->HeadCrc = Crc64Update(FLeaderHead, static_cast<std::int32_t>(head), 0);
    if (std::memcmp(FBufC, FLeaderHead, head) != 0)
        return false;
    if (size < kBlock)
        return true;
    if (leaderHeadKept)
        fr.SeekB(kBlock);

    // Large files that share their first block often differ only near the end (logs, images with a
    // trailer). Their last blocks are compared next, and the CRC of each last block is kept for the rest
    // of the run, so no later leader reads such a pair again.
    if (size >= kTailCheck) {
        const std::int64_t tailAt = size - kBlock;
        const bool seekC = platform::SeekFile(c->Handle, tailAt, platform::SeekOrigin::Begin) == tailAt;
        const bool seekR = platform::SeekFile(r->Handle, tailAt, platform::SeekOrigin::Begin) == tailAt;
        if (!seekC || !seekR || fc.Read(FBufC, kBlock) != kBlock || fr.Read(FBufR, kBlock) != kBlock)
            return false;
        FTailCrcs.try_emplace(c, Crc64Update(FBufC, kBlock, 0));
        FTailCrcs.try_emplace(r, Crc64Update(FBufR, kBlock, 0));
        if (std::memcmp(FBufC, FBufR, kBlock) != 0)
            return false;
        fc.SeekB(kBlock);
        fr.SeekB(kBlock);
    }

    // In a run where files were seen to differ late, a candidate whose whole-file CRC is unknown is read
    // alone first: a CRC unlike the leader's rejects it without reading the leader again, and the CRC is
    // kept, so no later leader reads it either. A true result still comes only from comparing bytes.
    if (FLateRun && r->FileCrc != 0 && c->FileCrc == 0) {
        std::uint64_t crc = c->HeadCrc;
        if (!ReadCrc(fc, head, size, crc))
            return false;
        if (crc != 0)
            c->FileCrc = crc;
        if (crc != r->FileCrc)
            return false;
        fc.SeekB(static_cast<std::int32_t>(head));
    }

    // Equal bytes give equal CRCs: a match needs only the candidate's running CRC, and none at all when the
    // leader's whole-file CRC is known from an earlier match.
    const bool needCrc = r->FileCrc == 0;
    std::uint64_t runC = c->HeadCrc;
    std::int64_t offset = kBlock;
    bool same = true;
    while (offset < size) {
        const auto len = static_cast<std::uint32_t>(std::min(size - offset, kBlock));
        const std::uint32_t readC = fc.Read(FBufC, len);
        const std::uint32_t readR = fr.Read(FBufR, len);
        if (readC != len || readR != len)
            return false;
        if (needCrc)
            runC = Crc64Update(FBufC, static_cast<std::int32_t>(len), runC);
        offset += len;
        if (std::memcmp(FBufC, FBufR, len) != 0) {
            same = false;
            break;
        }
        // A pause asked for during a long comparison takes hold every megabyte; nothing is locked here.
        if ((offset & 0xFFFFF) == 0)
            CheckPause();
    }
    if (!same) {
        // Files of one size that differ only late would be read nearly whole again at every later
        // comparison, which makes a run of them quadratic in reads. When the difference lies in the second
        // half, reading the rest costs no more than what was read already; the whole-file CRCs then reject
        // every later pair of them from the cache. They are the CRCs a match would store, so nothing that
        // stays in the table differs from what the block comparison alone would leave.
        if (FKeepFileCrcs && offset * 2 >= size) {
            FLateRun = true;
            if (c->FileCrc == 0) {
                std::uint64_t crc = runC; // covers the bytes before offset when needCrc
                bool whole = false;
                if (needCrc) {
                    whole = ReadCrc(fc, offset, size, crc);
                } else {
                    fc.SeekB(0);
                    crc = 0;
                    whole = ReadCrc(fc, 0, size, crc);
                }
                if (whole && crc != 0)
                    c->FileCrc = crc;
            }
            if (r->FileCrc == 0) {
                std::uint64_t crc = 0;
                fr.SeekB(0);
                if (ReadCrc(fr, 0, size, crc) && crc != 0)
                    r->FileCrc = crc;
            }
        }
        return false;
    }
    if (needCrc)
        r->FileCrc = runC;
    c->FileCrc = r->FileCrc;
    return true;
}

// Folds the bytes From..Size of the file into Crc, reading in large blocks through the file object (a failed
// read is logged as any other). False on a failed or short read.
bool TScanThread::ReadCrc(WFile& File, std::int64_t From, std::int64_t Size, std::uint64_t& Crc)
{
    constexpr std::int64_t kWhole = 64 * 1024;
    if (!FWholeBuf)
        FWholeBuf = std::make_unique_for_overwrite<unsigned char[]>(kWhole);
    while (From < Size) {
        const auto want = static_cast<std::uint32_t>(std::min(kWhole, Size - From));
        if (File.Read(FWholeBuf.get(), want) != want)
            return false;
        Crc = Crc64Update(FWholeBuf.get(), static_cast<std::int32_t>(want), Crc);
        From += want;
    }
    return true;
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

// ---------------------------------------------------------------------------------------------------------
// The thread

void TScanThread::Execute()
{
    TotalSize = 0;
    FFolders.Clear();
    FLinkedFiles.Clear();
    SetStage(kStageLoading);
    FolderIndex = 0;
    for (;;) {
        ProgramFiles = 0;
        Synchronize([this] { GetNextFolder(); });
        if (FolderIndex == -1)
            break;
        if (!LoadFolder(Folder)) {
            Files.Clear();
            return;
        }
        Synchronize([this] { ConfirmProgramFiles(); });
        if (!ContinueScan) {
            Files.Clear();
            Synchronize([this] {
                if (Host)
                    Host->GoToFinish();
            });
            return;
        }
        ++FolderIndex;
    }
    SetStage(kStageFiltering);
    Files.Sort(SizeGreater);
    SetStage(kStageComparing);
    CompareFiles();
    Synchronize([this] {
        if (Host)
            Host->ScanDone();
    });
}

void TScanThread::SetStage(WStr Text)
{
    Stage = Text;
    Synchronize([this] { ShowStage(); });
}

void TScanThread::ShowStage()
{
    if (!Host)
        return;
    if (Stage.Equals(WStr(kStageLoading))) {
        Host->SetProgressVisible(false);
        Host->SetCounterCaption(WStr(u"Files loaded:"));
    }
    if (Stage.Equals(WStr(kStageComparing))) {
        Host->SetProgressVisible(true);
        Host->SetCounterCaption(WStr(u"Files processed:"));
    }
    Host->SetStageCaption(Stage);
}

void TScanThread::GetNextFolder()
{
    if (Host && FolderIndex < Host->SourceCount())
        Folder = Host->SourceCaption(FolderIndex);
    else
        FolderIndex = -1;
}

void TScanThread::ConfirmProgramFiles()
{
    if (ProgramFiles == 0) {
        ContinueScan = true;
        return;
    }
    WStr text(u"Total program files found: %f\nLocation: %l");
    text.ReplaceAll(WStr(u"%f"), WStr(std::to_string(ProgramFiles).c_str()));
    text.ReplaceAll(WStr(u"%l"), Folder);
    ContinueScan = Host ? Host->ShowProgramFilesWarning(text) : true;
}
