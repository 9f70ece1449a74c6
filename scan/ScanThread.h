#pragma once

#include "foundation/AErrorHandler.h"
#include "foundation/ExtensionLookup.h"
#include "foundation/WStr.h"
#include "platform/FileFind.h"
#include "platform/KeyedHash.h"
#include "platform/TThread.h"
#include "scan/FileTable.h"
#include "scan/ScanHost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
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

class THeadReader;

// One whole scan off the GUI thread: walks the source folders into Files, sorts them by size and numbers the
// groups of identical files. Created suspended; the Scanning page writes the settings, then calls Resume.
//
// Threads: the settings are written on the GUI thread before the first Resume and only read afterwards.
// Progress, FilesProcessed and Files.Count are atomics that a GUI timer may read at any time. Every window
// step runs on the GUI thread through Synchronize and Host (see ScanHost.h). Suspend pauses at the next
// folder entry or comparison. While the walk and the comparison run, the head reader's workers read files
// ahead of the comparison (see HeadReader.h). The object must outlive its body; the program never frees it.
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
    // Threads that read the heads of the files ahead of the comparison (0: the scan thread reads them all).
    unsigned HeadWorkers = 0;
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
    // Called as each leader is placed, before its comparisons (a seam for tests of files that change state
    // between leaders).
    virtual void LeaderPlaced(const AFTItem* Leader);
    // Called as the walk lists each file into the table (a seam for tests of trees that change during the walk).
    virtual void FileListed(const AFTItem* Item);
    // Called after each comparison of a candidate with its leader, before the group is checked (a seam for tests
    // of files that change after their comparison).
    virtual void PairCompared(const AFTItem* Candidate, const AFTItem* Leader, bool Same);

private:
    // What the comparison of one size run knows of one of its records.
    struct TRunRec
    {
        ABListNode<AFTItem>* Node = nullptr;
        std::uint64_t TailCrc = 0;   // CRC-64 of the last block (large files, once the tail was read)
        std::int64_t PrefixLen = 0;  // the first bytes of the file read so far by the index (0: none)
        std::uint64_t PrefixCrc = 0; // their CRC-64
        std::uint64_t FrontCrc = 0;  // CRC-64 of the first min(Size, 4 KiB) bytes, once PrefixLen reached them
        std::uint64_t MidCrc = 0;    // CRC-64 of the first min(Size, 8 KiB) bytes, once PrefixLen reached them
        std::uint32_t Pos = 0;       // its place in the head index
        bool HeadKnown : 1 = false;  // HeadCrc of the record holds the first block's CRC (which may be 0)
        bool TailKnown : 1 = false;
        bool Refined : 1 = false; // its head bucket is sorted into groups of equal bytes read (RefinedKey)
        bool Outside : 1 = false; // a read for the index failed: offered to every later leader it may equal
        bool Done : 1 = false;    // placed in a group, or removed as a leader without a twin
        bool Kept : 1 = false;    // long runs: left open by the index for a comparison with an equal file
        bool Gone : 1 = false;    // no longer the file the walk listed: offered to no leader
    };
    // An entry of the head index of a run: packed, as the index lives beside the whole table.
    struct __attribute__((packed)) THeadKey
    {
        std::uint64_t Crc;
        std::uint32_t Index;
    };

    bool WalkFolder(TFileFind& Listing, std::string& NativePath);
    void LogFolderFailure(const std::string& Path, int Error, const char* Method);
    std::unique_ptr<THeadReader> MakeHeadReader();
    bool OpenKept(AFTItem* Item, class WFile& File);
    int FolderDescriptor(AFTFolder* Shared);
    void CloseFolderDescriptors();
    void Place(const AFTItem* Item);
    void Unplace(const AFTItem* Item);

    // Comparison steps (see ScanThreadCompare.cpp and ScanThreadIndex.cpp).
    ABListNode<AFTItem>* CompareRun(ABListNode<AFTItem>* First, std::int32_t& Group);
    void OneRecordPerFile();
    bool MatchLeader(std::uint32_t Leader);
    bool CheckGroup(std::uint32_t Leader);
    bool AsWalked(AFTItem* Item);
    bool KnownChanged(const AFTItem* Item);
    void RenumberRun(ABListNode<AFTItem>* After, std::int64_t Size, std::int32_t FirstGroup);
    struct TIndexPass;
    void IndexHeads();
    bool ReadForIndex(TIndexPass& Pass, std::uint32_t I);
    void KeepOpen(TIndexPass& Pass, TRunRec& Rec);
    void Candidates(std::uint32_t Leader, std::vector<std::uint32_t>& Out);
    void RefineBucket(std::pair<THeadKey*, THeadKey*> Bucket, std::uint32_t Leader);
    void SplitDeeper(std::uint32_t Leader);
    std::pair<size_t, size_t> GroupOf(std::uint32_t Leader) const;
    void SortRefined(THeadKey* From, THeadKey* To);
    template <class Key, class Step>
    void SplitBy(THeadKey* From, THeadKey* To, std::uint32_t Leader, Key KeyOf, Step Read);
    template <class Step> void ReadEach(const std::vector<std::uint32_t>& Records, Step& Read, class WFile& File);
    void PausePoint();
    void TakeHead(TRunRec& Rec);
    bool EnsureHead(TRunRec& Rec, class WFile& File, std::int64_t Front = 512);
    bool EnsureTail(TRunRec& Rec, class WFile& File);
    bool ExtendPrefix(TRunRec& Rec, class WFile& File, std::int64_t Target);
    template <class Taker>
    bool ReadRange(AFTItem* Item, class WFile& File, std::int64_t From, std::int64_t To, Taker Take);
    void AddPrefix(TRunRec& Rec, const unsigned char* Data, std::int64_t Len);
    static bool ReadToEveryDepth(const TRunRec& Rec);
    static std::uint64_t DepthKey(const TRunRec& Rec, int K);
    bool MaySame(const TRunRec& A, const TRunRec& B) const;
    // The order of a refined bucket: last-block CRC, then the length and CRC of the first bytes read, then the
    // keyed digests, where they were taken.
    std::tuple<std::uint64_t, std::int64_t, std::uint64_t, std::int64_t, std::uint64_t, std::uint64_t>
    RefinedKey(const TRunRec& Rec) const
    {
        const TKeyed* keyed = KeyedOf(Rec);
        if (!keyed)
            return {Rec.TailCrc, Rec.PrefixLen, Rec.PrefixCrc, 0, 0, 0};
        return {Rec.TailCrc, Rec.PrefixLen, Rec.PrefixCrc, keyed->Len, keyed->Digest, keyed->TailDigest};
    }
    // Keyed digests of a record's first Len bytes (Len is its PrefixLen: each further read of its first bytes runs
    // the hash on) and of its last block, once the index knows that block: taken for the records of a group once
    // two of them differ where their CRCs agree, which only files made to collide do.
    struct TKeyed
    {
        platform::KeyedHash Hash; // of the first Len bytes
        std::int64_t Len = 0;
        std::uint64_t Digest = 0;
        bool TailTaken = false;
        std::uint64_t TailDigest = 0; // 0 until TailTaken
    };
    const TKeyed* KeyedOf(const TRunRec& Rec) const
    {
        if (FKeyed.empty())
            return nullptr;
        const auto found = FKeyed.find(static_cast<std::uint32_t>(&Rec - FRun.data()));
        return found == FKeyed.end() ? nullptr : &found->second;
    }
    bool CrcsAgreeAt(const TRunRec& A, const TRunRec& B, std::int64_t At) const;
    void SplitKeyed(std::uint32_t Leader);
    bool ReadKeyed(TRunRec& Rec, class WFile& File);
    bool RejectFromCache(const AFTItem* C, const AFTItem* R) const;
    bool OpenPair(AFTItem* C, AFTItem* R, class WFile& FC, class WFile& FR);
    bool SameHead(AFTItem* C, AFTItem* R, class WFile& FC, class WFile& FR);
    bool SameTail(AFTItem* C, AFTItem* R, class WFile& FC, class WFile& FR);
    bool SameBlocks(AFTItem* C, AFTItem* R, class WFile& FC, class WFile& FR);

    // Walk state of one scan: folders already entered, and hard-linked files already listed, by device
    // and inode; the virtual-file-system answers per device.
    TFileIdSet FFolders;
    TFileIdSet FLinkedFiles;
    TVirtualFsProbe FProbe;
    // Reports the folders the walk could not list, to the error log; made at the first.
    std::unique_ptr<AErrorHandler> FWalkLog;
    ASysError FWalkErrorSource;
    // The extension lists above, in lookup order.
    ExtensionLookup FCategories;

    // The folders the comparison looked for a descriptor of (each held while in here); the head reader's
    // workers look too.
    std::vector<AFTFolder*> FFolderDescriptors;
    bool FFolderDescriptorsOn = false;
    std::mutex FFolderLock;
    // Reads the first bytes of the files: made before the walk by Execute, which hands it the records found,
    // and taken over by the comparison (which makes one of its own when there is none).
    std::unique_ptr<THeadReader> FHeadReader;
    // The comparison's, while it runs.
    THeadReader* FHeads = nullptr;

    // The size run being compared: its records in table order, its head index (sorted by CRC, then index;
    // in a bucket that was refined, each group of records sharing further CRCs stands together), and the
    // records left out of the index because a read failed (compared as the cached CRCs they have allow).
    std::vector<TRunRec> FRun;
    std::vector<THeadKey> FByHead;
    std::vector<std::uint32_t> FOutside;
    std::vector<std::uint32_t> FCandidates;
    std::vector<std::uint32_t> FMatched; // the leader's matches, open until its group is checked
    bool FRenumber = false;              // a group of the run was undone: its numbers are set again at its end
    std::unordered_map<std::uint32_t, TKeyed> FKeyed; // by record of the run; empty but for crafted files
    std::mutex FKeyedLock;
    unsigned char FBufC[512];
    unsigned char FBufR[512];
    std::unique_ptr<unsigned char[]> FWholeBuf; // two chunks, for the reads of the index and the block loop
    unsigned char* Chunk(int Which);
    std::int64_t FDiffAt = -1; // where the last comparison met a difference; -1 after a failed read
};
