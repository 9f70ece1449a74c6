/*
 * Runs the five-page wizard window. The constructor sets up the window and the page pictures,
 * FormCreate stacks the five page frames in one grid cell of panM, and each show made by the
 * program returns to page 1. ShowPage is the one place that hides every page, resets the Next
 * button, sets Back and Next for page n, picks the picture and records PageIndex and CurrentFrame.
 * Next and Back move one page at a time; on page 2 Next first needs CheckSources to pass, and on
 * page 5 it ends the program. Drops work only on page 2: the first dropped name is turned into a
 * folder path ending in the separator and passed to AddFolder.
 */
#include "wizard/MainForm.h"

#include "foundation/Helpers.h"
#include "foundation/WStr.h"
#include "platform/CodePage.h"
#include "platform/Launcher.h"
#include "platform/gui/DropFiles.h"
#include "platform/gui/Skin.h"
#include "wizard/AboutForm.h"
#include "wizard/TWFinishFrame.h"
#include "wizard/TWInitFrame.h"
#include "wizard/TWParamsFrame.h"
#include "wizard/TWScanFrame.h"
#include "wizard/TWSourceFrame.h"
#include "wizard/WizardPictures.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QShowEvent>
#include <string>

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QDialog(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    setWindowTitle(QStringLiteral("Pelmora ") + QStringLiteral(PELMORA_VERSION));
    setWindowIcon(QIcon(WizardPicture(QStringLiteral("product.svg"), 64)));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(643, 427);
    setModal(false);

    for (const char* name :
         {"page1_welcome.svg", "page2_sources.svg", "page3_settings.svg", "page4_scanning.svg", "page5_finish.svg"})
        imlWizImg.push_back(WizardPicture(QString::fromLatin1(name), 128));

    connect(cmdNext, &QPushButton::clicked, this, &TfrmMain::cmdNextClick);
    connect(cmdBack, &QPushButton::clicked, this, &TfrmMain::cmdBackClick);
    connect(cmdClose, &QPushButton::clicked, this, &TfrmMain::cmdCloseClick);
    connect(cmdAbout, &QPushButton::clicked, this, &TfrmMain::cmdAboutClick);
    // Builds the pages in the constructor, so they exist before the first show calls ShowPage.
    FormCreate();
}

void TfrmMain::FormCreate()
{
    // The pages share panM's whole area; exactly one is visible at a time.
    auto* layout = new QGridLayout(panM);
    layout->setContentsMargins(0, 0, 0, 0);
    framInit = new TframInit(panM);
    framSources = new TframSources(panM);
    framParams = new TframParams(panM);
    framScan = new TframScan(panM);
    framFinish = new TframFinish(panM);
    for (QWidget* page : std::initializer_list<QWidget*>{framInit, framSources, framParams, framScan, framFinish}) {
        layout->addWidget(page, 0, 0);
        // Hidden here so that no page appears until ShowPage picks one.
        page->hide();
    }
    // The button row comes first in the tab order: Next, Back, Close, About.
    QWidget::setTabOrder(cmdNext, cmdBack);
    QWidget::setTabOrder(cmdBack, cmdClose);
    QWidget::setTabOrder(cmdClose, cmdAbout);
}

void TfrmMain::FormShow()
{
    ShowPage(1);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::ShowPage(int n)
{
    for (QWidget* page : std::initializer_list<QWidget*>{framInit, framSources, framParams, framScan, framFinish})
        page->hide();
    // Drops are off by default; only page 2 turns them back on.
    setAcceptDrops(false);
    cmdNext->setText(QStringLiteral("Next >"));
    // Resets Next to plain text because page 3 makes it bold and page 5 renames it.
    QFont plain = cmdNext->font();
    plain.setBold(false);
    cmdNext->setFont(plain);

    switch (n) {
    case 1:
        cmdBack->setEnabled(false);
        cmdNext->setEnabled(true);
        CurrentFrame = framInit;
        break;
    case 2:
        setAcceptDrops(true);
        cmdBack->setEnabled(true);
        cmdNext->setEnabled(true);
        CurrentFrame = framSources;
        break;
    case 3: {
        cmdBack->setEnabled(true);
        cmdNext->setEnabled(true);
        CurrentFrame = framParams;
        // Runs the handler of whichever filter radio button is checked, so the page follows the
        // current choice each time it is entered.
        if (framParams->rbNoFilters->isChecked())
            framParams->rbNoFiltersEnter(nullptr);
        else
            framParams->rbUseFiltersEnter(nullptr);
        cmdNext->setText(QStringLiteral("Scan"));
        QFont bold = cmdNext->font();
        bold.setBold(true);
        cmdNext->setFont(bold);
        break;
    }
    case 4:
        cmdBack->setEnabled(false);
        cmdNext->setEnabled(false);
        CurrentFrame = framScan;
        // The progress bar is hidden before the scan starts.
        framScan->pb->hide();
        framScan->StartScan();
        break;
    case 5:
        cmdBack->setEnabled(false);
        cmdNext->setEnabled(true);
        // No case shows Close again, so from page 5 on it stays hidden.
        cmdClose->hide();
        cmdNext->setText(QStringLiteral("Close"));
        CurrentFrame = framFinish;
        break;
    default:
        // For any other n, only an error box is shown: CurrentFrame keeps the previous page, which
        // is shown again below, while PageIndex still becomes n.
        ErrorBox(u"Cannot find frame with such Index", u"Error", this);
        break;
    }

    PageIndex = n;
    // Picture n-1 belongs to page n; for example, page 3 gets imlWizImg[2], page3_settings.svg.
    if (n >= 1 && n <= int(imlWizImg.size()))
        imgCur->setPixmap(imlWizImg[size_t(n - 1)]);
    else
        imgCur->clear();
    if (CurrentFrame)
        CurrentFrame->show();
}

void TfrmMain::cmdNextClick()
{
    // On page 2 the wizard stays put when the source check fails.
    if (PageIndex == 2 && !framSources->CheckSources())
        return;
    if (PageIndex == 5) {
        platform::TerminateApplication();
        return;
    }
    ShowPage(PageIndex + 1);
}

void TfrmMain::cmdBackClick()
{
    ShowPage(PageIndex - 1);
}

void TfrmMain::cmdCloseClick()
{
    // Confirmation is asked only during the scan on page 4; No keeps the window open.
    if (PageIndex == 4 && !AskYesNo(u"Are you sure you want to stop scanning and close Pelmora?", u"", this))
        return;
    close();
}

void TfrmMain::cmdAboutClick()
{
    frmAbout->exec();
}

void TfrmMain::reject()
{
    // Esc opens About in place of closing the dialog, and does nothing while About is hidden or
    // disabled.
    if (cmdAbout->isVisible() && cmdAbout->isEnabled())
        cmdAbout->click();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Nothing stops a running scan: the end of the process ends it.
    event->accept();
    // Accepting alone would only close the window; the program is ended as well.
    platform::TerminateApplication();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepted only while drops are on and the data carries local file names.
    if (acceptDrops() && platform::CarriesLocalNames(event->mimeData()))
        event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptDrops() && platform::CarriesLocalNames(event->mimeData()))
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    if (!acceptDrops())
        return;
    event->acceptProposedAction();
    WMDropFiles(event->mimeData());
}

void TfrmMain::WMDropFiles(const QMimeData* dropped)
{
    const QByteArray name = platform::FirstDroppedName(dropped);
    if (name.isEmpty())
        return;
    WStr path = FromNativePath(name);
    // A dropped file becomes its containing folder; when SplitPath fails, the path is kept as it
    // is.
    if (!IsDirectory(path.Buffer)) {
        WStr folder;
        if (SplitPath(path, folder))
            path = folder;
    }
    // Ensures a trailing separator: "/pm/docs" becomes "/pm/docs/", and an empty path becomes the
    // separator alone.
    if (path.Length() == 0 || path.Buffer[path.Length() - 1] != platform::PathSeparator)
        path.Append(std::u16string(1, platform::PathSeparator).c_str());
    framSources->AddFolder(path);
}
