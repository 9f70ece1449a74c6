// How long the results window's thread stalls while a preview loads. For each file given, the real window is shown
// over a group holding that file, its row is selected as a click would, and a 2 ms timer records the gaps in the
// event loop until the preview has finished loading and a settle time has passed.
//
// Prints per file: the longest stall, the time until the preview had loaded and until its page was first painted
// with something to show (text formatted, a picture delivered), and the process's resident memory before the
// click and at its peak (reset for each file).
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
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "foundation/Helpers.h"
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

// Records the longest gap between two ticks of a fast timer: the longest time the thread did not get back to
// its event loop.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(2);
        QObject::connect(&Timer, &QTimer::timeout, this, [this] {
            const qint64 now = Clock.nsecsElapsed();
            MaxGapNs = std::max(MaxGapNs, now - LastNs);
            LastNs = now;
        });
    }
    void Start()
    {
        MaxGapNs = 0;
        Clock.start();
        LastNs = 0;
        Timer.start();
    }
    double MaxStallMs()
    {
        MaxGapNs = std::max(MaxGapNs, Clock.nsecsElapsed() - LastNs);
        return MaxGapNs / 1e6;
    }

private:
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 LastNs = 0;
    qint64 MaxGapNs = 0;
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
        SelectItem(form.lstFiles, 0);
        double loadedMs = -1;
        double shownMs = -1;
        const bool ended = QTest::qWaitFor(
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
        QTest::qWait(settleMs);
        const double stallMs = meter.MaxStallMs();
        std::printf("%s\n  size %lld bytes, page %s: max stall %.1f ms, loaded %.1f ms, first shown %.1f ms, "
                    "RSS before %.0f MiB, peak %.0f MiB (+%.0f)\n",
                    qPrintable(QFileInfo(path).fileName()), static_cast<long long>(QFileInfo(path).size()),
                    qPrintable(form.pcPreview->currentWidget()->objectName()), stallMs, loadedMs, shownMs, rssBefore,
                    StatusMiB("VmHWM"), StatusMiB("VmHWM") - rssBefore);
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
                QTest::qWait(settleMs);
                busy = false;
                std::printf("  scrolled to the end (%d of %d): max stall %.1f ms, peak %.0f MiB\n", bar->value(),
                            bar->maximum(), meter.MaxStallMs(), StatusMiB("VmHWM"));
            }
        }
        std::fflush(stdout);
    }
    return 0;
}
