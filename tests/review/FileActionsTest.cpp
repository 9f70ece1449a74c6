// The results window's file actions over real files in a temporary folder: removal from the lists and the file
// table, deletion to the trash or for good, keep only, the deletion-mode question, run and show in folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Helpers.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/gui/DesktopShell.h"
#include "review/EditorForm.h"
#include "review/RBNoteForm.h"

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Node = APMFileTable::Node;

const QString CannotDelete = QStringLiteral(
    "Cannot delete file %1\nPlease, close all other applications and try again. The problem may also occur when "
    "Pelmora hasn't administrator's rights.");
const QString Changed = QStringLiteral("%1 was not deleted: it was changed after the scan.");
const QString NoCopyLeft = QStringLiteral("%1 was not deleted: no unchanged copy of it would be left.");
const QString EveryCopy = QStringLiteral(
    "Every copy of %1 would be deleted (%2 files), and no copy of it would be left.\n\nDelete them all?");
// The same for one file whose only copies left do not count, with the line that says why.
const QString NoRealCopy = QStringLiteral(
    "Every copy of %1 would be deleted (1 file), and no copy of it would be left.\n\n%2\n\nDelete them all?");

// Answers the deletion-mode dialog whenever it is shown: picks the mode, then presses OK (or the close box).
class ModeDialogAnswer : public QObject
{
public:
    explicit ModeDialogAnswer(TfrmRBNote* dialog) : Dialog(dialog) { dialog->installEventFilter(this); }

    int Shown = 0;
    bool UseTrash = true;
    bool CloseBox = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == Dialog && event->type() == QEvent::Show) {
            ++Shown;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    (UseTrash ? Dialog->rbUseRB : Dialog->sRadioButton1)->click();
                    if (CloseBox)
                        Dialog->close();
                    else
                        Dialog->findChild<QPushButton*>("cmdOk")->click();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    TfrmRBNote* Dialog;
};

class FileActions : public ::testing::Test
{
protected:
    // The home trash goes to a folder of this run; set before the first deletion of the process.
    static void SetUpTestSuite()
    {
        DataHome = new QTemporaryDir;
        qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome->path()));
        // The home trash is used for files on the home folder's file system: the test's files are on this one.
        QDir().mkpath(DataHome->filePath("home"));
        qputenv("HOME", QFile::encodeName(DataHome->filePath("home")));
    }
    static void TearDownTestSuite()
    {
        delete DataHome;
        DataHome = nullptr;
    }
    static inline QTemporaryDir* DataHome = nullptr;

    QTemporaryDir dir;
    APMFileTable table;
    TfrmRBNote note;
    ModeDialogAnswer answer{&note};
    TfrmEditor form;
    std::map<QString, Node*> nodes;

    void SetUp() override
    {
        frmRBNote = &note;
        QDir(DataHome->filePath("Trash")).removeRecursively();
        platform::SetShellRequestsCarriedOut(false);
        platform::ClearShellRequests();
        platform::ClearShownBoxes();
        platform::ClearNextAnswers();
    }

    void TearDown() override
    {
        frmRBNote = nullptr;
        platform::ClearNextAnswers();
        platform::SetShellRequestsCarriedOut(true);
    }

    // A name within the test's folder, or an absolute path.
    QString PathOf(const QString& name) const { return name.startsWith('/') ? name : dir.filePath(name); }

    // One group of identical files, names in the order the window lists them (the last is the group's leader).
    // Groups are added smallest first, as the scan leaves the table.
    void AddGroup(const QStringList& names, int size, std::uint32_t group)
    {
        const QByteArray content(size, char('a' + group));
        for (const QString& name : names) {
            QFile file(PathOf(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        AddRecords(names, size, group);
    }

    // The records of a group whose files are on disk already.
    void AddRecords(const QStringList& names, int size, std::uint32_t group)
    {
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            const QByteArray native = platform::PathToNativeQ(PathOf(names[i]));
            auto* record = new AFTItem(ToWStr(PathOf(names[i])), size, 32);
            record->Group = group;
            // As the walk found it.
            const qsizetype slash = native.lastIndexOf('/');
            const int folder = platform::OpenFolderPath(native.left(slash + 1));
            struct stat found = {};
            EXPECT_EQ(fstatat(folder, native.constData() + slash + 1, &found, AT_SYMLINK_NOFOLLOW), 0);
            close(folder);
            record->SetIdentity(platform::IdentityOf(found));
            table.Append(record);
            nodes[names[i]] = table.Tail;
        }
    }

    // Groups of 2 (size 3), 3 (size 5) and 2 (size 7) files: listed c, b, a.
    void ThreeGroups()
    {
        AddGroup({"a1", "a2"}, 3, 1);
        AddGroup({"b1", "b2", "b3"}, 5, 2);
        AddGroup({"c1", "c2"}, 7, 3);
    }

    void Show()
    {
        form.Results = &table;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    QStringList Files() const
    {
        QStringList names;
        for (int i = 0; i < form.lstFiles->topLevelItemCount(); ++i)
            names << QFileInfo(form.lstFiles->topLevelItem(i)->text(0)).fileName();
        return names;
    }

    QStringList SelectedFiles() const
    {
        QStringList names;
        for (int i = 0; i < form.lstFiles->topLevelItemCount(); ++i)
            if (form.lstFiles->topLevelItem(i)->isSelected())
                names << QFileInfo(form.lstFiles->topLevelItem(i)->text(0)).fileName();
        return names;
    }

    // Group rows as "count@first listed file" (the first file is the record the row refers to).
    QStringList Groups() const
    {
        QStringList rows;
        for (int i = 0; i < form.lstGroups->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = form.lstGroups->topLevelItem(i);
            rows << row->text(1) + "@" + QFileInfo(ToQString(TfrmEditor::RowData(row)->Item->Path())).fileName();
        }
        return rows;
    }

    int SelectedGroup() const
    {
        const auto rows = form.lstGroups->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    // The table in walk order, and checked for consistent links and count.
    QStringList Table() const
    {
        QStringList names;
        int count = 0;
        const Node* next = nullptr;
        for (const Node* node = table.Tail; node; next = node, node = node->Prev, ++count) {
            EXPECT_EQ(node->Next, next);
            names << QFileInfo(ToQString(node->Item->Path())).fileName();
        }
        EXPECT_EQ(table.Count, count);
        return names;
    }

    QStringList OnDisk() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QStringList InTrash() const
    {
        QStringList names = QDir(DataHome->filePath("Trash/files")).entryList(QDir::Files | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    void ClickFile(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTreeWidgetItem* item = form.lstFiles->topLevelItem(row);
        QTest::mouseClick(form.lstFiles->viewport(), Qt::LeftButton, modifiers,
                          form.lstFiles->visualItemRect(item).center());
    }

    // Selects exactly these rows of the file list, as the user does with the mouse.
    void SelectFiles(std::initializer_list<int> rows)
    {
        bool firstClick = true;
        for (int row : rows) {
            ClickFile(row, firstClick ? Qt::NoModifier : Qt::ControlModifier);
            firstClick = false;
        }
    }

    void Press(const char* button) { QTest::mouseClick(form.findChild<QToolButton*>(button), Qt::LeftButton); }
};

} // namespace

// Which group row of three loses one of its two files, and which row is selected afterwards.
struct DropCase
{
    const char* name;
    int group;
    QStringList groups;
    int selected;
};

// Case names for the test names and for GetParam in CTest's names, which would otherwise carry the bytes (and heap
// addresses) of the case.
void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemovingOneOfTwo : public FileActions, public ::testing::WithParamInterface<DropCase>
{
};

TEST_P(RemovingOneOfTwo, DropsTheGroupAndSelectsTheRowInItsPlace)
{
    const DropCase& c = GetParam();
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, c.group);
    SelectFiles({1});
    Press("btnRemove");
    EXPECT_EQ(Groups(), c.groups);
    EXPECT_EQ(SelectedGroup(), c.selected);
    EXPECT_EQ(Files(), QStringList({"b1", "b2", "b3"}));
    EXPECT_TRUE(SelectedFiles().isEmpty());
    // Both records of the group left the table; every file stays on disk.
    EXPECT_EQ(table.Count, 5);
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b1", "b2", "b3", "c1", "c2"}));
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(FileActions, RemovingOneOfTwo,
                         ::testing::Values(
                             // The first row: the next row moves up into place 0.
                             DropCase{"FirstRow", 0, {"3@b1", "2@a1"}, 0},
                             // The last row: the row before.
                             DropCase{"LastRow", 2, {"2@c1", "3@b1"}, 1}),
                         [](const ::testing::TestParamInfo<DropCase>& c) { return std::string(c.param.name); });

TEST_F(FileActions, RemovingFilesOfAGroupOfThree)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    ASSERT_EQ(Files(), QStringList({"b1", "b2", "b3"}));

    // A match: the group stays listed with the texts built for three files.
    SelectFiles({1});
    form.mnuEditRemove->trigger();
    EXPECT_EQ(Files(), QStringList({"b1", "b3"}));
    EXPECT_EQ(Groups(), QStringList({"2@c1", "3@b1", "2@a1"}));
    EXPECT_EQ(form.lstGroups->topLevelItem(1)->text(0), "15 bytes");
    EXPECT_EQ(SelectedGroup(), 1);
    EXPECT_EQ(Table(), QStringList({"c1", "c2", "b1", "b3", "a1", "a2"}));

    // The first file in walk order: the row refers to the next one, and selecting it again lists from there.
    SelectItem(form.lstGroups, 0);
    SelectItem(form.lstGroups, 1);
    SelectFiles({0});
    form.pmRemove->trigger();
    // b3 alone is no group: it leaves the list and the table too, and the first row is selected.
    EXPECT_EQ(Groups(), QStringList({"2@c1", "2@a1"}));
    EXPECT_EQ(SelectedGroup(), 0);
    EXPECT_EQ(Table(), QStringList({"c1", "c2", "a1", "a2"}));
    EXPECT_EQ(OnDisk().size(), 7);
}

TEST_F(FileActions, RemovingTheLeaderInWalkOrderMovesTheGroupRowToTheNextFile)
{
    AddGroup({"b1", "b2", "b3", "b4"}, 5, 2);
    Show();
    SelectFiles({0, 2});
    Press("btnRemove");
    EXPECT_EQ(Groups(), QStringList({"4@b2"}));
    EXPECT_EQ(Files(), QStringList({"b2", "b4"}));
    SelectItem(form.lstGroups, -1);
    form.lstGroups->clearSelection();
    SelectItem(form.lstGroups, 0);
    EXPECT_EQ(Files(), QStringList({"b2", "b4"}));
    EXPECT_EQ(Table(), QStringList({"b2", "b4"}));
}

TEST_F(FileActions, RemovingAWholeGroupShowsTheNextGroupWithNothingSelected)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    form.mnuEditSelectAll->trigger();
    ASSERT_EQ(SelectedFiles(), QStringList({"b1", "b2", "b3"}));
    Press("btnRemove");
    EXPECT_EQ(Groups(), QStringList({"2@c1", "2@a1"}));
    EXPECT_EQ(SelectedGroup(), 0);
    EXPECT_EQ(Files(), QStringList({"c1", "c2"}));
    EXPECT_TRUE(SelectedFiles().isEmpty());
    EXPECT_EQ(Table(), QStringList({"c1", "c2", "a1", "a2"}));
}

TEST_F(FileActions, RemovingTheOnlyGroupEmptiesBothLists)
{
    AddGroup({"a1", "a2"}, 3, 1);
    Show();
    SelectFiles({0});
    Press("btnRemove");
    EXPECT_EQ(form.lstGroups->topLevelItemCount(), 0);
    EXPECT_EQ(form.lstFiles->topLevelItemCount(), 0);
    EXPECT_EQ(table.Count, 0);
    EXPECT_EQ(table.Head, nullptr);
    EXPECT_EQ(table.Tail, nullptr);
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2"}));
    // Nothing selected, nothing listed: every action is a no-op.
    Press("btnRemove");
    Press("btnDelete");
    Press("btnKeepOnly");
    Press("btnRun");
    EXPECT_EQ(answer.Shown, 0);
    EXPECT_TRUE(platform::ShellRequests().isEmpty());
}

TEST_F(FileActions, ActionsWithNothingSelectedDoNothing)
{
    ThreeGroups();
    Show();
    Press("btnRemove");
    Press("btnDelete");
    form.mnuEditKeepOnly->trigger();
    Press("btnRun");
    Press("btnOpenFolder");
    EXPECT_EQ(answer.Shown, 0);
    EXPECT_EQ(table.Count, 7);
    EXPECT_EQ(Files(), QStringList({"c1", "c2"}));
    EXPECT_TRUE(platform::ShellRequests().isEmpty());
    EXPECT_EQ(OnDisk().size(), 7);
}

TEST_F(FileActions, DeleteToTrashAsksTheModeOnceAndRemovesTheFile)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    SelectFiles({2});
    Press("btnDelete");
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(note.Tag, 1);
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b1", "b2", "c1", "c2"}));
    EXPECT_EQ(InTrash(), QStringList({"b3"}));
    EXPECT_EQ(Files(), QStringList({"b1", "b2"}));
    EXPECT_EQ(Table(), QStringList({"c1", "c2", "b1", "b2", "a1", "a2"}));
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());

    // The second deletion asks nothing and keeps the mode.
    SelectFiles({0});
    form.mnuEditDelete->trigger();
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(InTrash(), QStringList({"b1", "b3"}));
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b2", "c1", "c2"}));
    // b2 was left alone: it left the list and the table but stays on disk.
    EXPECT_EQ(Groups(), QStringList({"2@c1", "2@a1"}));
    EXPECT_EQ(Table(), QStringList({"c1", "c2", "a1", "a2"}));
}

TEST_F(FileActions, ModeChosenInTheDialogHoldsHoweverItIsClosed)
{
    ThreeGroups();
    Show();
    // The close box leaves the mode the dialog shows: for good.
    answer.UseTrash = false;
    answer.CloseBox = true;
    SelectFiles({0});
    form.pmDelete->trigger();
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b1", "b2", "b3", "c2"}));
    EXPECT_TRUE(InTrash().isEmpty() || !InTrash().contains("c1"));

    // "Change deletion mode" shows it again at any time; the new mode holds for the next deletion.
    answer.UseTrash = true;
    answer.CloseBox = false;
    form.mnuChangeDeletionMode->trigger();
    EXPECT_EQ(answer.Shown, 2);
    SelectItem(form.lstGroups, 0);
    SelectFiles({1});
    Press("btnDelete");
    EXPECT_EQ(answer.Shown, 2);
    EXPECT_TRUE(InTrash().contains("b2"));
}

TEST_F(FileActions, ChangingTheModeFirstMeansTheFirstDeletionAsksNothing)
{
    ThreeGroups();
    Show();
    answer.UseTrash = false;
    form.mnuChangeDeletionMode->trigger();
    ASSERT_EQ(answer.Shown, 1);
    SelectFiles({0, 1});
    platform::SetNextAnswer(platform::MsgAnswer::Yes); // every copy of the group: confirmed
    Press("btnDelete");
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(platform::ShownBoxes().size(), 1);
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b1", "b2", "b3"}));
    EXPECT_EQ(Groups(), QStringList({"3@b1", "2@a1"}));
}

TEST_F(FileActions, FileTheShellRefusesIsReportedByNameAndStaysListed)
{
    // d1 became a folder of the same name, d2 vanished: both refused as no longer the files compared; d3 is
    // deleted, d4 stays as the group's copy.
    const struct
    {
        const char* name;
        void (*spoil)(const QString& path);
    } cases[] = {
        {"d1",
         [](const QString& path) {
             QFile::remove(path);
             QDir().mkdir(path);
         }},
        {"d2", [](const QString& path) { QFile::remove(path); }},
    };
    ThreeGroups();
    AddGroup({"d1", "d2", "d3", "d4"}, 9, 4);
    Show();
    for (const auto& c : cases)
        c.spoil(PathOf(c.name));
    ASSERT_EQ(Files(), QStringList({"d1", "d2", "d3", "d4"}));
    answer.UseTrash = false;
    platform::SetNextAnswer(platform::MsgAnswer::Ok);
    platform::SetNextAnswer(platform::MsgAnswer::Ok);
    SelectFiles({0, 1, 2});
    Press("btnDelete");

    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(boxes[i].text, Changed.arg(PathOf(cases[i].name)));
        EXPECT_EQ(boxes[i].caption, "Error");
        EXPECT_EQ(boxes[i].icon, platform::MsgIcon::Error);
        EXPECT_EQ(boxes[i].owner, &form);
    }
    EXPECT_EQ(Files(), QStringList({"d1", "d2", "d4"}));
    EXPECT_TRUE(SelectedFiles().isEmpty());
    EXPECT_EQ(Table(), QStringList({"d1", "d2", "d4", "c1", "c2", "b1", "b2", "b3", "a1", "a2"}));
    EXPECT_TRUE(QFileInfo(PathOf("d1")).isDir());
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b1", "b2", "b3", "c1", "c2", "d1", "d4"}));
}

TEST_F(FileActions, TrashFailureIsReportedWithItsCauseAndTheFileStaysListed)
{
    ThreeGroups();
    Show();
    // A file where the trash folder belongs: no trash can be set up.
    {
        QFile blocker(DataHome->filePath("Trash"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    platform::SetNextAnswer(platform::MsgAnswer::Ok);
    SelectItem(form.lstGroups, 1);
    SelectFiles({0});
    Press("btnDelete");
    QFile::remove(DataHome->filePath("Trash"));
    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    const QString prefix = CannotDelete.arg(PathOf("b1")) + "\n\n";
    EXPECT_TRUE(boxes[0].text.startsWith(prefix)) << boxes[0].text.toStdString();
    EXPECT_GT(boxes[0].text.size(), prefix.size()) << "the cause follows";
    EXPECT_EQ(Files(), QStringList({"b1", "b2", "b3"}));
    EXPECT_EQ(OnDisk().size(), 7);
}

TEST_F(FileActions, RefusedFileLeftAloneInItsGroupLeavesTheList)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    QFile::remove(PathOf("b3"));
    platform::SetNextAnswer(platform::MsgAnswer::Ok);
    answer.UseTrash = false;
    SelectFiles({1, 2});
    Press("btnDelete");
    ASSERT_EQ(platform::ShownBoxes().size(), 1);
    EXPECT_EQ(platform::ShownBoxes()[0].text, Changed.arg(PathOf("b3")));
    // b2 deleted (b1 stays as its copy); b3 refused and still listed with b1.
    EXPECT_EQ(Files(), QStringList({"b1", "b3"}));
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b1", "c1", "c2"}));
}

// Every copy of a group selected: one question, whose default keeps them all; only a Yes deletes the last copy.
struct EveryCopyCase
{
    const char* name;
    bool answerYes;
    QStringList onDisk;
};

void PrintTo(const EveryCopyCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeletingEveryCopy : public FileActions, public ::testing::WithParamInterface<EveryCopyCase>
{
};

TEST_P(DeletingEveryCopy, AsksFirstAndKeepsThemUnlessConfirmed)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    form.mnuEditSelectAll->trigger();
    answer.UseTrash = false;
    if (GetParam().answerYes)
        platform::SetNextAnswer(platform::MsgAnswer::Yes);
    form.lstFiles->setFocus();
    QTest::keyClick(form.lstFiles, Qt::Key_Delete, Qt::ShiftModifier);
    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, EveryCopy.arg(PathOf("b1")).arg(3));
    EXPECT_EQ(boxes[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_TRUE(boxes[0].noIsDefault);
    EXPECT_EQ(boxes[0].owner, &form);
    EXPECT_EQ(OnDisk(), GetParam().onDisk);
    if (!GetParam().answerYes) {
        EXPECT_EQ(Files(), QStringList({"b1", "b2", "b3"}));
        EXPECT_EQ(table.Count, 7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileActions, DeletingEveryCopy,
    ::testing::Values(EveryCopyCase{"DefaultAnswer", false, {"a1", "a2", "b1", "b2", "b3", "c1", "c2"}},
                      EveryCopyCase{"Yes", true, {"a1", "a2", "c1", "c2"}}),
    [](const ::testing::TestParamInfo<EveryCopyCase>& c) { return c.param.name; });

// A file taken off the list stays a copy of its group while it is unchanged on disk.
class CopyTakenOffTheList : public FileActions, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CopyTakenOffTheList, CountsWhileUnchanged)
{
    const bool changeIt = GetParam();
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    SelectFiles({2});
    Press("btnRemove");
    ASSERT_EQ(Files(), QStringList({"b1", "b2"}));
    if (changeIt) {
        QFile file(PathOf("b3"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("!");
    }
    answer.UseTrash = false;
    SelectFiles({0, 1});
    Press("btnDelete");
    // Changed, b3 is no copy: the two listed files are every copy, and the question's default keeps them.
    EXPECT_EQ(platform::ShownBoxes().size(), changeIt ? 1 : 0);
    EXPECT_EQ(OnDisk(), changeIt ? QStringList({"a1", "a2", "b1", "b2", "b3", "c1", "c2"})
                                 : QStringList({"a1", "a2", "b3", "c1", "c2"}));
}

INSTANTIATE_TEST_SUITE_P(FileActions, CopyTakenOffTheList, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& c) {
                             return std::string(c.param ? "ChangedSince" : "Unchanged");
                         });

// Between the scan and the deletion something changed on disk: the selected file is deleted only while it is the
// file the scan compared and its twin is still there unchanged. x/f and y/f are the group; x/f is deleted.
struct ChangeCase
{
    const char* name;
    void (*spoil)(const QString& folder);
    bool selfChanged; // else: no copy left
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

void AppendTo(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("!");
}

void Replace(const QString& path)
{
    QByteArray bytes;
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        bytes = old.readAll();
    }
    ASSERT_TRUE(QFile::remove(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes); // the same bytes, another file
}

void LinkInstead(const QString& path, const QString& target)
{
    if (QFileInfo(path).isDir())
        ASSERT_TRUE(QDir(path).removeRecursively());
    else
        ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(target, path));
}

class ChangedBetweenScanAndDeletion : public FileActions, public ::testing::WithParamInterface<ChangeCase>
{
protected:
    // What each name leads to: its identity, or nothing.
    QStringList Snapshot() const
    {
        QStringList state;
        for (const char* name : {"x", "x/f", "y", "y/f"}) {
            platform::FileIdentity id;
            state
                << (platform::ReadIdentity(QFile::encodeName(PathOf(name)), id)
                        ? QStringLiteral("%1:%2:%3:%4").arg(id.Inode).arg(id.Size).arg(id.ModifiedNs).arg(id.ChangedNs)
                        : QStringLiteral("-"));
        }
        return state;
    }
};

TEST_P(ChangedBetweenScanAndDeletion, NothingIsDeletedAndTheFileStaysListed)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("x") && QDir(dir.path()).mkpath("y"));
    AddGroup({"x/f", "y/f"}, 5, 1);
    Show();
    GetParam().spoil(dir.path());
    const QStringList before = Snapshot();
    const QString expected = (GetParam().selfChanged ? Changed : NoCopyLeft).arg(PathOf("x/f"));
    for (const bool trash : {false, true}) {
        SCOPED_TRACE(trash ? "to the trash" : "for good");
        answer.UseTrash = trash;
        form.mnuChangeDeletionMode->trigger();
        platform::ClearShownBoxes();
        SelectFiles({0});
        Press("btnDelete");
        const auto boxes = platform::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, expected);
        EXPECT_EQ(Files(), QStringList({"f", "f"}));
        EXPECT_TRUE(SelectedFiles().isEmpty());
        EXPECT_EQ(table.Count, 2);
        EXPECT_TRUE(InTrash().isEmpty());
        EXPECT_EQ(Snapshot(), before) << "the disk is left as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileActions, ChangedBetweenScanAndDeletion,
    ::testing::Values(ChangeCase{"FileAppendedTo", [](const QString& d) { AppendTo(d + "/x/f"); }, true},
                      ChangeCase{"FileDeleted", [](const QString& d) { QFile::remove(d + "/x/f"); }, true},
                      ChangeCase{"FileReplacedByAnother", [](const QString& d) { Replace(d + "/x/f"); }, true},
                      ChangeCase{"FileReplacedByALinkToItsTwin",
                                 [](const QString& d) { LinkInstead(d + "/x/f", d + "/y/f"); }, true},
                      ChangeCase{"FolderReplacedByALinkToTheTwinsFolder",
                                 [](const QString& d) { LinkInstead(d + "/x", d + "/y"); }, true},
                      ChangeCase{"TwinAppendedTo", [](const QString& d) { AppendTo(d + "/y/f"); }, false},
                      ChangeCase{"TwinDeleted", [](const QString& d) { QFile::remove(d + "/y/f"); }, false},
                      ChangeCase{"TwinReplacedByAnother", [](const QString& d) { Replace(d + "/y/f"); }, false},
                      ChangeCase{"TwinReplacedByALinkToTheFile",
                                 [](const QString& d) { LinkInstead(d + "/y/f", d + "/x/f"); }, false},
                      ChangeCase{"TwinsFolderReplacedByALinkToTheFilesFolder",
                                 [](const QString& d) { LinkInstead(d + "/y", d + "/x"); }, false}),
    [](const ::testing::TestParamInfo<ChangeCase>& c) { return std::string(c.param.name); });

TEST_F(FileActions, KeepOnlyWhenTheKeptFileChangedDeletesNothing)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    SelectFiles({1});
    AppendTo(PathOf("b2"));
    answer.UseTrash = false;
    Press("btnKeepOnly");
    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].text, NoCopyLeft.arg(PathOf("b1")));
    EXPECT_EQ(boxes[1].text, NoCopyLeft.arg(PathOf("b3")));
    EXPECT_EQ(OnDisk().size(), 7);
    EXPECT_EQ(Files(), QStringList({"b1", "b2", "b3"}));
}

TEST_F(FileActions, KeepOnlyDeletesEveryOtherFileOfTheGroup)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    SelectFiles({1});
    Press("btnKeepOnly");
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b2", "c1", "c2"}));
    EXPECT_EQ(InTrash(), QStringList({"b1", "b3"}));
    // The kept file's group leaves the list and the table; the file itself stays.
    EXPECT_EQ(Groups(), QStringList({"2@c1", "2@a1"}));
    EXPECT_EQ(Table(), QStringList({"c1", "c2", "a1", "a2"}));
    EXPECT_EQ(SelectedGroup(), 0);
    EXPECT_EQ(Files(), QStringList({"c1", "c2"}));
}

TEST_F(FileActions, KeepOnlyWithEveryFileSelectedDeletesNothing)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    form.mnuEditSelectAll->trigger();
    form.mnuEditKeepOnly->trigger();
    EXPECT_EQ(OnDisk().size(), 7);
    EXPECT_EQ(Files(), QStringList({"b1", "b2", "b3"}));
    EXPECT_TRUE(SelectedFiles().isEmpty());
    EXPECT_EQ(table.Count, 7);
}

TEST_F(FileActions, SelectAllAndInvertSelection)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    SelectFiles({1});
    form.mnuEditInvertSel->trigger();
    EXPECT_EQ(SelectedFiles(), QStringList({"b1", "b3"}));
    form.pmInvertSel->trigger();
    EXPECT_EQ(SelectedFiles(), QStringList({"b2"}));
    form.mnuEditSelectAll->trigger();
    EXPECT_EQ(SelectedFiles(), QStringList({"b1", "b2", "b3"}));
}

TEST_F(FileActions, DeletionStopsThePlayerAndResetsThePreview)
{
    ThreeGroups();
    Show();
    form.PlayerStream = 0x7fff0001; // a handle the audio library does not know: freeing it does nothing
    form.pcPreview->setTabVisible(form.pcPreview->indexOf(form.tsImage), true);
    SelectFiles({0});
    Press("btnDelete");
    EXPECT_EQ(form.PlayerStream, 0u);
    EXPECT_FALSE(form.pcPreview->isTabVisible(form.pcPreview->indexOf(form.tsImage)));
    EXPECT_EQ(form.lblPreviewMessage->text(), "Please, select a file");
}

TEST_F(FileActions, ActionsWhileNoGroupRowIsSelectedWorkOnTheListedGroup)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    form.lstGroups->clearSelection();
    ASSERT_EQ(SelectedGroup(), -1);
    ASSERT_EQ(Files(), QStringList({"b1", "b2", "b3"}));
    SelectFiles({0});
    Press("btnRemove");
    EXPECT_EQ(Files(), QStringList({"b2", "b3"}));
    EXPECT_EQ(Groups(), QStringList({"2@c1", "3@b2", "2@a1"}));
    answer.UseTrash = false;
    SelectFiles({0});
    Press("btnDelete");
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b1", "b3", "c1", "c2"}));
    EXPECT_EQ(Groups(), QStringList({"2@c1", "2@a1"}));
    EXPECT_EQ(Table(), QStringList({"c1", "c2", "a1", "a2"}));
}

TEST_F(FileActions, RunAndOpenFolderAskTheShellForTheFirstSelectedFile)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    SelectFiles({2, 1});
    Press("btnRun");
    form.mnuEditOpenFolder->trigger();
    // A double click on a row: its first click selects the row.
    ClickFile(0);
    QTest::mouseDClick(form.lstFiles->viewport(), Qt::LeftButton, {},
                       form.lstFiles->visualItemRect(form.lstFiles->topLevelItem(0)).center());
    const auto requests = platform::ShellRequests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].verb, platform::ShellVerb::Open);
    EXPECT_EQ(requests[0].url, QUrl::fromLocalFile(PathOf("b2")));
    EXPECT_EQ(requests[1].verb, platform::ShellVerb::ShowInFolder);
    EXPECT_EQ(requests[1].url, QUrl::fromLocalFile(PathOf("b2")));
    EXPECT_EQ(requests[2].verb, platform::ShellVerb::Open);
    EXPECT_EQ(requests[2].url, QUrl::fromLocalFile(PathOf("b1")));
    EXPECT_EQ(OnDisk().size(), 7);
}

TEST_F(FileActions, ExitClosesTheWindowAndAboutShowsTheAboutBox)
{
    QDialog about;
    int aboutShown = 0;
    QObject::connect(&about, &QDialog::finished, [&] { ++aboutShown; });
    form.AboutBox = &about;
    QMetaObject::invokeMethod(
        &about, [&] { about.accept(); }, Qt::QueuedConnection);
    form.mnuAbout->trigger();
    EXPECT_EQ(aboutShown, 1);

    ThreeGroups();
    Show();
    form.mnuExit->trigger();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FileActions, ShortcutsReachTheActionsFromTheFileList)
{
    ThreeGroups();
    Show();
    SelectItem(form.lstGroups, 1);
    SelectFiles({1});
    form.lstFiles->setFocus();
    QTest::keyClick(form.lstFiles, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(SelectedFiles(), QStringList({"b1", "b3"}));
    answer.UseTrash = false;
    QTest::keyClick(form.lstFiles, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b2", "c1", "c2"}));
    EXPECT_EQ(Groups(), QStringList({"2@c1", "2@a1"}));
}

// The group keys act from either list, Ctrl+A and Ctrl+K reach their commands, and Escape, which is no command of
// the window, leaves it open (closing it ends the program).
TEST_F(FileActions, GroupKeysSelectAllKeepOnlyAndEscapeFromTheLists)
{
    ThreeGroups();
    Show();
    form.lstGroups->setFocus();
    QTest::keyClick(form.lstGroups, Qt::Key_PageDown);
    EXPECT_EQ(SelectedGroup(), 1);
    QTest::keyClick(form.lstGroups, Qt::Key_PageDown);
    EXPECT_EQ(SelectedGroup(), 2);
    form.lstFiles->setFocus();
    QTest::keyClick(form.lstFiles, Qt::Key_PageUp);
    EXPECT_EQ(SelectedGroup(), 1);
    EXPECT_EQ(Files(), QStringList({"b1", "b2", "b3"}));

    form.lstFiles->setFocus();
    QTest::keyClick(form.lstFiles, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(SelectedFiles(), QStringList({"b1", "b2", "b3"}));
    SelectFiles({2});
    answer.UseTrash = false;
    QTest::keyClick(form.lstFiles, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(OnDisk(), QStringList({"a1", "a2", "b3", "c1", "c2"}));

    for (QWidget* list : {static_cast<QWidget*>(form.lstFiles), static_cast<QWidget*>(form.lstGroups)}) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
    }
}

// A long run of mixed actions on many groups: after every step only the files the user marked are gone, every
// group left in the table has a row that refers to its first record in walk order, and the file list shows the
// selected group's records in walk order.
TEST_F(FileActions, MixedActionsDeleteOnlyMarkedFilesAndKeepListsAndTableInStep)
{
    std::mt19937 random(20261212);
    QStringList all;
    for (int group = 1; group <= 12; ++group) {
        QStringList names;
        const int count = 2 + int(random() % 4);
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("g%1-%2").arg(group, 2, 10, QLatin1Char('0')).arg(i);
        AddGroup(names, 10 + group, std::uint32_t(group));
        all += names;
    }
    Show();
    answer.UseTrash = false;
    QSet<QString> marked;
    QSet<QString> takenOff; // groups ("g01") with a file taken off the list
    int questions = 0;

    for (int step = 0; step < 60 && form.lstGroups->topLevelItemCount() > 0; ++step) {
        SCOPED_TRACE(step);
        SelectItem(form.lstGroups, int(random() % unsigned(form.lstGroups->topLevelItemCount())));
        form.lstFiles->clearSelection();
        const QStringList listed = Files();
        for (int i = 0; i < listed.size(); ++i)
            if (random() % 2)
                form.lstFiles->topLevelItem(i)->setSelected(true);
        const QStringList selected = SelectedFiles();
        switch (random() % 3) {
        case 0:
            for (const QString& name : selected)
                takenOff.insert(name.left(3)); // still a copy of its group, on disk
            Press("btnRemove");
            break;
        case 1:
            for (const QString& name : selected)
                marked.insert(name);
            // Every listed file and no copy taken off the list: confirmed.
            if (!selected.isEmpty() && selected.size() == listed.size() && !takenOff.contains(selected[0].left(3))) {
                platform::SetNextAnswer(platform::MsgAnswer::Yes);
                ++questions;
            }
            Press("btnDelete");
            break;
        default:
            if (!selected.isEmpty())
                for (const QString& name : listed)
                    if (!selected.contains(name))
                        marked.insert(name);
            Press("btnKeepOnly");
            break;
        }

        for (const QString& name : all)
            ASSERT_EQ(QFile::exists(PathOf(name)), !marked.contains(name)) << name.toStdString();
        // Each group left in the table: at least two records, one row referring to its first in walk order.
        QMap<std::uint32_t, int> records;
        QMap<std::uint32_t, const Node*> firstOf;
        Table();
        for (const Node* node = table.Tail; node; node = node->Prev) {
            if (!firstOf.contains(node->Item->Group))
                firstOf[node->Item->Group] = node;
            ++records[node->Item->Group];
        }
        ASSERT_EQ(form.lstGroups->topLevelItemCount(), firstOf.size());
        for (int g = 0; g < form.lstGroups->topLevelItemCount(); ++g) {
            const Node* node = TfrmEditor::RowData(form.lstGroups->topLevelItem(g));
            ASSERT_EQ(firstOf.value(node->Item->Group), node);
            EXPECT_GE(records[node->Item->Group], 2);
        }
        if (SelectedGroup() >= 0) {
            QStringList expected;
            const Node* node = TfrmEditor::RowData(form.lstGroups->topLevelItem(SelectedGroup()));
            for (const auto group = node->Item->Group; node && node->Item->Group == group; node = node->Prev)
                expected << QFileInfo(ToQString(node->Item->Path())).fileName();
            EXPECT_EQ(Files(), expected);
        } else {
            EXPECT_EQ(form.lstFiles->topLevelItemCount(), 0);
        }
    }
    EXPECT_EQ(platform::ShownBoxes().size(), questions);
}

namespace {

// The two deletion modes, each tried in turn.
struct OneModeRun
{
    bool trash;
    const char* name;
};
constexpr OneModeRun kBothModes[] = {{true, "to the trash"}, {false, "for good"}};

} // namespace

// A copy that waits in a trash folder is no copy left: deleting the original asks the every-copy question, which
// says why, and its default keeps the file. The trash is the home trash (under this run's data folder) or a file
// system's own, in either of its two forms.
TEST_F(FileActions, CopyInTheTrashDoesNotVouch)
{
    const QString uid = QString::number(getuid());
    const QString trashes[] = {DataHome->filePath("Trash/files"), PathOf(".Trash-" + uid + "/files"),
                               PathOf(".Trash/" + uid + "/files")};
    std::uint32_t group = 0;
    for (const QString& trash : trashes) {
        ASSERT_TRUE(QDir().mkpath(trash));
        ++group;
        AddGroup({QStringLiteral("photo%1.bin").arg(group), trash + QStringLiteral("/photo%1.bin").arg(group)}, group,
                 group);
    }
    Show();
    for (const OneModeRun& mode : kBothModes) {
        answer.UseTrash = mode.trash;
        form.mnuChangeDeletionMode->trigger();
        for (std::uint32_t g = 1; g <= group; ++g) {
            const QString original = PathOf(QStringLiteral("photo%1.bin").arg(g));
            SCOPED_TRACE(std::string(mode.name) + ", " + trashes[g - 1].toStdString());
            platform::ClearShownBoxes();
            SelectItem(form.lstGroups, static_cast<int>(group - g)); // the largest group first
            ASSERT_EQ(form.lstFiles->topLevelItem(0)->text(0), original);
            SelectFiles({0});
            Press("btnDelete");
            const auto boxes = platform::ShownBoxes();
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].text, NoRealCopy.arg(original, "The other copies are in the trash."));
            EXPECT_TRUE(boxes[0].noIsDefault);
            EXPECT_TRUE(QFile::exists(original));
            EXPECT_TRUE(QFile::exists(trashes[g - 1] + QStringLiteral("/photo%1.bin").arg(g)));
            EXPECT_EQ(Files().size(), 2);
        }
    }
    EXPECT_EQ(table.Count, 6);
}

namespace {

// An overlay of lower/ at merged/ (with upper/ and work/ beside them), mounted in the mount name space of a child
// process of its own, which the test's thread joins while the object lives: the mount is seen by no other process
// and goes with the child, which ends when the test lets go of it or ends itself.
class OverlayView
{
public:
    explicit OverlayView(const QString& folder)
    {
        if (geteuid() != 0) {
            Why = "mounting needs root";
            return;
        }
        for (const char* sub : {"lower", "upper", "work", "merged"})
            QDir(folder).mkpath(sub);
        const QByteArray base = QFile::encodeName(folder);
        const QByteArray options = "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work";
        const QByteArray target = base + "/merged";
        int ready[2], hold[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) {
            Why = "no pipe";
            return;
        }
        Child = fork();
        if (Child == 0) {
            // Only system calls here: the parent has other threads.
            close(ready[0]);
            close(hold[1]);
            int error = 0;
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("overlay", target.constData(), "overlay", 0, options.constData()) != 0)
                error = errno;
            (void)!write(ready[1], &error, sizeof error);
            char byte;
            (void)!read(hold[0], &byte, 1); // until the parent lets go, or ends
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        Hold = hold[1];
        int error = -1;
        const bool told = read(ready[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error);
        close(ready[0]);
        if (!told || error != 0) {
            Why = std::string("an overlay cannot be mounted here: ") + std::strerror(told ? error : EIO);
            return;
        }
        Own = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        Cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int theirs = open(("/proc/" + std::to_string(Child) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
        // A thread shares its folders with the process's other threads until it takes them for itself.
        if (Own < 0 || theirs < 0 || unshare(CLONE_FS) != 0 || setns(theirs, CLONE_NEWNS) != 0)
            Why = std::string("cannot join the mount name space: ") + std::strerror(errno);
        else
            Joined = true;
        if (theirs >= 0)
            close(theirs);
        if (Cwd >= 0)
            (void)!fchdir(Cwd);
    }
    ~OverlayView()
    {
        if (Joined) {
            // Threads started since share the thread's folders again.
            if (unshare(CLONE_FS) != 0 || setns(Own, CLONE_NEWNS) != 0)
                ADD_FAILURE() << "cannot go back to the test's mount name space: " << std::strerror(errno);
            (void)!fchdir(Cwd);
        }
        for (const int fd : {Own, Cwd, Hold})
            if (fd >= 0)
                close(fd);
        if (Child > 0)
            waitpid(Child, nullptr, 0);
    }
    OverlayView(const OverlayView&) = delete;
    OverlayView& operator=(const OverlayView&) = delete;

    bool Joined = false;
    std::string Why;

private:
    pid_t Child = -1;
    int Hold = -1;
    int Own = -1;
    int Cwd = -1;
};

} // namespace

// lower/photo.bin seen again as merged/photo.bin through an overlay: another device, the same file. Deleting it
// would take both names: merged/photo.bin is no copy of it, so the every-copy question comes, saying why.
TEST_F(FileActions, SameFileSeenThroughAnOverlayDoesNotVouch)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("lower"));
    {
        QFile file(PathOf("lower/photo.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("photo");
    }
    OverlayView view(dir.path());
    if (!view.Joined)
        GTEST_SKIP() << view.Why;
    AddRecords({"lower/photo.bin", "merged/photo.bin"}, 5, 1);
    const auto lower = table.Tail->Item->Identity(), merged = table.Tail->Prev->Item->Identity();
    ASSERT_NE(lower.Device, merged.Device) << "the overlay shows the file on a device of its own";
    Show();
    for (const OneModeRun& mode : kBothModes) {
        SCOPED_TRACE(mode.name);
        answer.UseTrash = mode.trash;
        form.mnuChangeDeletionMode->trigger();
        platform::ClearShownBoxes();
        SelectFiles({0});
        Press("btnDelete");
        const auto boxes = platform::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text,
                  NoRealCopy.arg(PathOf("lower/photo.bin"),
                                 PathOf("merged/photo.bin") + " may be this same file seen through another mount."));
        EXPECT_TRUE(QFile::exists(PathOf("lower/photo.bin")));
        EXPECT_TRUE(QFile::exists(PathOf("merged/photo.bin")));
        EXPECT_EQ(Files().size(), 2);
    }
}

namespace {

// Folders nested until the path of the deepest one is longer than `length` bytes, reached through descriptors;
// removed with whatever files they hold when the object goes (no path is ever that long for the system).
class DeepFolder
{
public:
    DeepFolder(const QString& base, int length) : Path(QFile::encodeName(base))
    {
        const QByteArray name(200, 'n');
        Folders.push_back(open(Path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        while (Path.size() <= length && Folders.back() >= 0) {
            mkdirat(Folders.back(), name.constData(), 0700);
            Folders.push_back(openat(Folders.back(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            Path += "/" + name;
        }
    }
    ~DeepFolder()
    {
        const QByteArray name(200, 'n');
        for (std::size_t i = Folders.size(); i-- > 0;) {
            if (Folders[i] < 0)
                continue;
            if (DIR* listing = fdopendir(dup(Folders[i]))) {
                while (const dirent* entry = readdir(listing))
                    if (entry->d_type != DT_DIR)
                        unlinkat(Folders[i], entry->d_name, 0);
                closedir(listing);
            }
            if (i > 0)
                unlinkat(Folders[i - 1], name.constData(), AT_REMOVEDIR);
            close(Folders[i]);
        }
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    int Deepest() const { return Folders.back(); }
    QByteArray Path;

private:
    std::vector<int> Folders;
};

} // namespace

// A copy at a path of about 6,000 bytes (longer than any one system call takes) is checked and deleted through
// the descriptors of its folders; its twin stays.
TEST_F(FileActions, CopyAtAPathLongerThanTheSystemTakesIsDeletedAndItsTwinKept)
{
    const DeepFolder deep(dir.path(), 6000);
    ASSERT_GE(deep.Deepest(), 0);
    ASSERT_GT(deep.Path.size(), 6000);
    std::uint32_t group = 0;
    for (const char* name : {"copy1", "copy2"}) {
        const int fd = openat(deep.Deepest(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ++group;
        const QByteArray content(static_cast<int>(group), 'x');
        ASSERT_EQ(write(fd, content.constData(), content.size()), content.size());
        close(fd);
        const QString twin = QStringLiteral("twin%1").arg(group);
        QFile file(PathOf(twin));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        AddRecords({platform::PathFromNativeQ(deep.Path + "/" + name), twin}, static_cast<int>(group), group);
    }
    Show();
    for (const OneModeRun& mode : kBothModes) {
        SCOPED_TRACE(mode.name);
        answer.UseTrash = mode.trash;
        form.mnuChangeDeletionMode->trigger();
        platform::ClearShownBoxes();
        const char* name = mode.trash ? "copy2" : "copy1";
        SelectItem(form.lstGroups, 0); // the largest group left
        ASSERT_EQ(form.lstFiles->topLevelItem(0)->text(0), platform::PathFromNativeQ(deep.Path + "/" + name));
        SelectFiles({0});
        Press("btnDelete");
        EXPECT_TRUE(platform::ShownBoxes().isEmpty())
            << (platform::ShownBoxes().isEmpty() ? "" : platform::ShownBoxes()[0].text.toStdString());
        struct stat st = {};
        EXPECT_NE(fstatat(deep.Deepest(), name, &st, AT_SYMLINK_NOFOLLOW), 0) << "deleted";
        EXPECT_TRUE(QFile::exists(PathOf(mode.trash ? "twin2" : "twin1")));
        if (mode.trash) {
            EXPECT_EQ(InTrash(), QStringList({"copy2"}));
        }
    }
    EXPECT_EQ(table.Count, 0);
}
