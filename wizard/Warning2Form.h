#pragma once

#include "ui_Warning2Form.h"
#include "wizard/WarningDialog.h"

#include <cstdint>

// The system-folder warning, shown modally by the Sources page.
class TfrmWarning2 : public TWarningDialog, public Ui::TfrmWarning2
{
    Q_OBJECT

public:
    explicit TfrmWarning2(QWidget* parent = nullptr);

    // 1 after "Yes, I understand the risk", 0 after "No"; 0 at first and never reset, so closing the dialog
    // with its close box repeats the previous answer.
    std::uint8_t Answer = 0;

    // The click handler of both buttons: the pressed button's Tag is the answer.
    void cmdNoClick(QObject* Sender);
};

extern TfrmWarning2* frmWarning2;
