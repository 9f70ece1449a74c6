/*
 * Shows scan results as groups and their files. Results is a linked list walked from Tail along
 * Prev. BuildGroupList turns each run of adjacent records with the same Group into a group row
 * that points at the run's first node; runs of one file get no row. Selecting a group row calls
 * FillFileList, which walks from that node while the Group stays the same and lists the files.
 * Both walks move the shared cursor Results->Current. Rows hold their Node* as a void* in
 * Qt::UserRole, and every sort goes through TListRow to the window's compare handlers.
 */
#include "review/EditorForm.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <string>

#include "audio/Bass.h"
#include "foundation/Helpers.h"
#include "platform/gui/FileIcon.h"

TfrmEditor* frmEditor = nullptr;

namespace {

// Where a file row keeps the index of its icon in imlGroups.
constexpr int ImageIndexRole = Qt::UserRole + 1;

// A row of either list; its order in a custom sort comes from the window's compare handler of that list.
class TListRow final : public QTreeWidgetItem
{
public:
    explicit TListRow(TfrmEditor* form) : QTreeWidgetItem(UserType), Form(form) {}

    // sortItems orders rows through this operator. A negative compare puts this row first. Group
    // rows pass 0 as the data argument; file rows pass FileSortFlag as 1 or 0.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        int compare = 0;
        QTreeWidget* list = treeWidget();
        if (list == Form->lstGroups)
            Form->lstGroupsCompare(list, this, &other, 0, compare);
        else
            Form->lstFilesCompare(list, this, &other, Form->FileSortFlag ? 1 : 0, compare);
        return compare < 0;
    }

private:
    TfrmEditor* Form;
};

// Hands every group row to the window's drawing handler before it is painted or measured.
class TGroupRowDelegate final : public QStyledItemDelegate
{
public:
    explicit TGroupRowDelegate(TfrmEditor* form) : QStyledItemDelegate(form), Form(form) {}

protected:
    // initStyleOption runs for both painting and size hints, so the bold font from the handler
    // also widens the measured row.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        Form->lstGroupsAdvancedCustomDrawItem(Form->lstGroups, index, option->state, option->font);
    }

private:
    TfrmEditor* Form;
};

// Keeps a list's selection drawn in full colour while another control has the focus.
void KeepSelectionVisible(QAbstractItemView* list)
{
    QPalette palette = list->palette();
    // The Inactive colours are copied from Active, so the highlight does not fade when focus
    // leaves the list.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
}

} // namespace

void SelectItem(QTreeWidget* list, int index)
{
    // An out-of-range index is ignored. btnPrevGClick on row 0 asks for -1, and btnNextGClick on
    // the last row asks for one past the end; both are no-ops.
    if (index < 0 || index >= list->topLevelItemCount())
        return;
    QTreeWidgetItem* item = list->topLevelItem(index);
    // ClearAndSelect makes this the only selected row. On the group list the selection change
    // reaches lstGroupsSelectItem, which refills the file list.
    list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollToItem(item);
    list->setFocus();
}

TfrmEditor::TfrmEditor(QWidget* owner) : QDialog(owner)
{
    // Registers the compiled "review" resources, so the ":/review/..." icon paths below resolve;
    // it must precede the QIcon loads.
    Q_INIT_RESOURCE(review);
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // These are the same numbers the splitter sizes below subtract from: 765 - 220 and 707 - 183.
    resize(765, 707);
    layForm->setMenuBar(mnu);

    PreviewTextExts.Append(u"|rvf|txt|rtf|php|cpp|c|h|");
    PreviewImageExts.Append(PictureExtensions);
    PreviewSoundExts.Append(u"|mp3|ogg|wma|flac|aac|m4a|wav|mid|midi|");
    PreviewKinds = ExtensionLookup({{PreviewTextExts.Buffer, PreviewText},
                                    {PreviewImageExts.Buffer, PreviewImage},
                                    {PreviewSoundExts.Buffer, PreviewSound}},
                                   PreviewUnsupported);

    iml32 = QIcon(QStringLiteral(":/review/group.svg"));
    // Index 0 is play, 1 pause and 2 stop; cmdPlay and cmdStop take 0 and 2.
    imlPlayer = {QIcon(QStringLiteral(":/review/play.svg")), QIcon(QStringLiteral(":/review/pause.svg")),
                 QIcon(QStringLiteral(":/review/stop.svg"))};
    cmdPlay->setIcon(imlPlayer[0]);
    cmdStop->setIcon(imlPlayer[2]);

    rvsPreview = new TRVStyle(this);
    rvsPreview->setObjectName(QStringLiteral("rvsPreview"));
    rvText->SetStyle(rvsPreview);

    tmrPlay = new QTimer(this);
    tmrPlay->setObjectName(QStringLiteral("tmrPlay"));
    // Only the interval is set here; the timer is not started.
    tmrPlay->setInterval(250);

    // "Size" and "File name" take the width the other columns leave; the third group column holds the hidden
    // total that the "Size" sort reads.
    QHeaderView* groupHeader = lstGroups->header();
    groupHeader->setStretchLastSection(false);
    groupHeader->setSectionResizeMode(0, QHeaderView::Stretch);
    groupHeader->setSectionResizeMode(1, QHeaderView::Fixed);
    groupHeader->resizeSection(1, 60);
    groupHeader->setSectionsMovable(false);
    groupHeader->setSectionsClickable(true);
    // Column 2 holds the byte total as plain digits, which lstGroupsCompare reads in place of the
    // formatted "Kb" text.
    lstGroups->setColumnHidden(2, true);
    lstGroups->setItemDelegate(new TGroupRowDelegate(this));
    QHeaderView* fileHeader = lstFiles->header();
    fileHeader->setStretchLastSection(false);
    fileHeader->setSectionResizeMode(0, QHeaderView::Stretch);
    fileHeader->setSectionResizeMode(1, QHeaderView::Interactive);
    fileHeader->setSectionResizeMode(2, QHeaderView::Interactive);
    fileHeader->resizeSection(1, 100);
    fileHeader->resizeSection(2, 150);
    fileHeader->setSectionsMovable(false);
    fileHeader->setSectionsClickable(true);
    KeepSelectionVisible(lstGroups);
    KeepSelectionVisible(lstFiles);

    // Left panel 220 pixels wide, preview pane 183 pixels high; the file list takes the rest.
    sSplitter1->setStretchFactor(0, 0);
    sSplitter1->setStretchFactor(1, 1);
    // A stretch factor of 0 keeps the left panel at 220 pixels while the file side absorbs
    // resizing.
    sSplitter1->setSizes({220, 765 - 220});
    sSplitter2->setStretchFactor(0, 1);
    sSplitter2->setStretchFactor(1, 0);
    sSplitter2->setSizes({707 - 183, 183});

    // The selection model's signal carries which rows were deselected and selected, which
    // lstGroupsSelectionChanged needs.
    connect(lstGroups->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmEditor::lstGroupsSelectionChanged);
    connect(groupHeader, &QHeaderView::sectionClicked, this, &TfrmEditor::lstGroupsColumnClick);
    connect(fileHeader, &QHeaderView::sectionClicked, this, &TfrmEditor::lstFilesColumnClick);
    connect(btnPrevG, &QToolButton::clicked, this, &TfrmEditor::btnPrevGClick);
    connect(btnNextG, &QToolButton::clicked, this, &TfrmEditor::btnNextGClick);
    connect(mnuPrevG, &QAction::triggered, this, &TfrmEditor::btnPrevGClick);
    connect(mnuNextG, &QAction::triggered, this, &TfrmEditor::btnNextGClick);
    connect(lstFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmFileList->popup(lstFiles->viewport()->mapToGlobal(pos)); });
    ConnectPreview();

    // File actions: the main menu, the file list's pop-up menu, the tool bar and a double click on a file.
    connect(mnuChangeDeletionMode, &QAction::triggered, this, &TfrmEditor::mnuChangeDeletionModeClick);
    connect(mnuExit, &QAction::triggered, this, &TfrmEditor::mnuExitClick);
    connect(mnuEditSelectAll, &QAction::triggered, this, &TfrmEditor::mnuEditSelectAllClick);
    connect(mnuEditInvertSel, &QAction::triggered, this, &TfrmEditor::mnuEditInvertSelClick);
    connect(mnuEditRun, &QAction::triggered, this, &TfrmEditor::btnRunClick);
    connect(mnuEditOpenFolder, &QAction::triggered, this, &TfrmEditor::btnOpenFolderClick);
    connect(mnuEditRemove, &QAction::triggered, this, &TfrmEditor::btnRemoveClick);
    connect(mnuEditDelete, &QAction::triggered, this, &TfrmEditor::btnDeleteClick);
    connect(mnuEditKeepOnly, &QAction::triggered, this, &TfrmEditor::mnuEditKeepOnlyClick);
    connect(mnuAbout, &QAction::triggered, this, &TfrmEditor::mnuAboutClick);
    connect(pmRun, &QAction::triggered, this, &TfrmEditor::btnRunClick);
    connect(pmOpenFolder, &QAction::triggered, this, &TfrmEditor::btnOpenFolderClick);
    connect(pmInvertSel, &QAction::triggered, this, &TfrmEditor::mnuEditInvertSelClick);
    connect(pmRemove, &QAction::triggered, this, &TfrmEditor::btnRemoveClick);
    connect(pmDelete, &QAction::triggered, this, &TfrmEditor::btnDeleteClick);
    connect(pmKeepOnly, &QAction::triggered, this, &TfrmEditor::mnuEditKeepOnlyClick);
    connect(btnOpenFolder, &QToolButton::clicked, this, &TfrmEditor::btnOpenFolderClick);
    connect(btnRun, &QToolButton::clicked, this, &TfrmEditor::btnRunClick);
    connect(btnRemove, &QToolButton::clicked, this, &TfrmEditor::btnRemoveClick);
    connect(btnKeepOnly, &QToolButton::clicked, this, &TfrmEditor::mnuEditKeepOnlyClick);
    connect(btnDelete, &QToolButton::clicked, this, &TfrmEditor::btnDeleteClick);
    // A double click runs the first selected file, which need not be the row that was clicked.
    connect(lstFiles, &QTreeWidget::itemDoubleClicked, this, &TfrmEditor::btnRunClick);

    // Runs after every connection is made, so the handlers it reaches are already wired.
    FormCreate();
}

void TfrmEditor::FormCreate()
{
    InitAudioEngine();
    lstFiles->clear();
    // With the list just cleared, nothing is selected, so the preview is reset to its "select a
    // file" state.
    lstFilesClick();
}

void TfrmEditor::InitAudioEngine()
{
    // Only the high 16 bits of the reported version are compared. A mismatch shows a box, and
    // initialisation continues either way.
    if ((BASS_GetVersion() >> 16) != 0x0204)
        ErrorBoxA("An incorrect version of audio engine was loaded", "Error", this);
    BASS_Init(-1, 44100, 0, this, nullptr);
    // The engine's volume is scaled by 100 for the slider: 0.75 becomes 75.
    tbVolume->setValue(static_cast<int>(BASS_GetVolume() * 100));
    BASS_PluginLoad("ap1.dat", 0);
    BASS_PluginLoad("ap2.dat", 0);
    BASS_PluginLoad("ap3.dat", 0);
}

void TfrmEditor::showEvent(QShowEvent* event)
{
    // The window opens in the middle of the screen, not over its owner; its top edge stays on a small screen.
    if (!event->spontaneous()) {
        QScreen* shownOn = parentWidget() ? parentWidget()->screen() : screen();
        if (shownOn) {
            const QRect area = shownOn->availableGeometry();
            QRect frame = frameGeometry();
            frame.moveCenter(area.center());
            // Example: an available area with top 0 and a frame 707 high on a 600-high screen
            // centres to top -53; max moves it to 0, so the title bar stays reachable.
            move(frame.left(), std::max(frame.top(), area.top()));
        }
    }
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmEditor::keyPressEvent(QKeyEvent* event)
{
    // A plain Escape is swallowed so QDialog does not reject and close the window; Escape with a
    // modifier still goes to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmEditor::FormShow()
{
    // Rebuilt from Results on every show; selecting row 0 then fills the file list through the
    // selection handler.
    BuildGroupList();
    if (lstGroups->topLevelItemCount() > 0)
        SelectItem(lstGroups, 0);
}

TfrmEditor::Node* TfrmEditor::RowData(const QTreeWidgetItem* item)
{
    // The item must be a row built by AddGroupRow or FillFileList; any other item has no Node* in
    // Qt::UserRole.
    return static_cast<Node*>(item->data(0, Qt::UserRole).value<void*>());
}

WStr TfrmEditor::FormatFileSize(std::int64_t size)
{
    WStr text;
    // Example: 1023 gives "1023 bytes", 1536 is divided by 1024 to 1.5 "Kb", and 3145728 is
    // divided by 1048576 to 3 "Mb".
    if (size < 1024) {
        text.Append(std::to_string(size).c_str());
        text.Append(u" bytes");
    } else if (size < 1048576) {
        text.AppendFloat(static_cast<double>(size) / 1024.0, 2);
        text.Append(u" Kb");
    } else {
        text.AppendFloat(static_cast<double>(size) / 1048576.0, 2);
        text.Append(u" Mb");
    }
    return text;
}

void TfrmEditor::BuildGroupList()
{
    lstGroups->clear();
    if (!Results)
        return;
    // The rows are gathered first and handed to the list in one insertion: a list told of 100,000 rows one by
    // one spends seconds on its bookkeeping.
    Results->Current = Results->Tail;
    AFTItem* first = nullptr;
    Node* firstNode = nullptr;
    int count = 0;
    std::int64_t previous = -1;
    while (Results->Current) {
        AFTItem* record = Results->Current->Item;
        // Example: Groups A, A, B, C, C in walk order give rows A with 2 and C with 2; B has a
        // single file and gets no row.
        if (static_cast<std::int64_t>(record->Group) == previous) {
            ++count;
        } else {
            AddGroupRow(first, firstNode, count);
            previous = record->Group;
            count = 1;
            first = record;
            firstNode = Results->Current;
        }
        Results->Current = Results->Current->Prev;
    }
    // The last run has no following Group change to close it, so it is flushed here.
    AddGroupRow(first, firstNode, count);
    lstGroups->addTopLevelItems(PendingRows);
    PendingRows.clear();
}

void TfrmEditor::AddGroupRow(AFTItem* record, Node* node, int count)
{
    if (!record || count <= 1)
        return;
    // Uses the first record's size for the whole group. Example: 3 files of 2048 bytes give 6144,
    // shown as 6 Kb in column 0 and as 6144 in the hidden column.
    const std::int64_t total = static_cast<std::int64_t>(count) * record->Size;
    auto* row = new TListRow(this);
    row->setText(0, ToQString(FormatFileSize(total)));
    row->setText(1, QString::number(count));
    row->setText(2, QString::number(total));
    // The row points at the first node of its run in walk order; btnRemoveClick in the actions
    // code rewrites this pointer when that node goes.
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(node)));
    row->setData(0, ImageIndexRole, 0);
    row->setIcon(0, iml32);
    PendingRows.append(row);
}

int TfrmEditor::SelectedGroupRow() const
{
    const QModelIndexList rows = lstGroups->selectionModel()->selectedRows();
    // The list allows one selection, so this is that row, or -1 when none is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmEditor::FillFileList()
{
    const int selected = SelectedGroupRow();
    if (selected < 0 || !Results)
        return;
    // Moves the shared cursor. The loop below leaves it on the first node past the group, or null.
    Results->Current = RowData(lstGroups->topLevelItem(selected));
    const auto key = Results->Current->Item->Group;
    lstFiles->clear();
    // The icon list is rebuilt for each group; ImageIndexRole values index into it.
    imlGroups.clear();
    // A file's icon is the icon of its type, so files of one type share one entry of the image list: looking up
    // the same icon for each of 10,000 files would keep the window busy for seconds.
    QHash<QString, int> imageOfType;
    QList<QTreeWidgetItem*> rows;
    while (Results->Current && Results->Current->Item->Group == key) {
        const AFTItem* record = Results->Current->Item;
        const WStr path = record->Path();
        const QString typeName = ToQString(GetFileTypeName(path.Buffer));
        auto* row = new TListRow(this);
        row->setText(0, ToQString(path));
        row->setText(1, ToQString(FormatFileSize(record->Size)));
        row->setText(2, typeName);
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(Results->Current)));
        // An empty type name is never cached, so each file without one looks up its own icon.
        int imageIndex = typeName.isEmpty() ? -1 : imageOfType.value(typeName, -1);
        if (imageIndex < 0) {
            imlGroups.append(GetFileIcon(path.Buffer, true));
            imageIndex = static_cast<int>(imlGroups.size()) - 1;
            if (!typeName.isEmpty())
                imageOfType.insert(typeName, imageIndex);
        }
        row->setData(0, ImageIndexRole, imageIndex);
        row->setIcon(0, imlGroups[imageIndex]);
        rows.append(row);
        Results->Current = Results->Current->Prev;
    }
    lstFiles->addTopLevelItems(rows);
}

void TfrmEditor::lstGroupsSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // A change from one row to another reports the old row first, as a deselection.
    for (const QModelIndex& index : deselected.indexes())
        if (index.column() == 0)
            lstGroupsSelectItem(lstGroups, lstGroups->topLevelItem(index.row()), false);
    for (const QModelIndex& index : selected.indexes())
        if (index.column() == 0)
            lstGroupsSelectItem(lstGroups, lstGroups->topLevelItem(index.row()), true);
}

void TfrmEditor::lstGroupsSelectItem(QTreeWidget* /*Sender*/, QTreeWidgetItem* Item, bool Selected)
{
    if (Selected) {
        FillFileList();
        const int row = lstGroups->indexOfTopLevelItem(Item);
        // Row 0 disables Previous and the last row disables Next; a single group disables both.
        // The menu items follow the buttons.
        btnPrevG->setEnabled(row != 0);
        btnNextG->setEnabled(row != lstGroups->topLevelItemCount() - 1);
        mnuPrevG->setEnabled(btnPrevG->isEnabled());
        mnuNextG->setEnabled(btnNextG->isEnabled());
    } else {
        ResetPreview();
        // The image is cleared only while the tag is nonzero, and the tag is reset with it.
        if (imgPreviewTag != 0) {
            imgPreviewTag = 0;
            imgPreview->clear();
        }
    }
}

void TfrmEditor::btnPrevGClick()
{
    const int row = SelectedGroupRow();
    if (row >= 0)
        SelectItem(lstGroups, row - 1);
}

void TfrmEditor::btnNextGClick()
{
    const int row = SelectedGroupRow();
    if (row >= 0)
        SelectItem(lstGroups, row + 1);
}

void TfrmEditor::lstGroupsAdvancedCustomDrawItem(QTreeWidget* /*Sender*/, const QModelIndex& /*Item*/,
                                                 QStyle::State State, QFont& Font)
{
    if (State & QStyle::State_Selected)
        Font.setBold(true);
}

void TfrmEditor::lstGroupsColumnClick(int Column)
{
    // Guards the array index below; clicks on columns outside lstGroupsColumnTag's size are
    // ignored.
    if (Column < 0 || Column >= static_cast<int>(lstGroupsColumnTag.size()))
        return;
    lstGroupsTag = Column;
    // Each click flips that column's direction flag. sortItems is always ascending, so the order
    // comes from lstGroupsCompare: a flag of 1 keeps the comparison and 0 negates it, and
    // successive clicks alternate.
    lstGroupsColumnTag[Column] = lstGroupsColumnTag[Column] == 0 ? 1 : 0;
    lstGroups->sortItems(Column, Qt::AscendingOrder);
}

void TfrmEditor::lstGroupsCompare(QTreeWidget* /*Sender*/, const QTreeWidgetItem* Item1, const QTreeWidgetItem* Item2,
                                  int /*Data*/, int& Compare)
{
    const int column = lstGroupsTag;
    if (column == 0) {
        // Column 0 shows text like "6.00 Kb", which would not sort by value, so the hidden byte
        // totals are compared. < and > are used rather than subtraction, since a 64-bit difference
        // would not fit in the int result.
        const qlonglong total1 = Item1->text(2).toLongLong();
        const qlonglong total2 = Item2->text(2).toLongLong();
        Compare = total1 < total2 ? -1 : (total1 > total2 ? 1 : 0);
    } else {
        // Any column other than 0 sorts by the file count in column 1.
        Compare = Item1->text(1).toInt() - Item2->text(1).toInt();
    }
    if (lstGroupsColumnTag[column] == 0)
        Compare = -Compare;
}

void TfrmEditor::lstFilesColumnClick(int Column)
{
    // Matched by header text, so only a column titled exactly "File size" sorts.
    if (lstFiles->headerItem()->text(Column) != QStringLiteral("File size"))
        return;
    // The flag is passed as the compare data, but lstFilesCompare ignores it and always answers 0.
    FileSortFlag = !FileSortFlag;
    lstFiles->sortItems(Column, Qt::AscendingOrder);
}

void TfrmEditor::lstFilesCompare(QTreeWidget* /*Sender*/, const QTreeWidgetItem* /*Item1*/,
                                 const QTreeWidgetItem* /*Item2*/, int /*Data*/, int& Compare)
{
    // Every file of a group has the same size: the rows keep their walk order, on which removal relies.
    Compare = 0;
}

void TfrmEditor::ResetPreview()
{
    // Only the unknown-format tab stays visible until a supported file is previewed.
    pcPreview->setTabVisible(pcPreview->indexOf(tsPreviewUnknownFormat), true);
    pcPreview->setTabVisible(pcPreview->indexOf(tsPlayer), false);
    pcPreview->setTabVisible(pcPreview->indexOf(tsImage), false);
    pcPreview->setTabVisible(pcPreview->indexOf(tsTextViewer), false);
    cmdStopClick();
    lblPreviewMessage->setText(QStringLiteral("Please, select a file"));
    TextLoader->Abandon(); // a text still being read has nowhere to show
}

void TfrmEditor::lstFilesClick()
{
    // Resets only when no file is selected; a selection leaves the current preview in place.
    if (lstFiles->selectedItems().isEmpty())
        ResetPreview();
}
