#pragma once

#include "ui_FilterForm.h"

#include <QDialog>
#include <QPixmap>
#include <vector>

// The filter dialog: attribute switches and the file categories. No Cancel: every change lasts until the
// program ends; OK, Enter, Esc and the close box all just close it.
class TfrmFilter : public QDialog, public Ui::TfrmFilter
{
    Q_OBJECT

public:
    explicit TfrmFilter(QWidget* parent = nullptr);

    // Twelve 48 x 48 pictures: 0 documents, 1 video, 2 images, 3 music, 4 programs, 5 any other, in colour;
    // 6 to 11 the same six in grey.
    std::vector<QPixmap> iml;

    void FormCreate();
    void FormShow();
    void rbAnalyzeAllFilesClick(QObject* Sender);
    void cmdCloseClick(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
};

extern TfrmFilter* frmFilter;
