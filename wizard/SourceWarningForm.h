#pragma once

#include "ui_SourceWarningForm.h"
#include "wizard/WarningDialog.h"

#include <cstdint>

// The program-files warning, shown modally for the scan after a source folder that held program files.
class TfrmWarning1 : public TWarningDialog, public Ui::TfrmWarning1
{
    Q_OBJECT

public:
    explicit TfrmWarning1(QWidget* parent = nullptr);

    // 1 after "Yes, continue", 0 after "No, stop"; 0 at first and never reset, so closing the dialog with its
    // close box repeats the previous answer.
    std::uint8_t Answer = 0;

    void cmdNoClick(QObject* Sender);
    void cmdYesClick(QObject* Sender);
};

extern TfrmWarning1* frmWarning1;
