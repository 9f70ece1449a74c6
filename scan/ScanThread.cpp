// The scan thread's control: its settings, the stages in order, and the window steps it runs on the GUI thread.
// The stages themselves: ScanThreadWalk.cpp (folder walk and filter), ScanThreadIndex.cpp (the content index of
// a size run), ScanThreadCompare.cpp (the comparison of each run).
#include "scan/ScanThread.h"

#include "scan/HeadReader.h"

#include <string>

namespace {

// The stage texts; ShowStage compares them exactly.
constexpr char16_t kStageLoading[] = u"Loading file structure";
constexpr char16_t kStageFiltering[] = u"Primary file filtering";
constexpr char16_t kStageComparing[] = u"Comparing files";

} // namespace

TScanThread::TScanThread(bool CreateSuspended, TScanHost* ScanHost)
    : DocumentExts(u"|doc|docx|pdf|txt|rtf|htm|html|mht|chm|xls|ppt|pptx|xlsx|"), ImageExts(PictureExtensions),
      SoundExts(u"|mp3|ogg|wma|flac|aac|mmf|amr|m4a|m4r|wav|mid|midi|"),
      VideoExts(u"|mp4|avi|3gp|rmvb|wmv|mkv|mpg|mov|vob|flv|swf|"), ProgramExts(u"|exe|dll|sys|ocx|com|"),
      Host(ScanHost)
{
    HeadWorkers = THeadReader::WorkersHere();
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
    FHeadReader.reset();
    CloseFolderDescriptors();
    Files.Clear();
}

// ---------------------------------------------------------------------------------------------------------
// The thread

void TScanThread::Execute()
{
    TotalSize = 0;
    FFolders.Clear();
    FLinkedFiles.Clear();
    FWalkLog.reset();
    SetStage(kStageLoading);
    FolderIndex = 0;
    // Its workers read files of sizes met twice while the walk goes on; it goes before the records do.
    FHeadReader = MakeHeadReader();
    for (;;) {
        ProgramFiles = 0;
        Synchronize([this] { GetNextFolder(); });
        if (FolderIndex == -1)
            break;
        if (!LoadFolder(Folder)) {
            FHeadReader.reset();
            Files.Clear();
            return;
        }
        Synchronize([this] { ConfirmProgramFiles(); });
        if (!ContinueScan) {
            FHeadReader.reset();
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
