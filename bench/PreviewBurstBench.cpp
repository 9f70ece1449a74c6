// Picture requests at the pace of a dragged splitter (one every 16 ms) on one large photo: time until every
// picture thread has ended and the process's peak memory.
// Usage: pelmora-preview-bench [requests=40] [width=6000] [height=4000]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "foundation/Helpers.h"
#include "review/EditorForm.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // atoi reads a non-numeric argument as 0, and 0 requests skips the loop, so only the wait for
    // the threads is timed.
    const int requests = argc > 1 ? std::atoi(argv[1]) : 40;
    const int width = argc > 2 ? std::atoi(argv[2]) : 6000;
    const int height = argc > 3 ? std::atoi(argv[3]) : 4000;
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    // A full-image gradient gives the saved JPEG real content to decode instead of one flat
    // colour.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::blue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    if (!image.save(path, "JPEG", 90))
        return 1;

    TfrmEditor form;
    form.show();
    // The clock starts only after the window is exposed, so the time to show the window is not
    // counted.
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QElapsedTimer timer;
    timer.start();
    // A new request goes out every 16 ms whether or not the last one has finished: with the
    // default of 40, the requests span about 640 ms.
    for (int i = 0; i < requests; ++i) {
        form.StartImagePreview(ToWStr(path));
        QTest::qWait(16);
    }
    // The wait is capped at 600000 ms (ten minutes). If threads are still running by then, the run
    // exits with 1.
    if (!QTest::qWaitFor([&] { return form.RescaleThreads.RunningCount() == 0; }, 600000))
        return 1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MB. An imgPreviewTag of 1 counts as
    // the picture having been shown.
    std::printf("%d requests on %dx%d: all threads ended after %lld ms, peak RSS %ld MB, picture shown: %s\n", requests,
                width, height, static_cast<long long>(timer.elapsed()), usage.ru_maxrss / 1024,
                form.imgPreviewTag == 1 ? "yes" : "no");
    return 0;
}
