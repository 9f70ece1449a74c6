#pragma once

#include <QDialog>
#include <QIcon>
#include <QItemSelectionModel>
#include <QList>
#include <QStyle>
#include <QTimer>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "foundation/ExtensionLookup.h"
#include "foundation/WStr.h"
#include "platform/FileIdentity.h"
#include "review/RescaleImage.h"
#include "review/SoundOpen.h"
#include "richview/TRVLoader.h"
#include "scan/FileTable.h"
#include "ui_EditorForm.h"

class QTreeWidgetItem;

// The results window: the groups of identical files on the left, the files of the selected group on the right,
// the preview pane below. Created hidden at start-up, shown modally once when a scan ends with results; it works
// on the scan's file table in place and never owns it. Main thread only.
//
// Every row of both lists refers to a node of the table (ABListNode<AFTItem>*), kept in the row's column 0 under
// Qt::UserRole (see RowData). A group row refers to the first record of its group in walk order (from Tail along
// Prev); the file list shows the selected group's records in walk order starting there.
class TfrmEditor : public QDialog, public Ui::TfrmEditor
{
    Q_OBJECT

public:
    using Node = APMFileTable::Node;

    explicit TfrmEditor(QWidget* owner = nullptr);

    // Flipped by each click on the file list's "File size" column.
    bool FileSortFlag = false;
    // The player's open stream, 0 = none, and its length in bytes.
    uint32_t PlayerStream = 0;
    uint64_t PlayerLength = 0;
    // Extension lists of the preview kinds, lower case, each entry between bars.
    WStr PreviewTextExts;
    WStr PreviewImageExts;
    WStr PreviewSoundExts;
    // The scan's file table; set before the window is shown. The window moves its Current and removes records.
    APMFileTable* Results = nullptr;
    // The picture preview started last; not owned.
    TRescaleImageThread* RescaleThread = nullptr;

    // The Tag of lstGroups: the column of the last sort; and each sortable column's own direction (0 or 1).
    int lstGroupsTag = 0;
    std::array<int, 2> lstGroupsColumnTag{0, 0};
    // The Tag of imgPreview: 1 while a picture delivered for the current group is shown.
    int imgPreviewTag = 0;

    // ---- Preview pane, picture preview and sound player (EditorPreview.cpp, EditorPlayer.cpp) ----
    // Preview kinds of GetPreviewKind.
    enum
    {
        PreviewText = 0,
        PreviewSound = 1,
        PreviewImage = 2,
        PreviewUnsupported = 4
    };
    // Files of this size and more are never previewed from the file list.
    static constexpr std::int64_t PreviewSizeLimit = 52428800;
    // The ImageIndex of cmdPlay in imlPlayer: 0 (play) while not playing, 1 (pause) while playing.
    int cmdPlayImageIndex = 0;
    // Set while ShowPreview switches pages: the picture page then only catches up with the pane's size.
    bool SwitchingPages = false;
    // Every picture thread started and not yet freed; finished ones are freed at the next start.
    TRescaleThreadList RescaleThreads;

    // The kind of preview a file gets from its extension (the text after the last dot of the whole path),
    // which comes back lower-cased through Extension.
    int GetPreviewKind(const WStr& Path, WStr& Extension) const;
    void ShowPreview(const WStr& Path);
    // Starts reading a text or RTF file for rvText, which is formatted once the document arrives. False when the
    // file cannot be opened (a plain-text one is reported in a box; rvText stays empty and unformatted) or has
    // grown to the size limit since the scan.
    bool LoadTextPreview(const WStr& Path, const WStr& Extension);
    // Starts a picture thread for the path at the picture control's height; the previous one is told to stop.
    void StartImagePreview(const WStr& Path);
    // Frees the open stream and starts opening the file on a thread of its own; SoundOpened goes on from there.
    void PlaySoundPreview(const WStr& Path);
    // The rest of PlaySoundPreview, once the file has been opened (Stream) or refused (0).
    void SoundOpened(std::uint32_t Stream);
    // The sound being opened for the player, null when none is; not owned. Stopping the player drops it.
    TSoundOpenThread* SoundOpen = nullptr;
    TSoundOpenThreadList SoundOpenThreads;
    bool SoundOpening() const { return SoundOpen != nullptr; }
    void lstFilesSelectItem(QTreeWidget* Sender, QTreeWidgetItem* Item, bool Selected);
    // Connects the preview pane's and the player's controls; called once by the constructor.
    void ConnectPreview();
    // True while a preview asked for is still being prepared off the window's thread.
    bool PreviewLoading() const;
    // Reads text and RTF previews into documents off the window's thread; a new preview abandons the last one.
    TRVLoader* TextLoader = nullptr;

public Q_SLOTS:
    void btnPreviewClick();
    void mnuPreviewClick();
    void tsImageResize();
    void cmdPlayClick();
    void cmdStopClick();
    void tmrPlayTimer();
    void tbPlayerPosMouseDown();
    void tbPlayerPosMouseUp();
    void tbVolumeMouseUp();

public:
    // Components that have no widget of their own.
    TRVStyle* rvsPreview = nullptr; // the text and paragraph styles of rvText
    QTimer* tmrPlay = nullptr;
    QList<QIcon> imlPlayer; // 0 play, 1 pause, 2 stop
    QIcon iml32;            // the one picture of every group row
    QList<QIcon> imlGroups; // the icons of the listed files; a file row's ImageIndex points here

    // The size text of a byte count: "n bytes" below 1 KiB, then Kb and Mb with up to two decimals.
    static WStr FormatFileSize(std::int64_t size);
    // The table node a row refers to.
    static Node* RowData(const QTreeWidgetItem* item);

    void BuildGroupList();
    // Makes the row of a group of count records (none below two) and adds it to PendingRows.
    void AddGroupRow(AFTItem* record, Node* node, int count);
    void FillFileList();

    // Custom sort of the lists: Compare is negative, 0 or positive as Item1 goes before, with or after Item2.
    void lstGroupsCompare(QTreeWidget* Sender, const QTreeWidgetItem* Item1, const QTreeWidgetItem* Item2, int Data,
                          int& Compare);
    void lstFilesCompare(QTreeWidget* Sender, const QTreeWidgetItem* Item1, const QTreeWidgetItem* Item2, int Data,
                         int& Compare);
    // Draws the selected group row in bold.
    void lstGroupsAdvancedCustomDrawItem(QTreeWidget* Sender, const QModelIndex& Item, QStyle::State State,
                                         QFont& Font);

    // The About box shown by "About"; set by the start-up routine, not owned.
    QDialog* AboutBox = nullptr;

    // File actions on the selected group's files (EditorActions.cpp). A "selected file" is a selected row of
    // lstFiles; where one file is meant, the selected row with the lowest index.
public Q_SLOTS:
    void btnRunClick();
    void btnOpenFolderClick();
    void btnRemoveClick();
    void btnDeleteClick();
    void mnuEditKeepOnlyClick();
    void mnuEditSelectAllClick();
    void mnuEditInvertSelClick();
    void mnuChangeDeletionModeClick();
    void mnuExitClick();
    void mnuAboutClick();

private:
    QTreeWidgetItem* FirstSelectedFile() const;
    void ChangeEveryFileSelection(QItemSelectionModel::SelectionFlag change);
    // The group row whose files lstFiles shows: the selected row, or while none is selected the row that refers
    // to one of the listed files; -1 when there is none.
    int ShownGroupRow() const;
    // Deletes group row g, whose group has no file left to show, and selects the row that takes its place.
    void DeleteGroupRow(int g);
    // A file taken off the list (its record left the table): while it stays on disk unchanged it is still a copy
    // of its group, which a deletion of the group's other files may rely on.
    struct TakenOffCopy
    {
        WStr Path;
        platform::FileIdentity Identity;
    };
    std::unordered_multimap<std::uint32_t, TakenOffCopy> TakenOff; // by group
    void TakeOffTable(Node* node);

    // The three preview lists, in the order GetPreviewKind looks in them.
    ExtensionLookup PreviewKinds;

public Q_SLOTS:
    void FormCreate();
    void FormShow();
    void InitAudioEngine();
    void lstGroupsSelectItem(QTreeWidget* Sender, QTreeWidgetItem* Item, bool Selected);
    void btnPrevGClick();
    void btnNextGClick();
    void lstGroupsColumnClick(int Column);
    void lstFilesColumnClick(int Column);
    void ResetPreview();
    void lstFilesClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Escape is no command of this window: closing it ends the program.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void lstGroupsSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    int SelectedGroupRow() const;

    // Rows made while a list is being filled; added to the list in one step (see BuildGroupList).
    QList<QTreeWidgetItem*> PendingRows;
};

// Selects, focuses and scrolls into view the row of that index; nothing for an index out of range.
void SelectItem(QTreeWidget* list, int index);

extern TfrmEditor* frmEditor;
