// The Sources page: the whole-disk question, the system-folder warnings, the nesting rules, removal of rows.
#include "MountPoints.h"
#include "WizardFixture.h"

#include "foundation/Helpers.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/FolderPicker.h"
#include "wizard/MainForm.h"
#include "wizard/TWSourceFrame.h"
#include "wizard/Warning2Form.h"

#include <QTest>

namespace {

// The full text the recorded whole-disk box must match, compared as a whole, including both line
// breaks and the trailing space.
const QString wholeDiskQuestion = QStringLiteral(
    "We don't recommend you to scan the whole disk. It can take a lot of time and resources. Please, try to scan "
    "the folders with your personal data.\n\nAre you sure you want to scan the whole disk? ");
// Box texts for the two refused nesting cases: the same folder added again, and a folder under one
// already listed.
const QString alreadyListed = QStringLiteral("This folder is already in the list");
const QString parentListed =
    QStringLiteral("This folder will be scanned automatically as its parent folder already in the list");

// A mount point other than "/", or empty when this machine has none.
QString OtherMountPoint()
{
    // Skips "/" and anything beginning "/usr" or "/opt", so the chosen mount point draws no
    // system-folder warning and the test on it can expect zero warnings.
    for (const QString& point : MountPointsFromMountinfo())
        if (point != u"/" && !point.startsWith(u"/usr") && !point.startsWith(u"/opt"))
            return point;
    return {};
}

// Opens the Sources page and answers every showing of frmWarning2 automatically, counting each one
// in warnings and clicking Yes or No by warningAnswer; a test sets autoAnswer to false to drive
// the dialog itself.
class SourcesTest : public WizardFixture
{
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // Page 2 is the Sources page, the only page that accepts drops.
        frmMain->ShowPage(2);
        // AnswerEveryShowing keeps polling after each showing, so several warnings within one test
        // are each counted and answered.
        AnswerEveryShowing(frmWarning2, [this] {
            if (!autoAnswer)
                return;
            ++warnings;
            (warningAnswer ? frmWarning2->cmdYes : frmWarning2->cmdNo)->click();
        });
    }

    // Calls AddFolder directly with the path as given, with no trailing separator added, unlike
    // the drop path in WMDropFiles.
    static void Add(const QString& path) { framSources->AddFolder(ToWStr(path)); }
    // Rows must be given as they are stored, ending in "/", or the assertion fails; the recorded
    // boxes are then cleared so BoxTexts sees only boxes from the step under test.
    static void List(const QStringList& rows)
    {
        for (const QString& row : rows)
            Add(row);
        ASSERT_EQ(Rows(), rows);
        platform::ClearShownBoxes();
    }

    // Showings of frmWarning2 answered by the fixture since SetUp, or since a test reset it.
    int warnings = 0;
    // True clicks cmdYes and false clicks cmdNo on each automatic answer.
    bool warningAnswer = true;
    // While false, the watcher returns without counting or clicking, so the dialog waits for the
    // test's own action.
    bool autoAnswer = true;
};

} // namespace

// "/" is the parent of both listed folders, so after Yes to the question and the automatic Yes to
// the warning it replaces them as the only row.
TEST_F(SourcesTest, RootAsksTheWholeDiskQuestionThenWarnsOnceAndReplacesListedFolders)
{
    List({QStringLiteral("/pm-home/a/"), QStringLiteral("/pm-data/")});
    // Scripts the answer of the next message box; TearDown fails the test if it goes unused.
    platform::SetNextAnswer(platform::MsgAnswer::Yes);
    Add(QStringLiteral("/"));
    ASSERT_EQ(platform::ShownBoxes().size(), 1);
    const platform::MessageRequest q = platform::ShownBoxes()[0];
    EXPECT_EQ(q.text, wholeDiskQuestion);
    EXPECT_EQ(q.caption, QStringLiteral("Info"));
    EXPECT_EQ(q.icon, platform::MsgIcon::Warning);
    EXPECT_EQ(q.buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(q.owner, frmMain);
    EXPECT_EQ(warnings, 1) << "the root begins /usr; /opt is not tested after an accepted warning";
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("/")});
}

TEST_F(SourcesTest, RefusalsLeaveTheListAsItWas)
{
    List({QStringLiteral("/pm-data/")});

    // The question is answered No, so no warning can appear and the list stays as it was.
    platform::SetNextAnswer(platform::MsgAnswer::No);
    Add(QStringLiteral("/"));
    EXPECT_EQ(warnings, 0) << "No to the whole-disk question ends the addition";

    // From here on every warning is refused.
    warningAnswer = false;
    // Each path draws exactly one warning and, once refused, adds nothing. "/usrlocal" begins with
    // "/usr" and "/op" is a prefix of "/opt", so the check works as a plain prefix test in both
    // directions, and a refusal stops any further checks.
    for (const char* path : {"/usr", "/usr/share/doc", "/opt/tool", "/usrlocal", "/op", "/"}) {
        SCOPED_TRACE(path);
        // "/" first needs Yes to the whole-disk question, otherwise the warning is never reached.
        if (QString::fromLatin1(path) == QLatin1String("/"))
            platform::SetNextAnswer(platform::MsgAnswer::Yes);
        const int before = warnings;
        Add(QString::fromLatin1(path));
        EXPECT_EQ(warnings, before + 1);
        EXPECT_EQ(Rows(), QStringList{QStringLiteral("/pm-data/")});
    }
}

TEST_F(SourcesTest, SystemFolderWarningsWhenAccepted)
{
    struct Case
    {
        const char* Path;
        int Warnings;
        const char* Row;
    };
    const Case cases[] = {
        {"/usr", 1, "/usr/"},              // the system folder itself; /opt not tested
        {"/usr/share/", 1, "/usr/share/"}, // inside it
        {"/opt/tool", 1, "/opt/tool/"},    // inside the program folder: /usr answers 1 first
        {"/usrlocal", 1, "/usrlocal/"},    // no separator rule: a sibling whose name begins the same
        {"/home/pm-user", 0, "/home/pm-user/"},
        {"/Usr", 0, "/Usr/"}, // letter case counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        // Each case starts from an empty list, so rows from earlier cases cannot count as parents
        // or duplicates.
        framSources->lst->clear();
        warnings = 0;
        Add(QString::fromLatin1(c.Path));
        EXPECT_EQ(warnings, c.Warnings);
        EXPECT_EQ(Rows(), QStringList{QString::fromLatin1(c.Row)});
    }
    // Neither the warnings nor the additions produce a message box; frmWarning2 is a dialog and is
    // not among the recorded boxes.
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

TEST_F(SourcesTest, MountedFileSystemRootAsksOnlyTheWholeDiskQuestion)
{
    const QString mount = OtherMountPoint();
    // Skipped rather than failed, since the test depends on this machine's mounts.
    if (mount.isEmpty())
        GTEST_SKIP() << "no mount point besides /";
    platform::SetNextAnswer(platform::MsgAnswer::Yes);
    Add(mount);
    // Another file system's root counts as a whole disk, so only the question is shown.
    ASSERT_EQ(BoxTexts(), QStringList{wholeDiskQuestion});
    EXPECT_EQ(warnings, 0);
    // The stored row gains a trailing "/", e.g. "/mnt" becomes "/mnt/".
    EXPECT_EQ(Rows(), QStringList{mount + QLatin1Char('/')});
}

TEST_F(SourcesTest, NestingRules)
{
    struct Case
    {
        QStringList Listed;
        QString Added;
        QStringList After;
        QString Box;
    };
    // The fourth case shows that adding a parent drops its listed children "/pm/data/a/" and
    // "/pm/data/b/" and appends the parent after the other rows, with no box. The fifth shows that
    // "/pm/a" is no parent of "/pm/ab/" here, and the last two show that letter case counts.
    const Case cases[] = {
        {{"/pm/home/"}, "/pm/home", {"/pm/home/"}, alreadyListed},  // from the picker
        {{"/pm/home/"}, "/pm/home/", {"/pm/home/"}, alreadyListed}, // from a drop
        {{"/pm/data/"}, "/pm/data/photos", {"/pm/data/"}, parentListed},
        {{"/pm/archive/old/", "/pm/data/a/", "/pm/x/", "/pm/data/b/"},
         "/pm/data",
         {"/pm/archive/old/", "/pm/x/", "/pm/data/"},
         {}},
        {{"/pm/ab/"}, "/pm/a", {"/pm/ab/", "/pm/a/"}, {}},
        {{"/pm/Data/"}, "/pm/data", {"/pm/Data/", "/pm/data/"}, {}},
        {{"/pm/data/"}, "/pm/DATA/photos", {"/pm/data/", "/pm/DATA/photos/"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Added.toStdString());
        // Clears the list so each case's Listed rows are the whole list.
        framSources->lst->clear();
        List(c.Listed);
        Add(c.Added);
        EXPECT_EQ(Rows(), c.After);
        // Exactly one box when a refusal is expected, none otherwise.
        EXPECT_EQ(BoxTexts(), c.Box.isEmpty() ? QStringList() : QStringList{c.Box});
        if (!c.Box.isEmpty()) {
            EXPECT_EQ(platform::ShownBoxes()[0].caption, QStringLiteral("Info"));
        }
    }
    // No "/pm" path matches the system folders, so no case draws the warning.
    EXPECT_EQ(warnings, 0);
}

TEST_F(SourcesTest, RowsShowTheClosedFolder)
{
    Add(QStringLiteral("/pm/a"));
    const QTreeWidgetItem* row = framSources->lst->topLevelItem(0);
    // The icons are compared as 16-pixel images, since QIcon itself cannot be compared; iml1[2] is
    // the expected folder picture.
    EXPECT_EQ(row->icon(0).pixmap(16).toImage(), framSources->iml1[2].pixmap(16).toImage());
    EXPECT_EQ(row->childCount(), 0);
}

TEST_F(SourcesTest, RemoveTakesTheSelectedRowsByButtonAndByDeleteKey)
{
    const QStringList four{"/pm/1/", "/pm/2/", "/pm/3/", "/pm/4/"};
    // Runs the same steps twice, once through cmdRemove and once through the Delete key, each pass
    // starting from the same four rows.
    for (int viaKey = 0; viaKey < 2; ++viaKey) {
        SCOPED_TRACE(viaKey ? "Delete key" : "Remove button");
        framSources->lst->clear();
        List(four);
        QTreeWidget* lst = framSources->lst;

        // With no row selected nothing happens.
        lst->clearSelection();
        if (viaKey) {
            lst->setFocus();
            QTest::keyClick(lst, Qt::Key_Delete, Qt::ShiftModifier);
        } else {
            QTest::mouseClick(framSources->cmdRemove, Qt::LeftButton);
        }
        EXPECT_EQ(Rows(), four);

        // Rows 0 and 2 are selected together; only "/pm/2/" and "/pm/4/" remaining shows that
        // every selected row goes, not just the current one.
        lst->topLevelItem(0)->setSelected(true);
        lst->topLevelItem(2)->setSelected(true);
        if (viaKey) {
            lst->setFocus();
            QTest::keyClick(lst, Qt::Key_Delete);
        } else {
            QTest::mouseClick(framSources->cmdRemove, Qt::LeftButton);
        }
        EXPECT_EQ(Rows(), (QStringList{"/pm/2/", "/pm/4/"}));
    }
}

TEST_F(SourcesTest, FolderPickerAddsTheChosenFolder)
{
    // Answers are used in queue order: the first click gets the path, the second gets nullopt, the
    // picker's cancel.
    platform::FolderPicker::QueueAnswer(QStringLiteral("/pm/docs"));
    platform::FolderPicker::QueueAnswer(std::nullopt);
    QTest::mouseClick(framSources->cmdAddFolder, Qt::LeftButton);
    // The picked path is stored with a trailing "/".
    EXPECT_EQ(Rows(), QStringList{"/pm/docs/"});
    QTest::mouseClick(framSources->cmdAddFolder, Qt::LeftButton);
    EXPECT_EQ(Rows(), QStringList{"/pm/docs/"}) << "a cancelled picker adds nothing";
    EXPECT_EQ(framSources->dlgPath.Caption, QStringLiteral("Select a folder"));
}

TEST_F(SourcesTest, EmptyPathAddsNothing)
{
    // An empty path adds no row and shows neither a warning nor a box.
    Add(QString());
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(warnings, 0);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

// The warning's answer: Esc and Enter on "No" refuse; the close box repeats the previous answer.
TEST_F(SourcesTest, WarningAnswerSemantics)
{
    struct Step
    {
        const char* How;
        std::function<void()> Answer;
        bool Added;
    };
    // The steps run in order without resetting the dialog, so each close-box step depends on the
    // answer left by the step before it.
    const Step steps[] = {
        {"close box before any answer", [] { frmWarning2->close(); }, false},
        {"Esc", [] { PressKey(Qt::Key_Escape, frmWarning2); }, false},
        {"Enter where the focus starts", [] { PressKey(Qt::Key_Return); }, false},
        {"Yes", [] { QTest::mouseClick(frmWarning2->cmdYes, Qt::LeftButton); }, true},
        {"close box after Yes", [] { frmWarning2->close(); }, true},
        {"No", [] { QTest::mouseClick(frmWarning2->cmdNo, Qt::LeftButton); }, false},
        {"close box after No", [] { frmWarning2->close(); }, false},
    };
    // Keeps the fixture's automatic answerer away, so only each step's action answers the dialog.
    autoAnswer = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.How);
        framSources->lst->clear();
        // Acts on a single showing; the focus check shows the dialog opens with cmdNo focused,
        // which is why Enter refuses.
        WhenModal(frmWarning2, [&] {
            EXPECT_EQ(QApplication::focusWidget(), frmWarning2->cmdNo);
            step.Answer();
        });
        // Calls the check directly; the expectations below show 2 returned after acceptance and 0
        // after refusal.
        const int r = framSources->CheckSystemFolder(ToWStr(platform::SystemFolder()), ToWStr("/usr/lib"));
        EXPECT_EQ(r, step.Added ? 2 : 0);
        // Whatever the answer, the dialog must be hidden again.
        EXPECT_FALSE(frmWarning2->isVisible());
    }
}

TEST_F(SourcesTest, WarningDialogAsBuilt)
{
    EXPECT_EQ(frmWarning2->windowTitle(), QStringLiteral("Warning"));
    EXPECT_EQ(frmWarning2->size(), QSize(482, 185));
    EXPECT_EQ(frmWarning2->sLabel1->text(), QStringLiteral("The location you selected contains system files"));
    EXPECT_EQ(frmWarning2->sLabel2->text(),
              QStringLiteral("We advice you to scan only those locations where your personal files are. Removing "
                             "duplicates among program/system files can cause software failures. "));
    EXPECT_EQ(frmWarning2->sLabel3->text(), QStringLiteral("Are you sure you want to scan this location?"));
    EXPECT_EQ(frmWarning2->cmdYes->text(), QStringLiteral("Yes, I understand the risk"));
    EXPECT_EQ(frmWarning2->cmdNo->text(), QStringLiteral("No"));
    EXPECT_TRUE(frmWarning2->cmdNo->font().bold());
    EXPECT_TRUE(frmWarning2->cmdNo->isDefault());
    EXPECT_FALSE(frmWarning2->Image1->pixmap().isNull());
    // Answer starts at 0, the refusal value, before any showing.
    EXPECT_EQ(frmWarning2->Answer, 0);
}
