#pragma once

#include "foundation/ExtensionLookup.h"
#include "foundation/WStr.h"
#include "platform/FileFind.h"
#include "platform/TThread.h"
#include "scan/FileTable.h"
#include "scan/ScanHost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// File categories of the filter and the scan; a mask of 0 stands for every category.
enum FileCategoryMask : std::int32_t
{
    fcDocuments = 1,
    fcSounds = 2,
    fcImages = 4,
    fcVideo = 8,
    fcPrograms = 16,
    fcOther = 32
};

// One whole scan off the GUI thread: walks the source folders into Files, sorts them by size and numbers the
// groups of identical files. Created suspended; the Scanning page writes the settings, then calls Resume.
//
// Threads: the settings are written on the GUI thread before the first Resume and only read afterwards.
// Progress, FilesProcessed and Files.Count are atomics that a GUI timer may read at any time. Every window
// step runs on the GUI thread through Synchronize and Host (see ScanHost.h). Suspend pauses at the next
// folder entry or comparison. The object must outlive its body; the program never frees it.
class TScanThread : public TThread
{
public:
    explicit TScanThread(bool CreateSuspended, TScanHost* ScanHost = nullptr);
    ~TScanThread() override;

    WStr Stage;
    std::int64_t TotalSize = 0;
    WStr Folder;
    std::int32_t FolderIndex = 0;
    // Settings, written before the thread runs.
    std::int32_t CategoryMask = 0;
    std::int64_t MaxSize = 0;
    std::int64_t MinSize = 0;
    bool IncludeHidden = false;
    bool IncludeSystem = false;
    bool IncludeTemporary = false;
    WStr DocumentExts;
    WStr ImageExts;
    WStr SoundExts;
    WStr VideoExts;
    WStr ProgramExts;
    APMFileTable Files;
    std::atomic<std::int32_t> Progress{0};
    std::atomic<std::int32_t> FilesProcessed{0};
    bool ContinueScan = false;
    std::int64_t ProcessedSize = 0;
    std::int64_t ProgramFiles = 0;

    // The windows side; null runs the scan with no window (no source folder, no question).
    TScanHost* Host = nullptr;

    // Folder walk (scan thread). Folder ends in the path separator. False when a stop was asked for.
    bool LoadFolder(WStr FolderPath);
    // True when the listed file takes part; gives its category bit and size.
    bool FilterFile(const TFindData& Entry, std::int32_t& Category, std::int64_t& Size);
    // The category bit of a file name, from its lower-cased extension.
    std::int32_t GetFileCategory(WStr Name);

    // Comparison (scan thread).
    bool CompareFiles();
    bool CompareContents(AFTItem* Candidate, AFTItem* Leader);
    void CloseSameSizeHandles(ABListNode<AFTItem>* Node);

    // Stage: stores the text and shows it through ShowStage, synchronised.
    void SetStage(WStr Text);

    // Window steps; GUI thread only (run through Synchronize).
    void ShowStage();
    void GetNextFolder();
    void ConfirmProgramFiles();

protected:
    void Execute() override;

private:
    bool WalkFolder(TFileFind& Listing, std::string& NativePath, std::u16string& WidePath);
    void Place(const AFTItem* Item);
    ABListNode<AFTItem>* CompareRun(ABListNode<AFTItem>* First, std::int32_t& Group);
    bool KnownDifferent(const AFTItem* A, const AFTItem* B) const;
    bool ReadCrc(class WFile& File, std::int64_t From, std::int64_t Size, std::uint64_t& Crc);

    // Walk state of one scan: folders already entered, and hard-linked files already listed, by device
    // and inode; the virtual-file-system answers per device.
    TFileIdSet FFolders;
    TFileIdSet FLinkedFiles;
    TVirtualFsProbe FProbe;
    // The extension lists above, in lookup order.
    ExtensionLookup FCategories;
    // Set while a run of three or more files of one size is compared (see CompareContents).
    bool FKeepFileCrcs = false;
    // Set once such a run has shown two files that differ only in their second half.
    bool FLateRun = false;
    unsigned char FBufC[512];
    unsigned char FBufR[512];
    // The first block of the leader FLeaderHeadOf, read at its first comparison.
    unsigned char FLeaderHead[512];
    const AFTItem* FLeaderHeadOf = nullptr;
    std::unique_ptr<unsigned char[]> FWholeBuf; // for whole-file CRCs outside the block-by-block comparison
    // CRC-64 of the last block of large files of the current size run, once read.
    std::unordered_map<const AFTItem*, std::uint64_t> FTailCrcs;
};
