#pragma once

#include "ui_TWFinishFrame.h"

#include <QWidget>

// Page 5: the end of the wizard, with the button that starts the program again.
class TframFinish : public QWidget, public Ui::TframFinish
{
    Q_OBJECT

public:
    explicit TframFinish(QWidget* parent = nullptr);

    void cmdScanAnotherLocationClick(QObject* Sender);
};

extern TframFinish* framFinish;
