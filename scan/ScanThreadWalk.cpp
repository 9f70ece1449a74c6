// Folder walk: lists the source folders into the file table, through the filter.
#include "scan/ScanThread.h"

#include "platform/CodePage.h"
#include "scan/HeadReader.h"

#include <algorithm>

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
    if (!listing.FindFirst(native.c_str(), FProbe) || !FFolders.Insert(listing.Device(), listing.Inode()))
        return true;
    if (FHeadReader)
        FHeadReader->Source(native, listing.Device(), listing.Inode());
    return WalkFolder(listing, native);
}

bool TScanThread::WalkFolder(TFileFind& Listing, std::string& NativePath)
{
    const size_t length = NativePath.size();
    FolderHold folder;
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
            const bool walked = WalkFolder(sub, NativePath);
            NativePath.resize(length);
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
        AFTFolder* shared = folder.For(NativePath, Listing, entry.cFileName.size());
        auto* item = new AFTItem(shared, shared->AddName(entry.cFileName), size, static_cast<std::uint32_t>(category));
        item->SetIdentity({entry.Device, entry.Inode, entry.nFileSize, entry.ModifiedNs, entry.ChangedNs});
        TotalSize += size;
        Files.Append(item);
        if (FHeadReader)
            FHeadReader->Found(item);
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
