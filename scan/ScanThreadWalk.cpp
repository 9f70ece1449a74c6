// Folder walk: lists the source folders into the file table, through the filter.
#include "scan/ScanThread.h"

#include "foundation/AErrorHandler.h"
#include "platform/CodePage.h"
#include "platform/SystemInfo.h"
#include "scan/HeadReader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>

namespace {

// The walk's hold on the folder record of the folder it lists: made with the first file accepted there, let go
// when the listing ends (the records keep it).
class FolderHold
{
public:
    FolderHold() = default;
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    ~FolderHold() { Drop(); }

    // The folder record for one more name of NameSize bytes. Name offsets are 32-bit: a folder whose names
    // outgrow them goes on in a second record.
    AFTFolder* For(std::string_view Path, const TFileFind& Listing, size_t NameSize)
    {
        if (FFolder && FFolder->Names.size() > UINT32_MAX - NameSize - 1)
            Drop();
        if (!FFolder) {
            FFolder = new AFTFolder(Path, Listing.Device(), Listing.Inode());
            FFolder->Hold();
        }
        return FFolder;
    }

private:
    void Drop()
    {
        if (FFolder) {
            FFolder->Names.shrink_to_fit();
            FFolder->Release();
            FFolder = nullptr;
        }
    }
    AFTFolder* FFolder = nullptr;
};

} // namespace

bool TScanThread::LoadFolder(WStr FolderPath)
{
    std::string native = ToNativePath(FolderPath).toStdString();
    // Source folders end in the separator; one that does not still gets paths of the form folder/name.
    if (native.empty() || native.back() != '/')
        native.push_back('/');
    TFileFind listing;
    if (!listing.FindFirst(native.c_str(), FProbe)) {
        if (listing.LastError() != 0)
            LogFolderFailure(native, listing.LastError(), "FindFirst()");
        return true;
    }
    if (!FFolders.Insert(listing.Device(), listing.Inode()))
        return true;
    if (FHeadReader)
        FHeadReader->Source(native, listing.Device(), listing.Inode());
    return WalkFolder(listing, native);
}

namespace {

// One folder of the path the walk stands in: its listing (closed while parked), where the path to it ends, and its
// hold on the folder record of its files.
struct WalkLevel
{
    WalkLevel() = default;
    WalkLevel(const WalkLevel&) = delete;
    WalkLevel& operator=(const WalkLevel&) = delete;
    ~WalkLevel()
    {
        if (Mark >= 0)
            ::close(Mark);
    }
    TFileFind Own;
    TFileFind* Listing = &Own; // the source folder's listing is the caller's
    size_t Length = 0;         // the walk's path up to and with this folder's separator
    long Position = 0;         // where a parked listing stood
    int Mark = -1;             // a descriptor of a parked folder, kept to reach the folders below it again
    FolderHold Folder;
};

// The folders from the source folder down to the one the walk lists, with a bounded number of descriptors: at
// most Window listings below the source folder stay open, the deepest; past that, the shallowest is parked
// (closed, its place kept), and taken up again when the walk comes back to it. Every Stride-th parked folder keeps
// a descriptor (at most Window of them: when they run out, every other one goes and the stride doubles), so that
// a parked folder is reached again from a near one, whatever the depth.
class WalkPath
{
public:
    WalkPath(TFileFind& Source, std::string& NativePath) : FPath(NativePath), FWindow(OpenLevels() - 1)
    {
        FLevels.emplace_back();
        FLevels.back().Listing = &Source;
        FLevels.back().Length = NativePath.size();
    }

    bool Empty() const { return FLevels.empty(); }
    WalkLevel& Last() { return FLevels.back(); }
    WalkLevel& operator[](size_t K) { return FLevels[K]; }

    // A new level for a subfolder of the last, with room for its listing: the shallowest open one is parked when
    // Window are open, or (Again) when descriptors ran out elsewhere; false when none is left to park.
    WalkLevel& Push()
    {
        if (FLevels.size() - FFirstOpen >= FWindow)
            Park();
        return FLevels.emplace_back();
    }
    bool ParkOneMore()
    {
        if (FFirstOpen + 2 >= FLevels.size())
            return false;
        Park();
        return true;
    }
    // The last level, pushed, is the subfolder Name of the one above it.
    void Entered(std::string_view Name)
    {
        FPath.append(Name).push_back('/');
        FLevels.back().Length = FPath.size();
    }
    // Drops the levels from K on.
    void PopTo(size_t K)
    {
        for (; FLevels.size() > K; FLevels.pop_back())
            FMarks -= FLevels.back().Mark >= 0;
        FFirstOpen = std::min(FFirstOpen, FLevels.size());
        FPath.resize(FLevels.empty() ? 0 : FLevels.back().Length);
    }
    void Pop() { PopTo(FLevels.size() - 1); }

    // Takes up the parked listing of the last level again, with those of the parked levels above it up to Window:
    // the first of them is reached from the nearest level open or kept in one open where the system allows it, each
    // other from the one above it. 0, or the level that is no longer the folder the walk listed there (its listing
    // gives the error).
    size_t Unpark()
    {
        const size_t last = FLevels.size() - 1;
        size_t near = last - 1;
        while (!FLevels[near].Listing->IsOpen() && FLevels[near].Mark < 0)
            --near;
        size_t first = std::max(near + 1, last + 1 > FWindow ? last + 1 - FWindow : 0);
        int parent = FLevels[near].Listing->IsOpen() ? FLevels[near].Listing->Descriptor() : FLevels[near].Mark;
        int jump = -1; // a descriptor of the level above the first, when that is not the near one
        if (first > near + 1) {
            const size_t from = FLevels[near].Length;
            const TFileFind& above = FLevels[first - 1].Own;
            jump = OpenFolderBelow(parent, std::string_view(FPath).substr(from, FLevels[first - 1].Length - 1 - from));
            struct stat st = {};
            if (jump >= 0 && ::fstat(jump, &st) == 0 && st.st_dev == above.Device() && st.st_ino == above.Inode()) {
                parent = jump;
            } else {
                // Level by level from the near one instead, to find the folder that is gone.
                if (jump >= 0)
                    ::close(jump);
                jump = -1;
                first = near + 1;
            }
        }
        FFirstOpen = first;
        for (size_t k = first; k <= last; ++k) {
            WalkLevel& level = FLevels[k];
            const size_t at = FLevels[k - 1].Length;
            const bool resumed =
                level.Own.Resume(parent, std::string_view(FPath).substr(at, level.Length - at - 1), level.Position);
            if (jump >= 0) {
                ::close(jump);
                jump = -1;
            }
            if (!resumed)
                return k;
            parent = level.Own.Descriptor();
            if (k + 1 - FFirstOpen > FWindow)
                Park();
        }
        return 0;
    }

private:
    // Folder listings kept open at most: a share of the descriptors the process may open.
    static size_t OpenLevels()
    {
        constexpr size_t kMost = 256;
        struct rlimit limit = {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return kMost;
        return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur) / 16, 4, kMost);
    }

    // Parks the shallowest open level below the source folder.
    void Park()
    {
        const size_t k = FFirstOpen++;
        WalkLevel& level = FLevels[k];
        level.Position = level.Listing->Position();
        if (k % FStride == 0 && level.Mark < 0) {
            if (FMarks == FWindow) {
                FStride *= 2;
                for (size_t j = FStride / 2; j < k; j += FStride)
                    if (FLevels[j].Mark >= 0) {
                        ::close(FLevels[j].Mark);
                        FLevels[j].Mark = -1;
                        --FMarks;
                    }
            }
            if (k % FStride == 0 && FMarks < FWindow) {
                level.Mark = ::fcntl(level.Listing->Descriptor(), F_DUPFD_CLOEXEC, 0);
                FMarks += level.Mark >= 0;
            }
        }
        level.Listing->FindClose();
    }

    std::string& FPath;
    std::deque<WalkLevel> FLevels;
    const size_t FWindow;  // open listings below the source folder, at most
    size_t FFirstOpen = 1; // those open are FFirstOpen to the last
    size_t FStride = 8;
    size_t FMarks = 0;
};

} // namespace

// Depth first, in listing order, holding a bounded number of descriptors however deep the tree (WalkPath). A
// folder that cannot be listed for any other reason goes to the error log, with what lies below it.
bool TScanThread::WalkFolder(TFileFind& Listing, std::string& NativePath)
{
    WalkPath path(Listing, NativePath);
    TFindData entry;
    for (;;) {
        if (!path.Last().Listing->IsOpen()) {
            if (const size_t failed = path.Unpark()) {
                LogFolderFailure(NativePath.substr(0, path[failed].Length), path[failed].Own.LastError(), "FindSub()");
                path.PopTo(failed);
            }
            continue;
        }
        WalkLevel& level = path.Last();
        if (!level.Listing->FindNext(entry)) {
            path.Pop();
            if (path.Empty())
                return true;
            continue;
        }
        CheckPause();
        // "." and ".." never come out of the listing.
        if (entry.dwFileAttributes & faDirectory) {
            WalkLevel& sub = path.Push();
            bool opened = sub.Own.FindSub(*level.Listing, entry, FProbe);
            if (!opened && (sub.Own.LastError() == EMFILE || sub.Own.LastError() == ENFILE) && path.ParkOneMore())
                opened = sub.Own.FindSub(*level.Listing, entry, FProbe); // descriptors taken elsewhere
            if (!opened && sub.Own.LastError() != 0)
                LogFolderFailure(NativePath + std::string(entry.cFileName) + '/', sub.Own.LastError(), "FindSub()");
            // A folder met before in this scan (a bind mount of one already walked, or of one above) adds
            // nothing: its files are listed once already, or the walk would loop.
            if (!opened || !FFolders.Insert(sub.Own.Device(), sub.Own.Inode())) {
                path.Pop();
                continue;
            }
            path.Entered(entry.cFileName);
            continue;
        }
        std::int32_t category = 0;
        std::int64_t size = 0;
        if (!FilterFile(entry, category, size))
            continue;
        // One file, one record: a file with several names (hard links), or one seen through a mount of its
        // own, is listed under the first name met only.
        if ((entry.Links > 1 || entry.Device != level.Listing->Device()) &&
            !FLinkedFiles.Insert(entry.Device, entry.Inode))
            continue;
        AFTFolder* shared = level.Folder.For(NativePath, *level.Listing, entry.cFileName.size());
        auto* item = new AFTItem(shared, shared->AddName(entry.cFileName), size, static_cast<std::uint32_t>(category));
        item->SetIdentity({entry.Device, entry.Inode, entry.nFileSize, entry.ModifiedNs, entry.ChangedNs});
        TotalSize += size;
        Files.Append(item);
        if (FHeadReader)
            FHeadReader->Found(item);
        FileListed(item);
        if (Terminated())
            return false;
    }
}

// A folder the walk could not list, in the error log (the scan shows no failure of its own).
void TScanThread::LogFolderFailure(const std::string& Path, int Error, const char* Method)
{
    if (!FWalkLog) {
        FWalkLog = std::make_unique<AErrorHandler>(); // deletes the log of an earlier scan
        FWalkLog->ShowErrors = false;
        FWalkLog->ClassName.Append("TFileFind");
        FWalkLog->ErrorSource = &FWalkErrorSource;
    }
    FWalkLog->CallText.Assign(AStr("open(FolderName,O_RDONLY|O_DIRECTORY|O_NOFOLLOW)"));
    AStr line("\r\nFolderName = \"");
    line.Append(Path.c_str());
    line.Append("\"");
    FWalkLog->Params.Append(line);
    platform::SetLastError(Error);
    FWalkLog->Report(Method, AStr("-1"), 0, AStr(""), false);
}

void TScanThread::FileListed(const AFTItem*)
{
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
