// How long the results window's thread stalls while a preview loads. For each file given, the real window (with
// the program's style) is shown over a group holding that file, its row is selected as a click would, and a 2 ms
// timer records the gaps in the event loop until the preview has finished loading and a settle time has passed.
//
// Prints per file: the longest stall, the time until the preview had loaded and until its page was first painted
// with something to show (text formatted, a picture delivered), and the process's resident memory before the
// click and at its peak (reset for each file). Then what the longest stall was made of: the thread's processor
// time in it (which on a virtual machine also counts time the host paused the processor) and its wait for a
// processor; the most processor time between two ticks; the time the click's own handler took; and the longest
// stall of the same window left idle for as long, which is the floor the machine sets.
//
// Usage: pelmora-stall-bench [--settle MS] [--timeout S] [--size BYTES] [--scroll] FILE...
//   --settle   event-loop time measured after loading ended (default 1000 ms)
//   --timeout  gives up (exit 2) when a file is still loading after this long, even while the thread is stuck
//   --size     the size the scan saw (the record's size); default: the file's size
//   --scroll   then scrolls the text viewer to its end and measures that too
// Run under xvfb-run or with QT_QPA_PLATFORM=offscreen; SDL_AUDIODRIVER=dummy for sounds. bench/preview/make-files.py
// writes the text and RTF files of the usual cases.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "foundation/Helpers.h"
#include "platform/gui/Skin.h"
#include "review/EditorForm.h"

namespace {

// Resident memory in MiB from /proc/self/status ("VmRSS" now, "VmHWM" the peak).
double StatusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + key.size()) / 1024.0;
    return -1;
}

void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Processor time used by the calling thread.
qint64 ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Records the longest gap between two ticks of a fast timer: the longest time the thread did not get back to
// its event loop. Each gap also notes how much of it the thread spent on the processor: a long gap with little
// processor time is the machine's load (the thread waited to be scheduled), not the program's work.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(2);
        QObject::connect(&Timer, &QTimer::timeout, this, [this] { Tick(); });
    }
    void Start()
    {
        MaxGapNs = 0;
        MaxGapCpuNs = 0;
        MaxCpuNs = 0;
        MaxGapAtNs = 0;
        Clock.start();
        LastNs = 0;
        LastCpuNs = ThreadCpuNs();
        LastWaitNs = RunQueueNs();
        Timer.start();
    }
    void Tick()
    {
        const qint64 now = Clock.nsecsElapsed();
        const qint64 cpu = ThreadCpuNs();
        const qint64 wait = RunQueueNs();
        if (now - LastNs > MaxGapNs) {
            MaxGapNs = now - LastNs;
            MaxGapCpuNs = cpu - LastCpuNs;
            MaxGapWaitNs = wait - LastWaitNs;
            MaxGapAtNs = LastNs;
        }
        LastWaitNs = wait;
        MaxCpuNs = std::max(MaxCpuNs, cpu - LastCpuNs);
        LastNs = now;
        LastCpuNs = cpu;
    }
    double MaxStallMs()
    {
        Tick();
        return MaxGapNs / 1e6;
    }
    // Of the longest gap: the processor time the thread used in it and when it began after Start.
    double MaxStallCpuMs() const { return MaxGapCpuNs / 1e6; }
    double MaxStallWaitMs() const { return MaxGapWaitNs / 1e6; }
    double MaxStallAtMs() const { return MaxGapAtNs / 1e6; }
    // The most processor time the thread used between two ticks.
    double MaxCpuMs() const { return MaxCpuNs / 1e6; }

private:
    // Time this thread spent ready to run but waiting for a processor (the second field of its schedstat).
    qint64 RunQueueNs()
    {
        char text[128] = {};
        if (SchedStat < 0 || pread(SchedStat, text, sizeof text - 1, 0) <= 0)
            return 0;
        long long run = 0, wait = 0;
        std::sscanf(text, "%lld %lld", &run, &wait);
        return wait;
    }
    int SchedStat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 LastNs = 0;
    qint64 LastCpuNs = 0;
    qint64 MaxGapNs = 0;
    qint64 MaxGapCpuNs = 0;
    qint64 MaxGapAtNs = 0;
    qint64 MaxCpuNs = 0;
    qint64 LastWaitNs = 0;
    qint64 MaxGapWaitNs = 0;
};

// Notes the first paint of any widget inside the preview pane once armed.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* pane) : Pane(pane) {}
    bool Armed = false;
    bool Painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (Armed && !Painted && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == Pane || Pane->isAncestorOf(widget)))
                Painted = true;
        }
        return false;
    }

private:
    QWidget* Pane;
};

// Runs the event loop until done() holds or timeoutMs has passed; true when done() held. Unlike QTest's waits it
// never naps between two passes (those naps of 10 ms would show as stalls of their own): the thread waits in the
// event loop, as the program's own loop does.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bool met = false;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::ApplyApplicationStyle(app);
    int settleMs = 1000;
    int timeoutS = 600;
    long long sceneSize = -1;
    bool scroll = false;
    QStringList files;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--settle" && i + 1 < args.size())
            settleMs = args[++i].toInt();
        else if (args[i] == "--timeout" && i + 1 < args.size())
            timeoutS = args[++i].toInt();
        else if (args[i] == "--size" && i + 1 < args.size())
            sceneSize = args[++i].toLongLong();
        else if (args[i] == "--scroll")
            scroll = true;
        else
            files << QFileInfo(args[i]).absoluteFilePath();
    }
    if (files.isEmpty()) {
        std::fprintf(stderr,
                     "usage: pelmora-stall-bench [--settle MS] [--timeout S] [--size BYTES] [--scroll] FILE...\n");
        return 1;
    }

    // One group per file (the file listed twice), in ascending size as the scan leaves the table.
    struct Entry
    {
        QString path;
        long long size;
    };
    std::vector<Entry> entries;
    for (const QString& path : files)
        entries.push_back({path, sceneSize >= 0 ? sceneSize : QFileInfo(path).size()});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.size < b.size; });
    APMFileTable table;
    std::uint32_t group = 0;
    for (const Entry& entry : entries) {
        ++group;
        for (int copy = 0; copy < 2; ++copy) {
            auto* record = new AFTItem(ToWStr(entry.path), entry.size, 32);
            record->Group = group;
            table.Append(record);
        }
    }

    TfrmEditor form;
    form.Results = &table;
    form.resize(1000, 760);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QTest::qWait(200);

    StallMeter meter;
    PaintWatch paints(form.pcPreview);
    app.installEventFilter(&paints);

    std::atomic<bool> busy{false};
    std::atomic<long long> busySince{0};
    std::thread watchdog([&] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (busy.load() && std::chrono::steady_clock::now().time_since_epoch().count() - busySince.load() >
                                   std::chrono::nanoseconds(std::chrono::seconds(timeoutS)).count()) {
                std::printf("still busy after %d s: gave up (the window's thread stalled at least that long "
                            "if it never returned), peak RSS %.0f MiB\n",
                            timeoutS, StatusMiB("VmHWM"));
                std::fflush(stdout);
                _exit(2);
            }
        }
    });
    watchdog.detach();

    for (int row = 0; row < form.lstGroups->topLevelItemCount(); ++row) {
        SelectItem(form.lstGroups, row);
        QTreeWidgetItem* item = form.lstFiles->topLevelItem(0);
        if (!item)
            continue;
        const QString path = item->text(0);
        QTest::qWait(100);
        ResetPeakMemory();
        const double rssBefore = StatusMiB("VmRSS");

        paints.Armed = false;
        paints.Painted = false;
        meter.Start();
        QElapsedTimer clock;
        clock.start();
        busySince = std::chrono::steady_clock::now().time_since_epoch().count();
        busy = true;
        const qint64 clickCpuNs = ThreadCpuNs();
        SelectItem(form.lstFiles, 0);
        const double clickMs = clock.nsecsElapsed() / 1e6;
        const double clickCpuMs = (ThreadCpuNs() - clickCpuNs) / 1e6;
        double loadedMs = -1;
        double shownMs = -1;
        const bool ended = RunEventsUntil(
            [&] {
                // Shown: the first paint of the pane once the page has something to show.
                QWidget* page = form.pcPreview->currentWidget();
                const bool content = page == form.tsTextViewer ? form.rvText->IsFormatted()
                                     : page == form.tsImage    ? form.imgPreviewTag == 1
                                                               : !form.PreviewLoading();
                if (!paints.Armed && content) {
                    paints.Armed = true;
                    page->update();
                }
                if (shownMs < 0 && paints.Painted)
                    shownMs = clock.nsecsElapsed() / 1e6;
                if (loadedMs < 0 && !form.PreviewLoading())
                    loadedMs = clock.nsecsElapsed() / 1e6;
                return shownMs >= 0 && loadedMs >= 0;
            },
            timeoutS * 1000);
        busy = false;
        if (!ended)
            std::printf("not shown after %d s\n", timeoutS);
        RunEventsUntil([] { return false; }, settleMs);
        const double stallMs = meter.MaxStallMs();
        const double atMs = meter.MaxStallAtMs(), cpuMs = meter.MaxStallCpuMs(), waitMs = meter.MaxStallWaitMs(),
                     busiestMs = meter.MaxCpuMs();
        // The same window left idle for as long: the stall the machine alone causes (a loaded machine, or a virtual
        // one whose processors the host pauses, shows gaps of tens of milliseconds in an event loop doing nothing).
        const int measuredMs = static_cast<int>(clock.elapsed());
        meter.Start();
        RunEventsUntil([] { return false; }, measuredMs);
        const double idleStallMs = meter.MaxStallMs();
        std::printf("%s\n  size %lld bytes, page %s: max stall %.1f ms, loaded %.1f ms, first shown %.1f ms, "
                    "RSS before %.0f MiB, peak %.0f MiB (+%.0f)\n",
                    qPrintable(QFileInfo(path).fileName()), static_cast<long long>(QFileInfo(path).size()),
                    qPrintable(form.pcPreview->currentWidget()->objectName()), stallMs, loadedMs, shownMs, rssBefore,
                    StatusMiB("VmHWM"), StatusMiB("VmHWM") - rssBefore);
        std::printf("  that stall at %.0f ms: %.1f ms on the processor, %.1f ms waiting for one; longest busy stretch "
                    "%.1f ms; the click's handler %.1f ms (%.1f ms on the processor); idle for as long: max stall "
                    "%.1f ms\n",
                    atMs, cpuMs, waitMs, busiestMs, clickMs, clickCpuMs, idleStallMs);
        std::fflush(stdout);

        if (scroll) {
            // To the end of the text, as dragging the scroll bar's thumb down would take it.
            QAbstractScrollArea* area = nullptr;
            for (auto* candidate : form.pcPreview->currentWidget()->findChildren<QAbstractScrollArea*>())
                if (candidate->isVisible())
                    area = candidate;
            if (area) {
                meter.Start();
                busySince = std::chrono::steady_clock::now().time_since_epoch().count();
                busy = true;
                QScrollBar* bar = area->verticalScrollBar();
                bar->setValue(bar->maximum());
                RunEventsUntil([] { return false; }, settleMs);
                busy = false;
                std::printf("  scrolled to the end (%d of %d): max stall %.1f ms, longest busy stretch %.1f ms, peak "
                            "%.0f MiB\n",
                            bar->value(), bar->maximum(), meter.MaxStallMs(), meter.MaxCpuMs(), StatusMiB("VmHWM"));
            }
        }
        std::fflush(stdout);
    }
    return 0;
}
