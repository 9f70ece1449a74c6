// The results window's group and file lists over a real file table: rows, order, navigation, sorts.
#include <QFile>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "foundation/Helpers.h"
#include "platform/gui/FileIcon.h"
#include "review/EditorForm.h"

namespace {

// Binary units, so 10 * MiB is 10485760 bytes and GiB is 1073741824.
constexpr std::int64_t MiB = 1048576;
constexpr std::int64_t GiB = 1024 * MiB;

// A file table as a scan leaves it: Head to Tail ascending by size, each group its leader first.
class TableBuilder
{
public:
    // Receives every record; the form only reads it through Results.
    APMFileTable Table;

    // Appends at the tail, so records must be added in ascending size, each group's leader first.
    // Returns the new tail node, which is the node of this record, for comparison with RowData.
    APMFileTable::Node* Add(const QString& path, std::int64_t size, std::uint32_t group)
    {
        auto* record = new AFTItem(ToWStr(path), size, 32);
        record->Group = group;
        Table.Append(record);
        return Table.Tail;
    }
};

// One group row's three column texts. The defaulted equality lets EXPECT_EQ compare whole vectors
// of rows, and the operator<< below prints them on failure.
struct Row
{
    QString caption, count, total;
    bool operator==(const Row&) const = default;
};

// Reads column 2 as well. Headers leaves that column out because it is hidden, but it holds the
// group's total in bytes as plain digits.
std::vector<Row> GroupRows(const TfrmEditor& form)
{
    std::vector<Row> rows;
    for (int i = 0; i < form.lstGroups->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = form.lstGroups->topLevelItem(i);
        rows.push_back({item->text(0), item->text(1), item->text(2)});
    }
    return rows;
}

QStringList FilePaths(const TfrmEditor& form)
{
    QStringList paths;
    for (int i = 0; i < form.lstFiles->topLevelItemCount(); ++i)
        paths << form.lstFiles->topLevelItem(i)->text(0);
    return paths;
}

// Gives -1 when no group row is selected, otherwise the index of the first selected row.
int SelectedGroup(const TfrmEditor& form)
{
    const auto rows = form.lstGroups->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Aims at the middle of the column's section. sectionViewportPosition already allows for
// horizontal scrolling of the header.
void ClickHeader(QTreeWidget* list, int column)
{
    QHeaderView* header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.caption.toStdString() << " | " << row.count.toStdString() << " | " << row.total.toStdString();
}

} // namespace

// The cases show the format: whole bytes below 1024, Kb below 1 MiB, and Mb from there on with no
// larger unit. A fraction appears only where it shows, so 1536 gives "1.5 Kb" and 1025 gives "1
// Kb". For 1048575, 1023.999 Kb prints as "1024 Kb", and 4 GiB + 1 prints as "4096 Mb".
TEST(FormatFileSize, SizeTexts)
{
    const struct
    {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},       {1023, "1023 bytes"},     {1024, "1 Kb"},       {1025, "1 Kb"},
        {1536, "1.5 Kb"},     {1048575, "1024 Kb"},     {1048576, "1 Mb"},    {1572864, "1.5 Mb"},
        {5 * GiB, "5120 Mb"}, {4 * GiB + 1, "4096 Mb"}, {3 * 1536, "4.5 Kb"},
    };
    for (const auto& c : cases) {
        // The failing byte count is named in the report.
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ToQString(TfrmEditor::FormatFileSize(c.bytes)), QString::fromUtf8(c.text));
    }
}

// Groups of 10 MiB, two groups of 1 MiB, three files of 1536 bytes and two empty files, as the scan orders them.
class EditorLists : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the form goes before the table its Results
    // pointer refers to.
    TableBuilder t;
    APMFileTable::Node *a1, *a3, *a2, *b2, *c2, *d2;
    TfrmEditor form;

    // Groups are appended smallest first. The group-1 leader comes first and the other two follow
    // in the opposite order to the one in which the window lists them.
    void SetUp() override
    {
        t.Add("/z/empty1", 0, 0);
        t.Add("/z/empty2", 0, 0);
        a1 = t.Add("/a/leader", 1536, 1);
        a3 = t.Add("/a/found-second", 1536, 1);
        a2 = t.Add("/a/found-first", 1536, 1);
        t.Add("/b/1", MiB, 2);
        b2 = t.Add("/b/2", MiB, 2);
        t.Add("/c/1", MiB, 3);
        c2 = t.Add("/c/2", MiB, 3);
        t.Add("/d/1", 10 * MiB, 4);
        d2 = t.Add("/d/2", 10 * MiB, 4);
    }

    // Results must be set before the form is shown, because the lists are filled when it appears.
    void Show()
    {
        form.Results = &t.Table;
        form.show();
    }
};

// Expected rows: 2 x 10 MiB gives "20 Mb", the two 2 Mb groups are listed with group 3 before
// group 2, 3 x 1536 = 4608 gives "4.5 Kb", and the empty files come last.
TEST_F(EditorLists, GroupRowsLargestFirstHigherGroupFirstEmptyFilesLast)
{
    Show();
    const std::vector<Row> expected = {{"20 Mb", "2", "20971520"},
                                       {"2 Mb", "2", "2097152"},
                                       {"2 Mb", "2", "2097152"},
                                       {"4.5 Kb", "3", "4608"},
                                       {"0 bytes", "2", "0"}};
    EXPECT_EQ(GroupRows(form), expected);
    // Each row refers to its group's first record in walk order; the group of 1 MiB with number 3 comes first.
    EXPECT_EQ(TfrmEditor::RowData(form.lstGroups->topLevelItem(0)), d2);
    EXPECT_EQ(TfrmEditor::RowData(form.lstGroups->topLevelItem(1)), c2);
    EXPECT_EQ(TfrmEditor::RowData(form.lstGroups->topLevelItem(2)), b2);
    EXPECT_EQ(TfrmEditor::RowData(form.lstGroups->topLevelItem(3)), a2);
    for (int i = 0; i < form.lstGroups->topLevelItemCount(); ++i)
        EXPECT_FALSE(form.lstGroups->topLevelItem(i)->icon(0).isNull());
    // Showing selects the first row and lists its files.
    EXPECT_EQ(SelectedGroup(form), 0);
    EXPECT_EQ(FilePaths(form), QStringList({"/d/2", "/d/1"}));
}

TEST_F(EditorLists, FileRowsInOrderOfDiscoveryLeaderLastNoneSelected)
{
    Show();
    SelectItem(form.lstGroups, 3);
    // The file list follows walk order: a2 was added last, so it is listed first, and the leader
    // a1 comes last.
    EXPECT_EQ(FilePaths(form), QStringList({"/a/found-first", "/a/found-second", "/a/leader"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.lstFiles->topLevelItem(i)->text(1), "1.5 Kb");
        EXPECT_FALSE(form.lstFiles->topLevelItem(i)->isSelected());
    }
    EXPECT_EQ(TfrmEditor::RowData(form.lstFiles->topLevelItem(0)), a2);
    EXPECT_EQ(TfrmEditor::RowData(form.lstFiles->topLevelItem(1)), a3);
    EXPECT_EQ(TfrmEditor::RowData(form.lstFiles->topLevelItem(2)), a1);
    // The icon list holds the icons of this group only, after a group of two was listed before.
    EXPECT_EQ(form.imlGroups.size(), 3);
    SelectItem(form.lstGroups, 4);
    // The empty-file group lists empty2 before empty1 for the same reason.
    EXPECT_EQ(FilePaths(form), QStringList({"/z/empty2", "/z/empty1"}));
    EXPECT_EQ(form.lstFiles->topLevelItem(0)->text(1), "0 bytes");
}

TEST_F(EditorLists, NavigationStatesFollowTheSelectedRow)
{
    Show();
    // Each check also requires the menu item and the tool button to agree. The pair holds
    // (previous, next) enabled states.
    auto states = [&] {
        EXPECT_EQ(form.mnuPrevG->isEnabled(), form.btnPrevG->isEnabled());
        EXPECT_EQ(form.mnuNextG->isEnabled(), form.btnNextG->isEnabled());
        return std::make_pair(form.btnPrevG->isEnabled(), form.btnNextG->isEnabled());
    };
    EXPECT_EQ(states(), std::make_pair(false, true));
    form.btnPrevG->click(); // nothing before the first row
    EXPECT_EQ(SelectedGroup(form), 0);
    form.btnNextG->click();
    EXPECT_EQ(SelectedGroup(form), 1);
    EXPECT_EQ(states(), std::make_pair(true, true));
    EXPECT_EQ(FilePaths(form), QStringList({"/c/2", "/c/1"}));
    // Three steps from row 1 reach row 4, the last row.
    for (int i = 0; i < 3; ++i)
        form.mnuNextG->trigger();
    EXPECT_EQ(SelectedGroup(form), 4);
    EXPECT_EQ(states(), std::make_pair(true, false));
    form.btnNextG->click(); // nothing after the last row
    EXPECT_EQ(SelectedGroup(form), 4);
    form.mnuPrevG->trigger();
    EXPECT_EQ(SelectedGroup(form), 3);
    // Page Up and Page Down step through the groups from either list.
    QApplication::setActiveWindow(&form);
    QTest::keyClick(form.lstFiles, Qt::Key_PageUp);
    EXPECT_EQ(SelectedGroup(form), 2);
    QTest::keyClick(form.lstGroups, Qt::Key_PageDown);
    EXPECT_EQ(SelectedGroup(form), 3);
}

// The lone empty record is a group of one, so it makes no row. The two 100-byte files total "200
// bytes".
TEST(EditorListsSingle, OneRowDisablesBothDirectionsAndSingleEmptyFileMakesNoRow)
{
    TableBuilder t;
    t.Add("/z/alone-and-empty", 0, 0);
    t.Add("/a/1", 100, 1);
    t.Add("/a/2", 100, 1);
    TfrmEditor form;
    form.Results = &t.Table;
    form.show();
    ASSERT_EQ(form.lstGroups->topLevelItemCount(), 1);
    EXPECT_EQ(form.lstGroups->topLevelItem(0)->text(0), "200 bytes");
    EXPECT_FALSE(form.btnPrevG->isEnabled());
    EXPECT_FALSE(form.btnNextG->isEnabled());
    EXPECT_FALSE(form.mnuPrevG->isEnabled());
    EXPECT_FALSE(form.mnuNextG->isEnabled());
}

// With no rows, the navigation states are expected to stay as they started: both enabled.
TEST(EditorListsSingle, TableWithoutARunOfTwoGivesEmptyListsAndLeavesTheButtons)
{
    TableBuilder t;
    t.Add("/z/empty", 0, 0);
    TfrmEditor form;
    form.Results = &t.Table;
    form.show();
    EXPECT_EQ(form.lstGroups->topLevelItemCount(), 0);
    EXPECT_EQ(form.lstFiles->topLevelItemCount(), 0);
    EXPECT_TRUE(form.btnPrevG->isEnabled());
    EXPECT_TRUE(form.btnNextG->isEnabled());
}

// Row 4 is selected first so that the file list is known to hold the empty files.
TEST_F(EditorLists, EmptyAreaClickDeselectsGroupAndKeepsItsFiles)
{
    Show();
    SelectItem(form.lstGroups, 4);
    // The image preview is faked by hand so that the reset caused by the deselecting click can be
    // observed.
    form.imgPreviewTag = 1;
    form.imgPreview->setPixmap(QPixmap(8, 8));
    form.pcPreview->setTabVisible(form.pcPreview->indexOf(form.tsImage), true);
    form.pcPreview->setTabVisible(form.pcPreview->indexOf(form.tsPreviewUnknownFormat), false);

    QWidget* area = form.lstGroups->viewport();
    // Three pixels above the bottom of the viewport is below the last of the five rows, so the
    // click lands on empty space.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 2, area->height() - 3));
    EXPECT_EQ(SelectedGroup(form), -1);
    EXPECT_EQ(FilePaths(form), QStringList({"/z/empty2", "/z/empty1"}));
    EXPECT_EQ(form.imgPreviewTag, 0);
    EXPECT_TRUE(form.imgPreview->pixmap().isNull());
    EXPECT_TRUE(form.pcPreview->isTabVisible(form.pcPreview->indexOf(form.tsPreviewUnknownFormat)));
    EXPECT_FALSE(form.pcPreview->isTabVisible(form.pcPreview->indexOf(form.tsImage)));
    // With no row selected the group buttons step nowhere.
    form.btnNextG->click();
    EXPECT_EQ(SelectedGroup(form), -1);
}

// The same index is measured with and without State_Selected. A bold font is wider, so the
// selected size hint must be the larger.
TEST_F(EditorLists, SelectedGroupRowIsDrawnBold)
{
    Show();
    QAbstractItemDelegate* delegate = form.lstGroups->itemDelegate();
    const QModelIndex selected = form.lstGroups->model()->index(0, 0);
    QStyleOptionViewItem option;
    option.initFrom(form.lstGroups);
    option.state |= QStyle::State_Selected;
    const int boldWidth = delegate->sizeHint(option, selected).width();
    const int selectedPlainWidth = [&] {
        QStyleOptionViewItem plain = option;
        plain.state &= ~QStyle::State_Selected;
        return delegate->sizeHint(plain, selected).width();
    }();
    EXPECT_GT(boldWidth, selectedPlainWidth);
}

// Totals: 2 x (2 GiB - 1) is 4 GiB - 2, shown as "4096 Mb". 2 x 2.5 GiB gives "5120 Mb", and 3 x 3
// GiB gives "9216 Mb". All of these are beyond 32-bit range, so only 64-bit totals put them in
// this order.
TEST(EditorSorts, EachColumnKeepsItsOwnDirectionAndTotalsBeyond4GiBCount)
{
    TableBuilder t;
    // Totals: 2 x 2.5 GiB = 5 GiB (3 files: 7.5 GiB), 2 x 3 GiB = 6 GiB, 2 x (2 GiB - 1) just under 4 GiB.
    t.Add("/u/1", 2 * GiB - 1, 1);
    t.Add("/u/2", 2 * GiB - 1, 1);
    t.Add("/f/1", 5 * GiB / 2, 2);
    t.Add("/f/2", 5 * GiB / 2, 2);
    t.Add("/s/1", 3 * GiB, 3);
    t.Add("/s/2", 3 * GiB, 3);
    t.Add("/s/3", 3 * GiB, 3);
    TfrmEditor form;
    form.Results = &t.Table;
    form.show();
    auto order = [&] {
        QStringList captions;
        for (int i = 0; i < form.lstGroups->topLevelItemCount(); ++i)
            captions << form.lstGroups->topLevelItem(i)->text(0);
        return captions;
    };
    EXPECT_EQ(order(), QStringList({"9216 Mb", "5120 Mb", "4096 Mb"}));
    SelectItem(form.lstGroups, 1); // the 5 GiB group stays selected through every sort
    // The node is kept so that the checks after the sorts can show that the same group is still
    // the selected one.
    APMFileTable::Node* selectedData = TfrmEditor::RowData(form.lstGroups->topLevelItem(1));

    // Size starts descending, so the first click turns it ascending.
    ClickHeader(form.lstGroups, 0);
    EXPECT_EQ(order(), QStringList({"4096 Mb", "5120 Mb", "9216 Mb"}));
    ClickHeader(form.lstGroups, 0);
    EXPECT_EQ(order(), QStringList({"9216 Mb", "5120 Mb", "4096 Mb"}));
    ClickHeader(form.lstGroups, 1); // "Files" starts ascending: 2, 2, 3 (equal counts keep their order)
    EXPECT_EQ(order(), QStringList({"5120 Mb", "4096 Mb", "9216 Mb"}));
    ClickHeader(form.lstGroups, 0); // "Size" goes on from its own last direction: ascending again
    EXPECT_EQ(order(), QStringList({"4096 Mb", "5120 Mb", "9216 Mb"}));

    // The 5 GiB group has to be the middle row in the final order, so index 1 shows that the
    // selection followed it.
    ASSERT_EQ(SelectedGroup(form), 1);
    EXPECT_EQ(TfrmEditor::RowData(form.lstGroups->topLevelItem(1)), selectedData);
    // The group buttons act on the new order.
    form.btnNextG->click();
    EXPECT_EQ(form.lstGroups->topLevelItem(SelectedGroup(form))->text(0), "9216 Mb");
    EXPECT_FALSE(form.btnNextG->isEnabled());
    // The 9 GiB group lists s/3 first, because it was added last.
    EXPECT_EQ(FilePaths(form), QStringList({"/s/3", "/s/2", "/s/1"}));
}

// Records are added as /g/6 down to /g/1, so the walk from Tail lists /g/1 first. All sizes are
// equal, so a size sort may only toggle FileSortFlag and must keep this order.
TEST(EditorSorts, FileSizeColumnKeepsWalkOrderOtherColumnsDoNothing)
{
    TableBuilder t;
    for (int i = 1; i <= 6; ++i)
        t.Add(QStringLiteral("/g/%1").arg(7 - i), 10, 1);
    TfrmEditor form;
    form.Results = &t.Table;
    form.show();
    const QStringList walk = {"/g/1", "/g/2", "/g/3", "/g/4", "/g/5", "/g/6"};
    ASSERT_EQ(FilePaths(form), walk);
    // The selection of row 2 has to survive every header click.
    form.lstFiles->topLevelItem(2)->setSelected(true);
    ClickHeader(form.lstFiles, 1);
    EXPECT_TRUE(form.FileSortFlag);
    EXPECT_EQ(FilePaths(form), walk);
    ClickHeader(form.lstFiles, 1);
    EXPECT_FALSE(form.FileSortFlag);
    EXPECT_EQ(FilePaths(form), walk);
    ClickHeader(form.lstFiles, 0);
    ClickHeader(form.lstFiles, 2);
    EXPECT_FALSE(form.FileSortFlag);
    EXPECT_EQ(FilePaths(form), walk);
    // Clicks on the name and type columns leave the flag, the order and the selection untouched.
    EXPECT_TRUE(form.lstFiles->topLevelItem(2)->isSelected());
}

TEST(EditorFiles, RealFilesShowTheirTypeNameAndIcon)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Every file holds "same text\n", which is 10 bytes, matching the size given to Add.
    const QStringList names = {"notes.txt", "copy of notes.txt", "image.png"};
    TableBuilder t;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("same text\n");
        file.close();
        // Walk order reverses the adding order, so image.png is row 0 and notes.txt is row 2.
        t.Add(dir.filePath(name), 10, 1);
    }
    TfrmEditor form;
    form.Results = &t.Table;
    form.show();
    ASSERT_EQ(form.lstFiles->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem* row = form.lstFiles->topLevelItem(i);
        SCOPED_TRACE(row->text(0).toStdString());
        const WStr path = ToWStr(row->text(0));
        EXPECT_FALSE(row->text(2).isEmpty());
        // The type column must match GetFileTypeName for the same path.
        EXPECT_EQ(row->text(2), ToQString(GetFileTypeName(path.Buffer)));
        EXPECT_FALSE(row->icon(0).isNull());
    }
    // Both text files share one icon of the image list; the picture has its own.
    auto image = [&](int i) { return form.lstFiles->topLevelItem(i)->data(0, Qt::UserRole + 1).toInt(); };
    // Two icons in the list: one shared by both .txt files and one for the .png.
    EXPECT_EQ(form.imlGroups.size(), 2);
    EXPECT_EQ(image(1), image(2));
    EXPECT_NE(image(0), image(1));
    EXPECT_EQ(form.lstFiles->topLevelItem(2)->text(0), dir.filePath("notes.txt"));
    // A file that vanished after the scan keeps its row, with no type name and no icon.
    QFile::remove(dir.filePath("image.png"));
    // Selecting, clearing and selecting again changes the selection, so the file list is rebuilt
    // and image.png's type is read anew.
    SelectItem(form.lstGroups, 0);
    form.lstGroups->clearSelection();
    SelectItem(form.lstGroups, 0);
    // Row 0 is image.png, now gone from disk: its type text is empty, yet all three rows remain.
    EXPECT_EQ(form.lstFiles->topLevelItem(0)->text(2), "");
    EXPECT_EQ(form.lstFiles->topLevelItemCount(), 3);
}
