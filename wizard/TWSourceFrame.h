#pragma once

#include "ui_TWSourceFrame.h"

#include "foundation/WStr.h"
#include "platform/gui/FolderPicker.h"

#include <QIcon>
#include <QWidget>
#include <vector>

// Page 2: the source folder list. Each row's caption is a folder path ending in '/'; rows stand in the order
// of addition, no path is listed twice and no listed folder lies inside another (texts compared exactly,
// unit by unit). Only AddFolder adds rows. The scan reads the rows on the GUI thread.
class TframSources : public QWidget, public Ui::TframSources
{
    Q_OBJECT

public:
    explicit TframSources(QWidget* parent = nullptr);

    platform::FolderPicker dlgPath;
    // 0 a blank page, 1 an open folder, 2 a closed folder (the rows' picture).
    std::vector<QIcon> iml1;

    // True when at least one folder is listed; otherwise tells the user and answers false.
    bool CheckSources();
    // Adds a folder after the whole-disk question, the system-folder warnings and the nesting rules.
    void AddFolder(WStr Path);
    // 1 when neither text begins the other; otherwise asks through frmWarning2: 2 accepted, 0 refused.
    int CheckSystemFolder(WStr SystemFolder, WStr Path);

    void cmdAddFolderClick(QObject* Sender);
    void cmdRemoveClick(QObject* Sender);
    void lstKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TframSources* framSources;
