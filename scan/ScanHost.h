#pragma once

#include "foundation/WStr.h"

#include <cstdint>

// What the scan thread needs of the windows: the Scanning page, the Sources list and the program-files
// warning. The wizard's Scanning page implements it; a program without windows (a benchmark driver, a test)
// may implement it too.
//
// Every method is called on the GUI thread, from inside TThread::Synchronize, while the scan thread waits
// for it to return; none is called on the scan thread. The scan calls them in this order:
//   SetProgressVisible / SetCounterCaption / SetStageCaption  from TScanThread::ShowStage, at each stage;
//   SourceCount, SourceCaption                              from TScanThread::GetNextFolder, per folder;
//   ShowProgramFilesWarning                                 from TScanThread::ConfirmProgramFiles, after a
//                                                           folder that held program files;
//   GoToFinish                                              after "No, stop" (the scan then ends);
//   ScanDone                                                as the very last step of a scan that ran through.
// ScanDone may keep the scan thread waiting as long as it likes (the results window is shown modally from it);
// the table it reads, TScanThread::Files, belongs to the GUI thread from then on.
class TScanHost
{
public:
    virtual ~TScanHost() = default;

    // The Scanning page's gauge `pb`: shown for the comparison stage, hidden while files are loaded.
    virtual void SetProgressVisible(bool Visible) = 0;
    // The counter caption `lblFLLab`: "Files loaded:" or "Files processed:".
    virtual void SetCounterCaption(const WStr& Text) = 0;
    // The stage caption `lblCurStage`.
    virtual void SetStageCaption(const WStr& Text) = 0;

    // The Sources page's list `lst`: its row count, and the caption of a row (a folder path that ends in
    // the path separator).
    virtual std::int32_t SourceCount() = 0;
    virtual WStr SourceCaption(std::int32_t Row) = 0;

    // `frmWarning1`: set `lblInfo` to Info, show the dialog modally and give back its `Answer`
    // (true = "Yes, continue", false = "No, stop").
    virtual bool ShowProgramFilesWarning(const WStr& Info) = 0;

    // `TframScan::GoToFinish`: the wizard shows its Finish page.
    virtual void GoToFinish() = 0;
    // `TframScan::ScanDone`: the end of the scan (results window, or the offer to scan another folder).
    virtual void ScanDone() = 0;
};
