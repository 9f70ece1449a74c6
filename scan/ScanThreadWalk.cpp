// Folder walk: lists the source folders into the file table, through the filter.
#include "scan/ScanThread.h"

#include "foundation/AErrorHandler.h"
#include "platform/CodePage.h"
#include "platform/SystemInfo.h"
#include "scan/HeadReader.h"

#include <sys/resource.h>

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

// One folder of the path the walk stands in: its listing (closed while parked), where the path to it ends, and its
// hold on the folder record of its files.
struct TScanThread::TWalkLevel
{
    TFileFind Own;
    TFileFind* Listing = &Own; // the source folder's listing is the caller's
    size_t Length = 0;         // NativePath up to and with this folder's separator
    long Position = 0;         // where a parked listing stood
    FolderHold Folder;
};

// Depth first, in listing order. At most OpenLevels folder listings stay open: past that, the shallowest below the
// source folder is parked (closed, its place kept), and taken up again when the walk comes back to it (Unpark).
// A folder that cannot be listed for any other reason goes to the error log, with what lies below it.
bool TScanThread::WalkFolder(TFileFind& Listing, std::string& NativePath)
{
    std::deque<TWalkLevel> levels;
    levels.emplace_back();
    levels.back().Listing = &Listing;
    levels.back().Length = NativePath.size();
    const size_t window = OpenLevels() - 1; // open listings below the source folder, at most
    size_t firstOpen = 1;                   // those open are firstOpen to the last
    TFindData entry;
    for (;;) {
        if (!levels.back().Listing->IsOpen()) {
            const size_t failed = Unpark(levels, firstOpen, window, NativePath);
            if (failed != 0) {
                LogFolderFailure(NativePath.substr(0, levels[failed].Length), levels[failed].Own.LastError(),
                                 "FindSub()");
                while (levels.size() > failed)
                    levels.pop_back();
                NativePath.resize(levels.back().Length);
                firstOpen = std::min(firstOpen, levels.size());
            }
            continue;
        }
        TWalkLevel& level = levels.back();
        if (!level.Listing->FindNext(entry)) {
            levels.pop_back();
            if (levels.empty())
                return true;
            NativePath.resize(levels.back().Length);
            firstOpen = std::min(firstOpen, levels.size());
            continue;
        }
        CheckPause();
        // "." and ".." never come out of the listing.
        if (entry.dwFileAttributes & faDirectory) {
            if (levels.size() - firstOpen >= window)
                Park(levels[firstOpen++]);
            TWalkLevel& sub = levels.emplace_back();
            bool opened = sub.Own.FindSub(*level.Listing, entry, FProbe);
            if (!opened && (sub.Own.LastError() == EMFILE || sub.Own.LastError() == ENFILE) &&
                firstOpen + 2 < levels.size()) {
                Park(levels[firstOpen++]); // descriptors taken elsewhere: one listing fewer
                opened = sub.Own.FindSub(*level.Listing, entry, FProbe);
            }
            if (!opened && sub.Own.LastError() != 0)
                LogFolderFailure(NativePath + std::string(entry.cFileName) + '/', sub.Own.LastError(), "FindSub()");
            // A folder met before in this scan (a bind mount of one already walked, or of one above) adds
            // nothing: its files are listed once already, or the walk would loop.
            if (!opened || !FFolders.Insert(sub.Own.Device(), sub.Own.Inode())) {
                levels.pop_back();
                continue;
            }
            NativePath.append(entry.cFileName).push_back('/');
            sub.Length = NativePath.size();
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
        if (Terminated())
            return false;
    }
}

// Folder listings the walk keeps open at most: a share of the descriptors the process may open.
size_t TScanThread::OpenLevels()
{
    constexpr size_t kMost = 256;
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMost;
    return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur) / 8, 4, kMost);
}

void TScanThread::Park(TWalkLevel& Level)
{
    Level.Position = Level.Listing->Position();
    Level.Listing->FindClose();
}

// Takes up the parked listing of the last level again: the parked levels down to it are opened again one by one,
// each from the one above it, from the nearest open one on, and the shallowest parked again as it goes, so that
// at most Window stay open. 0, or the level that is no longer the folder the walk listed there (its listing gives
// the error).
size_t TScanThread::Unpark(std::deque<TWalkLevel>& Levels, size_t& FirstOpen, size_t Window,
                           const std::string& NativePath)
{
    size_t from = Levels.size() - 1;
    while (!Levels[from - 1].Listing->IsOpen())
        --from;
    FirstOpen = from;
    for (size_t k = from; k < Levels.size(); ++k) {
        TWalkLevel& level = Levels[k];
        const size_t at = Levels[k - 1].Length;
        if (!level.Own.Resume(*Levels[k - 1].Listing, std::string_view(NativePath).substr(at, level.Length - at - 1),
                              level.Position))
            return k;
        if (k + 1 - FirstOpen > Window)
            Park(Levels[FirstOpen++]);
    }
    return 0;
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
