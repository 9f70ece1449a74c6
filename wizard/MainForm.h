#pragma once

#include "ui_MainForm.h"

#include <QDialog>
#include <QPixmap>
#include <vector>

class QMimeData;

// The wizard window: the five pages on panM, one shown at a time, the page picture and the button row.
// A dialog window so that Enter presses the default button (Next) and a focused button takes Enter itself.
class TfrmMain : public QDialog, public Ui::TfrmMain
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);

    // Number of the page shown (1 to 5); 0 until the window is first shown.
    int PageIndex = 0;
    // The page shown; not owned (panM owns the pages). Null until the window is first shown.
    QWidget* CurrentFrame = nullptr;
    // One 128 x 128 picture per page, in page order.
    std::vector<QPixmap> imlWizImg;

    void ShowPage(int n);

    void FormCreate();
    void FormShow();
    void cmdNextClick();
    void cmdBackClick();
    void cmdCloseClick();
    void cmdAboutClick();
    // A drop while page 2 is shown: the first item's folder goes to the Sources page.
    void WMDropFiles(const QMimeData* dropped);

    // Esc clicks the About button, the window's cancel button.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    // The close box, Alt+F4 and Close end the program without asking.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

extern TfrmMain* frmMain;
