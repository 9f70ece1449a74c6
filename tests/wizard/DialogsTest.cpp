// The start-up windows, the Welcome and Finish pages, the About box and the program-files warning.
#include "WizardFixture.h"

#include "review/EditorForm.h"
#include "review/RBNoteForm.h"
#include "wizard/AboutForm.h"
#include "wizard/FilterForm.h"
#include "wizard/MainForm.h"
#include "wizard/SourceWarningForm.h"
#include "wizard/TWFinishFrame.h"
#include "wizard/TWInitFrame.h"
#include "wizard/TWParamsFrame.h"
#include "wizard/TWScanFrame.h"
#include "wizard/TWSourceFrame.h"
#include "wizard/Warning2Form.h"

#include "platform/gui/DesktopShell.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QTest>

namespace {

using DialogsTest = WizardFixture;

} // namespace

TEST_F(DialogsTest, StartUpCreatesEveryWindowAndShowsOnlyTheWizard)
{
    QWidget* const windows[] = {frmMain, frmWarning1, frmFilter, frmRBNote, frmEditor, frmAbout, frmWarning2};
    for (QWidget* w : windows)
        ASSERT_NE(w, nullptr);
    EXPECT_TRUE(frmMain->isVisible());
    for (QWidget* w : windows) {
        if (w != frmMain) {
            EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
        }
    }
    for (QWidget* page : std::initializer_list<QWidget*>{framInit, framSources, framParams, framScan, framFinish})
        EXPECT_EQ(page->parentWidget(), frmMain->panM);
}

// Shown from the results window (its only caller), the deletion-mode dialog belongs to it and opens over it, away
// from the wizard window.
TEST_F(DialogsTest, DeletionModeDialogOpensOverTheResultsWindow)
{
    EXPECT_EQ(frmRBNote->parentWidget(), frmEditor);
    frmMain->move(0, 0);
    frmEditor->setGeometry(300, 200, 800, 600);
    frmEditor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmEditor));
    QPoint centre;
    WhenModal(frmRBNote, [&centre] {
        centre = frmRBNote->geometry().center();
        frmRBNote->cmdOk->click();
    });
    frmEditor->mnuChangeDeletionMode->trigger();
    frmEditor->hide();
    EXPECT_LE((centre - frmEditor->geometry().center()).manhattanLength(), 4);
}

TEST_F(DialogsTest, WelcomeAndFinishPages)
{
    EXPECT_EQ(framInit->sLabelFX1->text(), QStringLiteral("Welcome!"));
    EXPECT_EQ(framInit->sLabel1->text(),
              QStringLiteral("With the help of Pelmora you can easily scan your drives for identical\r\nfiles and "
                             "delete unused ones. It will increase space on your drives and improve\r\ntotal system "
                             "performance.\r\n\r\n\r\n        It is recommended that you close all other "
                             "applications before continuing."));
    EXPECT_EQ(framInit->sLabel2->text(), QStringLiteral("Please, click the Next button to continue."));
    EXPECT_FALSE(framInit->Image2->pixmap().isNull());
    EXPECT_EQ(framFinish->sLabelFX1->text(), QStringLiteral("Finish"));
    EXPECT_EQ(framFinish->sLabel1->text(), QStringLiteral("All operations were aborted by user."));
    EXPECT_EQ(framFinish->cmdScanAnotherLocation->text(), QStringLiteral("Scan another location"));
    EXPECT_TRUE(framFinish->cmdScanAnotherLocation->font().bold());
}

TEST_F(DialogsTest, ScanAnotherLocationStartsTheOwnExecutableWithoutArgumentsAndEnds)
{
    frmMain->ShowPage(5);
    QTest::mouseClick(framFinish->cmdScanAnotherLocation, Qt::LeftButton);
    ASSERT_EQ(launcher.Launches.size(), 1u);
    EXPECT_EQ(launcher.Launches[0].Program, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(launcher.Launches[0].Arguments.isEmpty());
    EXPECT_EQ(launcher.Terminations, 1);
}

TEST_F(DialogsTest, AboutBoxTextsAndLinks)
{
    EXPECT_EQ(frmAbout->windowTitle(), QStringLiteral("About..."));
    EXPECT_EQ(frmAbout->size(), QSize(402, 324));
    EXPECT_EQ(frmAbout->sLabel5->text(), QStringLiteral("Pelmora"));
    EXPECT_EQ(frmAbout->sLabel1->text(), QStringLiteral("Version: " PELMORA_VERSION));
    EXPECT_EQ(frmAbout->sLabel2->text(), QStringLiteral("Official website:"));
    EXPECT_EQ(frmAbout->sLabel3->text(), QStringLiteral("Official support:"));
    EXPECT_EQ(frmAbout->sWebLabel2->text(), QStringLiteral("Support"));
    EXPECT_EQ(frmAbout->cmdOK->text(), QStringLiteral("&OK"));
    EXPECT_EQ(frmAbout->sLabel7->text(),
              QStringLiteral("This software uses the FreeImage open source image library under the FIPL."));
    EXPECT_FALSE(frmAbout->Image1->pixmap().isNull());
    for (const platform::WebLabel* link : {frmAbout->sWebLabel1, frmAbout->sWebLabel2}) {
        SCOPED_TRACE(link->objectName().toStdString());
        ASSERT_TRUE(link->url().isLocalFile()) << "the links lead into the documentation that ships";
        EXPECT_TRUE(QFileInfo(link->url().toLocalFile()).isFile()) << link->url().toString().toStdString();
        EXPECT_TRUE(link->font().underline());
    }
    // The link turns red under the pointer and back when it leaves.
    platform::WebLabel* link = frmAbout->sWebLabel1;
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(32, 51, 84));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), platform::WebLabel::HoverColour());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(32, 51, 84));

    platform::SetShellRequestsCarriedOut(false);
    platform::ClearShellRequests();
    WhenModal(frmAbout, [&] {
        QTest::mouseClick(frmAbout->sWebLabel2, Qt::LeftButton);
        frmAbout->close();
    });
    QTest::mouseClick(frmMain->cmdAbout, Qt::LeftButton);
    platform::SetShellRequestsCarriedOut(true);
    const auto requests = platform::ShellRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].verb, platform::ShellVerb::Open);
    EXPECT_EQ(requests[0].url, frmAbout->sWebLabel2->url());
}

TEST_F(DialogsTest, AboutBoxClosesEveryWayAndShowsTheSameEachTime)
{
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"OK", [] { QTest::mouseClick(frmAbout->cmdOK, Qt::LeftButton); }},
        {"Esc", [] { PressKey(Qt::Key_Escape, frmAbout); }},
        {"Enter", [] { PressKey(Qt::Key_Return); }},
        {"close box", [] { frmAbout->close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.first);
        bool shown = false;
        const std::function<void()> close = way.second;
        WhenModal(frmAbout, [&] {
            shown = true;
            EXPECT_EQ(frmAbout->sLabel1->text(), QStringLiteral("Version: " PELMORA_VERSION));
            close();
        });
        QTest::mouseClick(frmMain->cmdAbout, Qt::LeftButton);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(frmAbout->isVisible());
    }
    EXPECT_EQ(launcher.Terminations, 0);
}

TEST_F(DialogsTest, ProgramFilesWarningAnswers)
{
    EXPECT_EQ(frmWarning1->windowTitle(), QStringLiteral("Warning"));
    EXPECT_EQ(frmWarning1->size(), QSize(476, 290));
    EXPECT_EQ(frmWarning1->lblInfo->text(), QStringLiteral("Total program files found: %f\r\nLocation: %l"));
    EXPECT_EQ(frmWarning1->cmdNo->text(), QStringLiteral("No, stop"));
    EXPECT_EQ(frmWarning1->cmdYes->text(), QStringLiteral("Yes, continue"));
    EXPECT_EQ(frmWarning1->Answer, 0);

    struct Step
    {
        const char* How;
        std::function<void()> Answer;
        int Expected;
    };
    const Step steps[] = {
        {"close box before any answer", [] { frmWarning1->close(); }, 0},
        {"Yes", [] { QTest::mouseClick(frmWarning1->cmdYes, Qt::LeftButton); }, 1},
        {"close box after Yes", [] { frmWarning1->close(); }, 1},
        {"Esc", [] { PressKey(Qt::Key_Escape, frmWarning1); }, 0},
        {"Enter with the focus on Yes",
         [] {
             frmWarning1->cmdYes->setFocus();
             PressKey(Qt::Key_Return);
         },
         1},
        {"Enter where the focus starts", [] { PressKey(Qt::Key_Return); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.How);
        WhenModal(frmWarning1, step.Answer);
        frmWarning1->exec();
        EXPECT_EQ(frmWarning1->Answer, step.Expected);
    }
}
