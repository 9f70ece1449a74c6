// Previews of hostile sounds and pictures, and of a 6000x4000 photo, each in a process of its own: how long until
// the preview settled, the longest time the window's thread went without serving its event loop, how much the
// process's peak memory grew and the peak of the picture helper it ran (pelmora-decode), and for a held read how
// long closing the window took. Children run under a 4 GB address-space limit, so a runaway allocation fails there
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
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Helpers.h"
#include "review/EditorForm.h"
#include "tests/support/HostilePictures.h"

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

// close: the window is closed once the preview has run that long, and the closing is timed.
int RunChild(int argc, char** argv, const QString& path, int close)
{
    rlimit limit{4ull << 30, 4ull << 30};
    setrlimit(RLIMIT_AS, &limit);
    QApplication app(argc, argv);
    auto owner = std::make_unique<TfrmEditor>();
    TfrmEditor& form = *owner;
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
    const TRescaleImageThread* picture = form.RescaleThread; // kept by the window until the next picture
    if (close > 0) {
        QTest::qWait(close);
        meter.stop();
        QElapsedTimer closing;
        closing.start();
        owner.reset();
        const qint64 closed = closing.nsecsElapsed();
        std::printf("%8.1f ms  stall %7.1f ms  peak +%6ld MB  helper ended  window closed in %.1f ms\n",
                    clock.nsecsElapsed() / 1e6, longest / 1e6, (PeakKiB() - before) / 1024, closed / 1e6);
        std::fflush(stdout);
        return 0;
    }
    const bool settled = QTest::qWaitFor([&] { return Settled(form); }, 120000);
    const qint64 took = clock.nsecsElapsed();
    QTest::qWait(20); // the meter's first tick after a preview that settled at once
    meter.stop();
    const QString helper = !picture                 ? QStringLiteral("    -")
                           : picture->HelperPeakKiB ? QString::asprintf("%4ld MB", picture->HelperPeakKiB / 1024)
                                                    : QStringLiteral("ended");
    std::printf("%8.1f ms  stall %7.1f ms  peak +%6ld MB  helper %s  %s\n", took / 1e6, longest / 1e6,
                (PeakKiB() - before) / 1024, qPrintable(helper),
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
        {"JPEG EXIF thumb 30000^2", "exif30.jpg", JpegWithExifThumbnailClaiming(30000, 30000)},
        {"JPEG EXIF thumb 65000^2", "exif65.jpg", JpegWithExifThumbnailClaiming(65000, 65000)},
        {"PNG 20x10 16-bit grey", "grey16.png", Grey16Png()},
        {"PFM 4 KB named .png", "float.png", PfmClaiming(11000, 11000, 4096)},
        {"ICO claiming 9000x9000", "icon.ico", IconClaiming(9000, 9000)},
        {"PNG 11000^2 16-bit grey", "deep1.png", Png(11000, 11000, 16, 0)},
        {"PNG 11000^2 16-bit RGB", "deep3.png", Png(11000, 11000, 16, 2)},
        {"TGA 300x16 16-bit", "bands.tga", Tga16Bands()},
        {"JPEG XR aborting reader", "crash.png", JxrAborting()},
        {"FIFO held read as picture", "held.png", {}},
        {"FIFO held read, close", "heldclose.png", {}},
    };
    for (const Case& c : cases) {
        if (!std::strstr(c.Name, filter))
            continue;
        const QString path = dir.filePath(QLatin1String(c.File));
        // A held read: a FIFO with a writer here that never writes.
        const bool held = std::strstr(c.Name, "held") != nullptr;
        int holder = -1;
        if (QLatin1String(c.Name).startsWith(QLatin1String("FIFO"))) {
            mkfifo(path.toLocal8Bit().constData(), 0600);
            if (held)
                holder = open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(c.Bytes);
        }
        std::printf("%-28s", c.Name);
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
            _exit(RunChild(argc, argv, path, std::strstr(c.Name, "close") ? 1000 : 0));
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
        if (holder >= 0)
            close(holder);
    }
    return 0;
}
