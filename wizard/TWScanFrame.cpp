#include "wizard/TWScanFrame.h"

#include "foundation/Helpers.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "platform/gui/Skin.h"
#include "review/EditorForm.h"
#include "scan/ScanThread.h"
#include "wizard/FilterForm.h"
#include "wizard/MainForm.h"
#include "wizard/RestartProgram.h"
#include "wizard/SourceWarningForm.h"
#include "wizard/TWParamsFrame.h"
#include "wizard/TWSourceFrame.h"
#include "wizard/WizardPictures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSpinBox>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

TframScan* framScan = nullptr;

TframScan::TframScan(QWidget* parent) : QWidget(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    for (const char* name : {"pause16.svg", "play16.svg", "stop16.svg"})
        iml.emplace_back(WizardPicture(QString::fromLatin1(name), 16));
    cmdPause->setIcon(iml[0]);
    tmrProgress = new QTimer(this);
    tmrProgress->setObjectName(QStringLiteral("tmrProgress"));
    tmrProgress->setInterval(100);
    connect(tmrProgress, &QTimer::timeout, this, [this] { tmrProgressTimer(tmrProgress); });
    connect(cmdPause, &QPushButton::clicked, this, [this] { cmdPauseClick(cmdPause); });
}

TframScan::~TframScan()
{
    DetachThread();
}

void TframScan::StartScan()
{
    Thread = new TScanThread(true, this);
    PassSettings();
    Thread->Resume();
    tmrProgress->start();
}

std::int64_t TframScan::SizeSetting(const QSpinBox* Value, const QComboBox* Unit)
{
    // The field's text, not value(): a field being edited keeps its last valid value while its text is
    // empty, and an empty field counts as 0.
    bool whole = false;
    qlonglong number = Value->cleanText().toLongLong(&whole);
    if (!whole)
        number = Value->minimum();
    number = std::clamp<qlonglong>(number, Value->minimum(), Value->maximum());
    const int unit = std::clamp(Unit->currentIndex(), 0, 3);
    // At most 1,000,000 x 1024^3, which a double holds exactly.
    return static_cast<std::int64_t>(std::pow(1024.0, unit) * static_cast<double>(number));
}

void TframScan::PassSettings()
{
    // A size limit counts only while its check box is ticked, and nothing of the filter panel or the filter
    // dialog counts while "Don't use filters" is selected: the scan then runs with the dialog's start
    // settings (system and hidden files left out, temporary files in, every type).
    const bool useFilters = framParams->rbUseFilters->isChecked();
    Thread->MaxSize = useFilters && framParams->cbMaxFileSize->isChecked()
                          ? SizeSetting(framParams->txtMaxSize, framParams->cmbSizeMaxType)
                          : 0;
    Thread->MinSize = useFilters && framParams->cbMinFileSize->isChecked()
                          ? SizeSetting(framParams->txtMinSize, framParams->cmbSizeMinType)
                          : 0;
    if (!useFilters) {
        Thread->IncludeHidden = false;
        Thread->IncludeSystem = false;
        Thread->IncludeTemporary = true;
        Thread->CategoryMask = 0;
        return;
    }
    Thread->IncludeHidden = !frmFilter->cbExcludeHiddenFiles->isChecked();
    Thread->IncludeSystem = !frmFilter->cbExcludeSysFiles->isChecked();
    Thread->IncludeTemporary = !frmFilter->cbExcludeTempFiles->isChecked();
    std::int32_t mask = 0;
    if (!frmFilter->rbAnalyzeAllFiles->isChecked()) {
        // Each row of the type list carries its FileCategoryMask bit.
        for (int row = 0; row < frmFilter->lstTypes->count(); ++row)
            if (const QListWidgetItem* item = frmFilter->lstTypes->item(row); item->checkState() == Qt::Checked)
                mask |= item->data(Qt::UserRole).toInt();
    }
    Thread->CategoryMask = mask;
}

void TframScan::tmrProgressTimer(QObject* /*Sender*/)
{
    if (!Thread)
        return;
    // The gauge's own shown state: the page itself may be hidden.
    if (!pb->isHidden()) {
        pb->setValue(std::clamp<int>(Thread->Progress.load(std::memory_order_relaxed), 0, 100));
        lblFilesLoaded->setText(QString::number(Thread->FilesProcessed.load(std::memory_order_relaxed)));
    } else {
        lblFilesLoaded->setText(QString::number(static_cast<int>(Thread->Files.Count)));
    }
}

void TframScan::cmdPauseClick(QObject* /*Sender*/)
{
    if (!Thread)
        return;
    // Suspend never blocks: the scan halts at its next safe point, so the window stays live.
    if (cmdPauseImageIndex == 0) {
        Thread->Suspend();
        cmdPause->setText(QStringLiteral("Resume"));
    } else {
        Thread->Resume();
        cmdPause->setText(QStringLiteral("Pause"));
    }
    cmdPauseImageIndex = cmdPauseImageIndex == 0 ? 1 : 0;
    cmdPause->setIcon(iml[static_cast<size_t>(cmdPauseImageIndex)]);
}

void TframScan::SetProgressVisible(bool Visible)
{
    pb->setVisible(Visible);
}

void TframScan::SetCounterCaption(const WStr& Text)
{
    lblFLLab->setText(ToQString(Text));
}

void TframScan::SetStageCaption(const WStr& Text)
{
    lblCurStage->setText(ToQString(Text));
}

std::int32_t TframScan::SourceCount()
{
    return framSources->lst->topLevelItemCount();
}

WStr TframScan::SourceCaption(std::int32_t Row)
{
    const QTreeWidgetItem* row = framSources->lst->topLevelItem(Row);
    return row ? ToWStr(row->text(0)) : WStr();
}

bool TframScan::ShowProgramFilesWarning(const WStr& Info)
{
    frmWarning1->lblInfo->setText(ToQString(Info));
    frmWarning1->exec();
    return frmWarning1->Answer != 0;
}

void TframScan::GoToFinish()
{
    frmMain->ShowPage(5);
}

void TframScan::ScanDone()
{
    if (Thread->Files.Count >= 2) {
        // The results window owns the table from here; the scan thread waits in this call meanwhile.
        frmEditor->Results = &Thread->Files;
        tmrProgress->stop();
        hide();
        frmEditor->exec();
        platform::TerminateApplication();
        return;
    }
    platform::MessageRequest question;
    question.text =
        QStringLiteral("There are no identical files in the source folders. Do you want to scan another folder?");
    question.caption = QStringLiteral("Pelmora");
    question.icon = platform::MsgIcon::Information;
    question.buttons = platform::MsgButtons::YesNo;
    question.owner = this;
    if (platform::ShowMessageBox(question) == platform::MsgAnswer::Yes)
        RestartProgram();
    else
        frmMain->ShowPage(5);
}

void TframScan::DetachThread()
{
    if (!Thread)
        return;
    // Host is read only inside the synchronised steps, which run on this (the GUI) thread.
    Thread->Host = nullptr;
    if (!Thread->Started() || Thread->Finished())
        return;
    Thread->Terminate();
    Thread->Suspend();
    // Until the thread is halted or done, its synchronised steps must still run (as no-ops now), or it would
    // wait for them; a walk ends at its next file, a comparison halts before its next pair.
    while (!Thread->Finished() && !Thread->IsPaused()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
