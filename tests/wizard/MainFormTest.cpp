// The wizard window: page transitions, its buttons, keys and the end of the program.
#include "WizardFixture.h"

#include "wizard/AboutForm.h"
#include "wizard/MainForm.h"
#include "wizard/TWFinishFrame.h"
#include "wizard/TWInitFrame.h"
#include "wizard/TWParamsFrame.h"
#include "wizard/TWScanFrame.h"
#include "wizard/TWSourceFrame.h"

#include "foundation/Helpers.h"

#include <QTest>

namespace {

// Maps a wizard page number to its frame, from 1 (Welcome) to 5 (Finish). Any other number gives
// null, so only 1 to 5 are passed in here.
QWidget* Page(int n)
{
    switch (n) {
    case 1:
        return framInit;
    case 2:
        return framSources;
    case 3:
        return framParams;
    case 4:
        return framScan;
    case 5:
        return framFinish;
    }
    return nullptr;
}

// Expected look of the wizard on one page: the page number, whether Back and Next are enabled,
// Next's caption and boldness, and whether Close is shown.
struct PageState
{
    int Page;
    bool BackEnabled;
    bool NextEnabled;
    const char* NextCaption;
    bool NextBold;
    bool CloseVisible;
};

// Follows the focus chain as Tab would, skipping widgets that take no focus and widgets inside w.
// It stops at null, or returns w itself if the chain comes all the way back round to it.
QWidget* NextFocusable(QWidget* w)
{
    QWidget* next = w->nextInFocusChain();
    while (next && next != w && (next->focusPolicy() == Qt::NoFocus || w->isAncestorOf(next)))
        next = next->nextInFocusChain();
    return next;
}

// Checks the whole window against s. Exactly one of the five frames is visible, and the window
// accepts drops only on page 2. The header image must match entry Page-1 of imlWizImg, so page 3
// compares with entry 2. The assert returns early so a null pixmap is never compared.
void ExpectState(const PageState& s)
{
    SCOPED_TRACE(testing::Message() << "page " << s.Page);
    EXPECT_EQ(frmMain->PageIndex, s.Page);
    EXPECT_EQ(frmMain->CurrentFrame, Page(s.Page));
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(Page(n)->isVisible(), n == s.Page) << "page " << n;
    EXPECT_EQ(frmMain->cmdBack->isEnabled(), s.BackEnabled);
    EXPECT_EQ(frmMain->cmdNext->isEnabled(), s.NextEnabled);
    EXPECT_EQ(frmMain->cmdNext->text(), QString::fromLatin1(s.NextCaption));
    EXPECT_EQ(frmMain->cmdNext->font().bold(), s.NextBold);
    EXPECT_EQ(frmMain->cmdClose->isVisible(), s.CloseVisible);
    EXPECT_EQ(frmMain->acceptDrops(), s.Page == 2);
    ASSERT_FALSE(frmMain->imgCur->pixmap().isNull());
    EXPECT_EQ(frmMain->imgCur->pixmap().toImage(), frmMain->imlWizImg[size_t(s.Page - 1)].toImage());
}

class MainFormTest : public WizardFixture
{
protected:
    // Puts the fixture's temporary folder straight into the Sources list, so Next can leave page 2
    // without the "add at least one source" box.
    void AddListedFolder() { framSources->AddFolder(ToWStr(temp.path())); }
};

} // namespace

TEST_F(MainFormTest, WindowAsBuilt)
{
    EXPECT_EQ(frmMain->windowTitle(), QStringLiteral("Pelmora " PELMORA_VERSION));
    EXPECT_EQ(frmMain->size(), QSize(643, 427));
    for (QPushButton* b : {frmMain->cmdAbout, frmMain->cmdClose, frmMain->cmdBack, frmMain->cmdNext})
        EXPECT_EQ(b->size(), QSize(85, 27)) << b->objectName().toStdString();
    EXPECT_EQ(frmMain->cmdAbout->text(), QStringLiteral("About..."));
    EXPECT_EQ(frmMain->cmdBack->text(), QStringLiteral("< Back"));
    EXPECT_TRUE(frmMain->cmdNext->isDefault());
    // Tab order: Next, Back, Close, About.
    EXPECT_EQ(NextFocusable(frmMain->cmdNext), frmMain->cmdBack);
    EXPECT_EQ(NextFocusable(frmMain->cmdBack), frmMain->cmdClose);
    EXPECT_EQ(NextFocusable(frmMain->cmdClose), frmMain->cmdAbout);
    EXPECT_EQ(framSources->lst->topLevelItemCount(), 0);
}

TEST_F(MainFormTest, PageTransitionTable)
{
    // Fields in order: page, Back enabled, Next enabled, Next caption, Next bold, Close visible.
    // Only Settings turns Next into a bold "Scan".
    const PageState welcome{1, false, true, "Next >", false, true};
    const PageState sources{2, true, true, "Next >", false, true};
    const PageState settings{3, true, true, "Scan", true, true};

    ExpectState(welcome);
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    ExpectState(sources);

    // An empty list keeps the wizard on page 2 and says why.
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    ExpectState(sources);
    ASSERT_EQ(platform::ShownBoxes().size(), 1);
    EXPECT_EQ(platform::ShownBoxes()[0].text, QStringLiteral("Please add at least one source directory"));
    EXPECT_EQ(platform::ShownBoxes()[0].caption, QStringLiteral("Info"));
    EXPECT_EQ(platform::ShownBoxes()[0].icon, platform::MsgIcon::Information);
    EXPECT_EQ(platform::ShownBoxes()[0].owner, frmMain);

    // With one folder listed, the same Next click that was refused before now reaches Settings.
    AddListedFolder();
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    ExpectState(settings);
    QTest::mouseClick(frmMain->cmdBack, Qt::LeftButton);
    ExpectState(sources);
    QTest::mouseClick(frmMain->cmdBack, Qt::LeftButton);
    ExpectState(welcome);
    // Two clicks from Welcome land on Settings because the Sources list kept its folder.
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    ExpectState(settings);
    EXPECT_EQ(Rows().size(), 1) << "the list keeps its rows across pages";
    EXPECT_EQ(launcher.Terminations, 0);
}

TEST_F(MainFormTest, ScanningPageLocksTheWizardAndCloseAsksFirst)
{
    AddListedFolder();
    // Jumps straight to Settings so Next starts the scan. On page 4 both Back and Next are
    // disabled and the progress bar stays hidden.
    frmMain->ShowPage(3);
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    ExpectState({4, false, false, "Next >", false, true});
    EXPECT_TRUE(framScan->pb->isHidden());

    // No leaves the window, page and scan as they were, with no termination counted. The second
    // click answers Yes and counts exactly one termination.
    platform::SetNextAnswer(platform::MsgAnswer::No);
    QTest::mouseClick(frmMain->cmdClose, Qt::LeftButton);
    ASSERT_EQ(platform::ShownBoxes().size(), 1);
    const platform::MessageRequest question = platform::ShownBoxes()[0];
    EXPECT_EQ(question.text, QStringLiteral("Are you sure you want to stop scanning and close Pelmora?"));
    EXPECT_EQ(question.caption, QString());
    EXPECT_EQ(question.icon, platform::MsgIcon::Warning);
    EXPECT_EQ(question.buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(launcher.Terminations, 0);
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_EQ(frmMain->PageIndex, 4);

    platform::SetNextAnswer(platform::MsgAnswer::Yes);
    QTest::mouseClick(frmMain->cmdClose, Qt::LeftButton);
    EXPECT_EQ(launcher.Terminations, 1);
}

TEST_F(MainFormTest, CloseEndsTheProgramWithoutAskingOnOtherPages)
{
    // Close hides the window, so each pass shows it again. Comparing with the count taken before
    // the click checks for exactly one termination per page.
    for (int page : {1, 2, 3}) {
        SCOPED_TRACE(page);
        frmMain->show();
        frmMain->ShowPage(page);
        const int before = launcher.Terminations;
        QTest::mouseClick(frmMain->cmdClose, Qt::LeftButton);
        EXPECT_EQ(launcher.Terminations, before + 1);
        EXPECT_FALSE(frmMain->isVisible());
    }
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

TEST_F(MainFormTest, CloseBoxEndsTheProgramWithoutAskingEvenWhileScanning)
{
    // close() acts like the window's close box. Unlike cmdClose on page 4, it ends the program
    // without the stop-scanning question.
    frmMain->ShowPage(4);
    frmMain->close();
    EXPECT_EQ(launcher.Terminations, 1);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

TEST_F(MainFormTest, FinishPageHasNoCloseAndNextEndsTheProgram)
{
    frmMain->ShowPage(5);
    ExpectState({5, false, true, "Close", false, false});
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    EXPECT_EQ(launcher.Terminations, 1);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
    // Nothing shows the Close button again.
    frmMain->ShowPage(1);
    EXPECT_FALSE(frmMain->cmdClose->isVisible());
}

TEST_F(MainFormTest, PageOutsideTheWizardIsReported)
{
    frmMain->ShowPage(3);
    // Page 6 has no frame, so only the error box is expected. PageIndex still becomes 6 and the
    // header image is cleared. The Settings frame stays visible, while Next drops back to a plain
    // "Next >".
    frmMain->ShowPage(6);
    ASSERT_EQ(platform::ShownBoxes().size(), 1);
    EXPECT_EQ(platform::ShownBoxes()[0].text, QStringLiteral("Cannot find frame with such Index"));
    EXPECT_EQ(platform::ShownBoxes()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(platform::ShownBoxes()[0].icon, platform::MsgIcon::Error);
    EXPECT_EQ(frmMain->PageIndex, 6);
    EXPECT_TRUE(frmMain->imgCur->pixmap().isNull());
    EXPECT_TRUE(framParams->isVisible()) << "the page shown before stays";
    EXPECT_EQ(frmMain->cmdNext->text(), QStringLiteral("Next >"));
    EXPECT_FALSE(frmMain->cmdNext->font().bold());
}

TEST_F(MainFormTest, EscOpensTheAboutBox)
{
    bool shown = false;
    // The lambda runs once the About box is up modally. It closes the box so that PressKey can
    // return, and the wizard must still be on page 1 afterwards.
    WhenModal(frmAbout, [&] {
        shown = true;
        frmAbout->close();
    });
    frmMain->cmdNext->setFocus();
    PressKey(Qt::Key_Escape);
    EXPECT_TRUE(shown);
    EXPECT_EQ(frmMain->PageIndex, 1);
    EXPECT_TRUE(frmMain->isVisible());
}

TEST_F(MainFormTest, EnterPressesNextUnlessAnotherButtonHasTheFocus)
{
    // Next is the default button, so Return on it advances from page 1 to page 2.
    frmMain->cmdNext->setFocus();
    PressKey(Qt::Key_Return);
    EXPECT_EQ(frmMain->PageIndex, 2);

    // Enter on the focused Back button presses Back, not Next.
    frmMain->cmdBack->setFocus();
    PressKey(Qt::Key_Return);
    EXPECT_EQ(frmMain->PageIndex, 1);

    // With the focus on a control that is no button, Enter goes to the default button.
    frmMain->ShowPage(2);
    framSources->AddFolder(ToWStr(temp.path()));
    framSources->lst->setFocus();
    PressKey(Qt::Key_Return);
    EXPECT_EQ(frmMain->PageIndex, 3);

    // A disabled Next is not pressed.
    frmMain->ShowPage(4);
    // The focus is on the form itself, so Return goes to the default button. That button is
    // disabled on page 4, and the page must not change.
    frmMain->setFocus();
    QTest::keyClick(frmMain, Qt::Key_Return);
    EXPECT_EQ(frmMain->PageIndex, 4);
}
