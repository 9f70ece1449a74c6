#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QTimer>
#include <cstdint>

#include "ui_EditorForm.h"

class APMFileTable;
class TRescaleImageThread;

// The results window: the groups of identical files on the left, the files of the selected group on the right,
// the preview pane below. Created hidden at start-up, shown modally once when a scan ends with results; it works
// on the scan's file table in place and never owns it. Main thread only.
class TfrmEditor : public QDialog, public Ui::TfrmEditor
{
    Q_OBJECT

public:
    explicit TfrmEditor(QWidget* owner = nullptr);
    ~TfrmEditor() override;

    // Flipped by each click on the file list's "File size" column.
    bool FileSortFlag = false;
    // The player's open stream, 0 = none, and its length in bytes.
    uint32_t PlayerStream = 0;
    uint64_t PlayerLength = 0;
    // The scan's file table; set before the window is shown. Rows of both lists point at its nodes.
    APMFileTable* Results = nullptr;
    // The picture preview started last; not owned.
    TRescaleImageThread* RescaleThread = nullptr;

    // Components that have no widget of their own.
    QTimer* tmrPlay = nullptr;
    QList<QIcon> imlPlayer; // 0 play, 1 pause, 2 stop
    QIcon iml32;            // the one picture of every group row

public Q_SLOTS:
    void FormCreate();
    void ResetPreview();
    void lstFilesClick();
};

extern TfrmEditor* frmEditor;
