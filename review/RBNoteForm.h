#pragma once

#include <QDialog>

#include "ui_RBNoteForm.h"

// The deletion-mode dialog. Created hidden at start-up and kept until the program ends; whether rbUseRB is on is
// the deletion mode of every later deletion of this run.
class TfrmRBNote : public QDialog, public Ui::TfrmRBNote
{
    Q_OBJECT

public:
    explicit TfrmRBNote(QWidget* owner = nullptr);

    // 0 until the dialog has been shown once in this run, then 1.
    int Tag = 0;

public Q_SLOTS:
    void FormShow();
    void cmdOkClick();

protected:
    void showEvent(QShowEvent* event) override;
};

extern TfrmRBNote* frmRBNote;
