#pragma once

#include "ui_TWScanFrame.h"

#include "scan/ScanHost.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

class QComboBox;
class QSpinBox;
class TScanThread;

// Page 4: starts the scan and follows it (stage, counters, gauge, pause), and carries out its end.
//
// The page is the scan thread's window side (TScanHost): every host call runs on the GUI thread inside the
// thread's Synchronize while the thread waits. The progress timer reads the thread's atomic counters.
class TframScan : public QWidget, public Ui::TframScan, public TScanHost
{
    Q_OBJECT

public:
    explicit TframScan(QWidget* parent = nullptr);
    // Parks a scan that is still under way (see DetachThread); never frees the thread.
    ~TframScan() override;

    // The scan thread; null until StartScan creates it. Never freed while the program runs.
    TScanThread* Thread = nullptr;
    // 0 the pause sign, 1 the play sign, 2 a stop sign; the pictures of cmdPause.
    std::vector<QIcon> iml;
    // The picture index of cmdPause, which is also the pause state: 0 running, 1 paused.
    int cmdPauseImageIndex = 0;
    // Every 100 ms while the scan runs; stopped at first.
    QTimer* tmrProgress = nullptr;

    void StartScan();
    // Writes the scan settings of the Settings page and the filter dialog into Thread (before it runs).
    void PassSettings();
    void tmrProgressTimer(QObject* Sender);
    void cmdPauseClick(QObject* Sender);

    // TScanHost: GUI thread, inside the scan thread's synchronised calls.
    void SetProgressVisible(bool Visible) override;
    void SetCounterCaption(const WStr& Text) override;
    void SetStageCaption(const WStr& Text) override;
    std::int32_t SourceCount() override;
    WStr SourceCaption(std::int32_t Row) override;
    bool ShowProgramFilesWarning(const WStr& Info) override;
    void GoToFinish() override;
    void ScanDone() override;

    // A size setting in bytes: the spin edit's whole number times 1024 to the power of the unit's index.
    // An empty field or one that holds no whole number counts as the spin edit's minimum.
    static std::int64_t SizeSetting(const QSpinBox* Value, const QComboBox* Unit);

private:
    // Cuts the thread off the windows and halts it where it can do no harm, before the windows go away at
    // the end of the program: no window step reaches this page any more, a walk stops, and the thread is
    // left paused at its next safe point (or finished). The process may then end around it.
    void DetachThread();
};

extern TframScan* framScan;
