// Previews of hostile sounds and pictures, and of a 6000x4000 photo, each in a process of its own: how long until
// the preview settled, the longest time the window's thread went without serving its event loop, and how much the
// process's peak memory grew. Children run under a 4 GB address-space limit, so a runaway allocation fails there
// instead of taking the machine's memory.
// Usage: pelmora-hostile-bench [name-filter]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Helpers.h"
#include "review/EditorForm.h"
#include "tests/support/HostileFiles.h"

namespace {

struct Case
{
    const char* Name;
    const char* File;
    QByteArray Bytes;
};

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString Outcome(const TfrmEditor& form)
{
    const QWidget* page = form.pcPreview->currentWidget();
    if (page == form.tsPlayer)
        return form.lblStatus->text();
    if (page == form.tsImage) {
        if (form.imgPreviewTag == 1)
            return QStringLiteral("picture %1x%2")
                .arg(form.imgPreview->pixmap().width())
                .arg(form.imgPreview->pixmap().height());
        return form.lblImageStatus->isVisible() ? form.lblImageStatus->text() : QStringLiteral("nothing shown");
    }
    return page->objectName();
}

bool Settled(const TfrmEditor& form)
{
    return form.RescaleThreads.RunningCount() == 0 && !form.SoundOpening();
}

int RunChild(int argc, char** argv, const QString& path)
{
    rlimit limit{4ull << 30, 4ull << 30};
    setrlimit(RLIMIT_AS, &limit);
    QApplication app(argc, argv);
    TfrmEditor form;
    form.resize(900, 600);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QTest::qWait(200);
    const long before = PeakKiB();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer meter;
    meter.setInterval(1);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    meter.start();
    form.ShowPreview(ToWStr(path));
    const bool settled = QTest::qWaitFor([&] { return Settled(form); }, 120000);
    const qint64 took = clock.nsecsElapsed();
    QTest::qWait(20); // the meter's first tick after a preview that settled at once
    meter.stop();
    std::printf("%8.1f ms  stall %7.1f ms  peak +%6ld MB  %s\n", took / 1e6, longest / 1e6, (PeakKiB() - before) / 1024,
                settled ? qPrintable(Outcome(form)) : "still busy after 120 s");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    const char* filter = argc > 1 ? argv[1] : "";
    QTemporaryDir dir;

    // Filled by hand: a QPainter here would start Qt's drawing threads, which the children would lack.
    QImage photo(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(x * 255 / 6000, y * 255 / 4000, ((x ^ y) & 63) * 4);
    }
    QByteArray jpeg;
    {
        const QString path = dir.filePath("photo.jpg");
        photo.save(path, "JPEG", 90);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        jpeg = file.readAll();
    }

    using namespace HostileFiles;
    const Case cases[] = {
        {"normal 0.15 s WAV", "normal.wav", Wav(44100, 2, 6615)},
        {"WAV rate 2 GHz", "rate2g.wav", Wav(2000000000u, 2, 6615)},
        {"WAV rate 200 MHz", "rate200m.wav", Wav(200000000u, 2, 6615)},
        {"WAV 237 bytes, huge INFO", "info.wav", WavWithHugeInfo()},
        {"WAV 65535 channels", "channels.wav", Wav(44100, 65535, 4)},
        {"PNG claiming 50000x50000", "huge.png", PngClaiming(50000, 50000)},
        {"BMP width flipped (-32)", "flipped.bmp", Bmp(-32, 32, 32 * 32)},
        {"BMP 20,000,000x1", "line.bmp", Bmp(20000000, 1, 20000000)},
        {"GIF frame 65535x65535", "huge.gif", GifClaiming(65535, 65535)},
        {"JPEG 6000x4000", "photo.jpg", jpeg},
        {"FIFO as picture", "fifo.png", {}},
        {"FIFO as sound", "fifo.mp3", {}},
    };
    for (const Case& c : cases) {
        if (!std::strstr(c.Name, filter))
            continue;
        const QString path = dir.filePath(QLatin1String(c.File));
        if (QLatin1String(c.Name).startsWith(QLatin1String("FIFO"))) {
            mkfifo(path.toLocal8Bit().constData(), 0600);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(c.Bytes);
        }
        std::printf("%-28s", c.Name);
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
            _exit(RunChild(argc, argv, path));
        int status = 0;
        // A child stuck on a FIFO is ended after a minute.
        for (int i = 0; i < 600 && waitpid(child, &status, WNOHANG) == 0; ++i)
            usleep(100000);
        if (waitpid(child, &status, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::printf("blocked for more than 60 s\n");
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("child ended abnormally (status %d)\n", status);
        }
    }
    return 0;
}
