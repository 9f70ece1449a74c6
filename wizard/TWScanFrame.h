#pragma once

#include "ui_TWScanFrame.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <vector>

class TScanThread;

// Page 4: starts the scan and follows it (stage, counters, gauge, pause).
class TframScan : public QWidget, public Ui::TframScan
{
    Q_OBJECT

public:
    explicit TframScan(QWidget* parent = nullptr);

    // The scan thread; null until StartScan creates it. Never freed while the program runs.
    TScanThread* Thread = nullptr;
    // 0 the pause sign, 1 the play sign, 2 a stop sign; the pictures of cmdPause.
    std::vector<QIcon> iml;
    // Every 100 ms while the scan runs; stopped at first.
    QTimer* tmrProgress = nullptr;

    void StartScan();
    void PassSettings();
    void tmrProgressTimer(QObject* Sender);
    void cmdPauseClick(QObject* Sender);
    void GoToFinish();
    void ScanDone();
};

extern TframScan* framScan;
