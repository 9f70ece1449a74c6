// The picture preview thread on real picture files: FreeImage decodes and scales, the window gets a PNG of the
// control's height; damaged, vanished and superseded pictures deliver nothing.
#include <FreeImage.h>
#include <QImage>
#include <QSplitter>

#include "tests/review/PreviewFixture.h"
#include "tests/support/HostilePictures.h"

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMORA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PELMORA_TEST_ASAN 1
#endif

namespace {

QImage Picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(240, 200, 40));
    return image;
}

QColor Mean(const QImage& image)
{
    double r = 0, b = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            r += qRed(image.pixel(x, y));
            b += qBlue(image.pixel(x, y));
        }
    const double n = std::max(1, image.width() * image.height());
    return QColor(static_cast<int>(r / n), 0, static_cast<int>(b / n));
}

// Writes the picture in a format of FreeImage's own writers (Qt has none for TIFF and GIF).
bool SaveWithFreeImage(const QImage& image, const QString& path, FREE_IMAGE_FORMAT format)
{
    const QString png = path + ".png";
    if (!image.save(png, "PNG"))
        return false;
    FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, png.toLocal8Bit().constData(), 0);
    if (!bitmap)
        return false;
    if (format == FIF_GIF) {
        FIBITMAP* indexed = FreeImage_ColorQuantize(bitmap, FIQ_WUQUANT);
        FreeImage_Unload(bitmap);
        bitmap = indexed;
    }
    const bool saved = bitmap && FreeImage_Save(format, bitmap, path.toLocal8Bit().constData(), 0);
    FreeImage_Unload(bitmap);
    QFile::remove(png);
    return saved;
}

bool Save(const QImage& image, const QString& path, const char* format)
{
    if (qstrcmp(format, "TIFF") == 0)
        return SaveWithFreeImage(image, path, FIF_TIFF);
    if (qstrcmp(format, "GIF") == 0)
        return SaveWithFreeImage(image, path, FIF_GIF);
    return image.save(path, format);
}

// Records the text of a label each time it is shown.
class ShownTexts : public QObject
{
public:
    QStringList Texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent)
            Texts << static_cast<QLabel*>(watched)->text();
        return false;
    }
};

class RescaleThread : public PreviewWindow
{
protected:
    void SetUp() override
    {
        PreviewWindow::SetUp();
        Form = std::make_unique<TfrmEditor>();
    }

    // Runs one thread for the file at the given target height, as the window starts it, until its body ends.
    TRescaleImageThread* Run(const QString& path, int target)
    {
        auto* thread = new TRescaleImageThread(Form.get());
        Form->RescaleThreads.Add(thread);
        Form->RescaleThread = thread;
        thread->PicturePath = ToWStr(path);
        thread->TargetSize = target;
        thread->Resume();
        EXPECT_TRUE(QTest::qWaitFor([thread] { return thread->Finished(); }, 20000));
        return thread;
    }

    QSize Shown() const { return Form->imgPreview->pixmap().size(); }
};

} // namespace

TEST_F(RescaleThread, PictureComesOutAtTheControlsHeight)
{
    struct
    {
        int w, h;
        const char* format;
        int target;      // TargetSize after the run
        QSize delivered; // the PNG's size
    } cases[] = {
        {1000, 2000, "PNG", 140, {70, 140}},   // portrait: the height becomes 140
        {2000, 1000, "JPEG", 280, {280, 140}}, // landscape: ratio 2
        {1920, 1080, "BMP", 248, {248, 140}},  // ratio 1.7777778 as a float: 248.89
        {100, 50, "PNG", 280, {100, 50}},      // no side beyond 280: its own size
        {140, 140, "JPEG", 140, {140, 140}},   // square at the target: its own size
        {141, 141, "BMP", 140, {140, 140}},    // one pixel over: a thumbnail
        {600, 300, "TIFF", 280, {280, 140}},   {300, 600, "GIF", 140, {70, 140}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1x%2 %3").arg(c.w).arg(c.h).arg(c.format).toStdString());
        const QString path = PathOf(QString("p%1x%2.%3").arg(c.w).arg(c.h).arg(QString(c.format).toLower()));
        ASSERT_TRUE(Save(Picture(c.w, c.h), path, c.format));
        Form->imgPreviewTag = 0;
        TRescaleImageThread* thread = Run(path, 140);
        EXPECT_EQ(thread->TargetSize, c.target);
        EXPECT_EQ(Shown(), c.delivered);
        EXPECT_EQ(Form->imgPreviewTag, 1);
        EXPECT_EQ(Form->RescaleThread, nullptr);
        EXPECT_TRUE(Form->lblImageStatus->isHidden());
        EXPECT_TRUE(thread->Stream.isEmpty()); // freed by the worker after the delivery
        // The content survives the trip: blue with one yellow line in seven averages to red 60, blue 177.
        const QColor mean = Mean(Form->imgPreview->pixmap().toImage());
        EXPECT_NEAR(mean.red(), 60, 15);
        EXPECT_NEAR(mean.blue(), 177, 15);
    }
}

TEST_F(RescaleThread, DamagedOrVanishedPicturesDeliverNothing)
{
    const QString garbage = PathOf("garbage.png");
    const QString text = PathOf("words.jpg");
    const QString gone = PathOf("gone.png");
    Write(garbage, QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(500, '\x55'));
    Write(text, "this is not a picture at all\n");
    ASSERT_TRUE(Picture(50, 50).save(gone, "PNG"));
    ShownTexts status;
    Form->lblImageStatus->installEventFilter(&status);
    for (const QString& path : {garbage, text, gone}) {
        SCOPED_TRACE(path.toStdString());
        status.Texts.clear();
        auto* thread = new TRescaleImageThread(Form.get());
        Form->RescaleThreads.Add(thread);
        Form->RescaleThread = thread;
        thread->PicturePath = ToWStr(path);
        thread->TargetSize = 140;
        if (path == gone) {
            ASSERT_TRUE(QFile::remove(gone)); // after the request, before the thread runs
        }
        thread->Resume();
        ASSERT_TRUE(QTest::qWaitFor([thread] { return thread->Finished(); }, 20000));
        EXPECT_TRUE(Form->imgPreview->pixmap().isNull());
        EXPECT_EQ(Form->imgPreviewTag, 0);
        EXPECT_EQ(Form->RescaleThread, thread); // still names the ended thread
        EXPECT_EQ(status.Texts, QStringList({"Rescaling..."}));
        EXPECT_TRUE(Form->lblImageStatus->isHidden()); // no "Rescaling..." left behind
    }
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

TEST_F(RescaleThread, SmallHighDynamicRangePictureIsDelivered)
{
    // A float picture no larger than the control: PNG cannot hold it as it is.
    const QString path = PathOf("light.hdr");
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGBF, 60, 40);
    ASSERT_NE(bitmap, nullptr);
    for (unsigned y = 0; y < 40; ++y) {
        auto* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(bitmap, static_cast<int>(y)));
        for (unsigned x = 0; x < 60; ++x)
            line[x] = FIRGBF{x / 60.0f, y / 40.0f, 4.0f};
    }
    ASSERT_TRUE(FreeImage_Save(FIF_HDR, bitmap, path.toLocal8Bit().constData(), 0));
    FreeImage_Unload(bitmap);
    Run(path, 140);
    EXPECT_EQ(Shown(), QSize(60, 40));
    EXPECT_EQ(Form->imgPreviewTag, 1);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

// A picture of 16 bits a pixel (5 bits a channel) fits the pane and is not scaled: it still reaches the window
// in its own colours, three bands of red, green and blue.
TEST_F(RescaleThread, SixteenBitPictureShowsItsTrueColours)
{
    const int w = 300;
    const int h = 16;
    const QByteArray tga = HostileFiles::Tga16Bands();
    const QString path = PathOf("bands.tga");
    Write(path, tga);
    Run(path, 140);
    ASSERT_EQ(Shown(), QSize(w, h));
    const QImage shown = Form->imgPreview->pixmap().toImage();
    const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int y = 0; y < h; y += 5)
        for (int x = 0; x < w; x += 7) {
            SCOPED_TRACE(QString("%1,%2").arg(x).arg(y).toStdString());
            EXPECT_EQ(QColor(shown.pixel(x, y)), QColor(expected[x * 3 / w]));
        }
}

TEST_F(RescaleThread, ThreadToldToStopBeforeItsDeliveryNeverDelivers)
{
    const QString path = PathOf("big.png");
    ASSERT_TRUE(Picture(1200, 900).save(path, "PNG"));
    Form->StartImagePreview(ToWStr(path));
    Form->RescaleThread->Terminate();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->RescaleThreads.RunningCount() == 0; }, 20000));
    EXPECT_TRUE(Form->imgPreview->pixmap().isNull());
    EXPECT_EQ(Form->imgPreviewTag, 0);
}

TEST_F(RescaleThread, OnlyTheLastOfTwoQuickRequestsIsShown)
{
    const QString first = PathOf("first.png");
    const QString second = PathOf("second.png");
    ASSERT_TRUE(Picture(3000, 3000).save(first, "PNG")); // slow: still decoding when the second one delivers
    ASSERT_TRUE(Picture(100, 50).save(second, "PNG"));
    Form->StartImagePreview(ToWStr(first));
    Form->StartImagePreview(ToWStr(second));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->RescaleThreads.RunningCount() == 0; }, 20000));
    EXPECT_EQ(Shown(), QSize(100, 50));
    EXPECT_EQ(Form->imgPreviewTag, 1);
    EXPECT_EQ(Form->RescaleThread, nullptr);
}

TEST_F(RescaleThread, BurstOfRequestsDecodesOnlyTheLastPicture)
{
    // Requests as a dragged splitter makes them; none of the threads gets past its first synchronised step
    // before the burst ends, so every one but the last is told to stop before it decodes.
    const QString path = PathOf("photo.jpg");
    ASSERT_TRUE(Picture(2400, 1600).save(path, "JPEG"));
    std::vector<TRescaleImageThread*> threads;
    for (int i = 0; i < 20; ++i) {
        Form->StartImagePreview(ToWStr(path));
        threads.push_back(Form->RescaleThread);
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->RescaleThreads.RunningCount() == 0; }, 20000));
    ASSERT_EQ(Form->RescaleThreads.Count(), 20);
    for (std::size_t i = 0; i + 1 < threads.size(); ++i)
        EXPECT_TRUE(threads[i]->Skipped) << i;
    EXPECT_FALSE(threads.back()->Skipped);
    EXPECT_EQ(Form->imgPreviewTag, 1);
    EXPECT_EQ(Form->RescaleThread, nullptr);
}

TEST_F(RescaleThread, FinishedThreadsAreFreedAtTheNextRequest)
{
    const QString path = PathOf("small.png");
    ASSERT_TRUE(Picture(30, 30).save(path, "PNG"));
    for (int i = 0; i < 5; ++i) {
        Form->StartImagePreview(ToWStr(path));
        ASSERT_TRUE(QTest::qWaitFor([this] { return Form->RescaleThreads.RunningCount() == 0; }, 20000));
    }
    EXPECT_EQ(Form->RescaleThreads.Count(), 1);
}

TEST_F(RescaleThread, WindowDestroyedWhileAThreadRunsIsNotTouched)
{
    const QString path = PathOf("big.png");
    ASSERT_TRUE(Picture(3000, 2000).save(path, "PNG"));
    ShownTexts status;
    Form->lblImageStatus->installEventFilter(&status);
    Form->StartImagePreview(ToWStr(path));
    // The thread's first step ("Rescaling...") waits for this thread, which serves no events before the
    // window goes: the thread is still running when its window is destroyed.
    const TRescaleImageThread* thread = Form->RescaleThread;
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->Started());
    EXPECT_FALSE(thread->Finished());
    Form.reset(); // waits for the thread, whose steps then leave the window alone
    EXPECT_TRUE(status.Texts.isEmpty());
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

TEST_F(RescaleThread, PicturesClaimingTooManyPixelsAreRefusedWithAMessage)
{
    using namespace HostileFiles;
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* message; // empty: nothing delivered and no message
    } cases[] = {
        {"huge.png", PngClaiming(50000, 50000), "This picture is too large to preview (50000 x 50000 pixels)."},
        {"frame.gif", GifClaiming(65535, 65535), "This picture is too large to preview (65535 x 65535 pixels)."},
        {"line.bmp", Bmp(20000000, 1, 0), "This picture is too large to preview (20000000 x 1 pixels)."},
        {"flipped.bmp", Bmp(-32, 32, 32 * 32), ""},
        {"cut.gif", GifClaiming(20, 20).left(15), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf(c.name);
        Write(path, c.bytes);
        Form->imgPreview->setPixmap(QPixmap(8, 8)); // the last group's picture
        Run(path, 140);
        EXPECT_EQ(Form->imgPreviewTag, 0);
        if (*c.message) {
            EXPECT_TRUE(Form->imgPreview->pixmap().isNull());
            EXPECT_FALSE(Form->lblImageStatus->isHidden());
            EXPECT_EQ(Form->lblImageStatus->text(), c.message);
        } else {
            EXPECT_TRUE(Form->lblImageStatus->isHidden());
        }
    }
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

TEST_F(RescaleThread, HundredMegapixelPictureStillShows)
{
    // 11,000 x 9,300 grey pixels; the pixel data is a hole in the file, so it costs no disk.
    const QString path = PathOf("large.bmp");
    QByteArray header = HostileFiles::Bmp(11000, 9300, 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    ASSERT_TRUE(file.resize(header.size() + 11000LL * 9300));
    file.close();
    TRescaleImageThread* thread = Run(path, 140);
    EXPECT_EQ(thread->TargetSize, 165); // 140 x 1.1827957
    EXPECT_EQ(Shown(), QSize(165, 140));
    EXPECT_EQ(Form->imgPreviewTag, 1);
}

TEST_F(RescaleThread, PictureOfOneLineIsScaledWithoutOverflow)
{
    // TargetSize would be 140 x 65,536 = 9,175,040 without the cap; the one-pixel height survives the scaling.
    const QString path = PathOf("line.bmp");
    Write(path, HostileFiles::Bmp(65536, 1, 65536));
    TRescaleImageThread* thread = Run(path, 140);
    EXPECT_EQ(thread->TargetSize, TRescaleImageThread::MaxSide);
    EXPECT_EQ(Shown(), QSize(TRescaleImageThread::MaxSide, 1));
    EXPECT_EQ(Form->imgPreviewTag, 1);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

TEST_F(RescaleThread, FifoInPlaceOfAPictureIsNeverWaitedOn)
{
    const QString path = PathOf("photo.png");
    ASSERT_EQ(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    Form->StartImagePreview(ToWStr(path));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->RescaleThreads.RunningCount() == 0; }, 60000))
        << "the picture thread waits on the FIFO";
    EXPECT_EQ(Form->imgPreviewTag, 0);
    // The slot it held is free: the next picture is decoded.
    const QString next = PathOf("next.png");
    ASSERT_TRUE(Picture(40, 30).save(next, "PNG"));
    Run(next, 140);
    EXPECT_EQ(Shown(), QSize(40, 30));
}

// Small files that make FreeImage take gigabytes or end its process, and a large picture within the pixel budget:
// each ends as a correct picture or as one that cannot be loaded, and the helper that read it stayed within its
// memory limit.
TEST_F(RescaleThread, HostilePicturesStayWithinTheHelpersMemory)
{
    using namespace HostileFiles;
    const struct
    {
        const char* name;
        QByteArray bytes;
        QSize
            shown; // the picture when it is shown; empty: not shown (it needs more than the limit, or ends the helper)
    } cases[] = {
        {"thumbnail.jpg", JpegWithExifThumbnailClaiming(30000, 30000), {64, 48}}, // without its thumbnail
        {"grey.png", Grey16Png(), {20, 10}},
        {"float.png", PfmClaiming(11000, 11000, 4096), {}},
        {"icon.ico", IconClaiming(9000, 9000), {140, 140}},
        {"deep.png", Png(11000, 11000, 16, 2), {}},
        {"crash.jxr", JxrAborting(), {}}, // ends the helper
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf(c.name);
        Write(path, c.bytes);
        Form->imgPreviewTag = 0;
        Form->imgPreview->setPixmap(QPixmap());
        const TRescaleImageThread* thread = Run(path, 140);
        // A helper that ended without an answer reported nothing; its limit still held it.
        if (!c.shown.isEmpty()) {
            ASSERT_GT(thread->HelperPeakKiB, 0);
        }
#ifndef PELMORA_TEST_ASAN // the sanitizer's own memory counts there
        EXPECT_LE(thread->HelperPeakKiB * 1024, static_cast<long>(decode::memoryLimit));
#endif
        EXPECT_TRUE(Form->lblImageStatus->isHidden());
        if (c.shown.isEmpty()) {
            EXPECT_EQ(Form->imgPreviewTag, 0);
            EXPECT_TRUE(Form->imgPreview->pixmap().isNull());
            continue;
        }
        EXPECT_EQ(Form->imgPreviewTag, 1);
        ASSERT_EQ(Shown(), c.shown);
    }
    // The grey picture keeps the upper 8 bits of each sample.
    Run(PathOf("grey.png"), 140);
    const QImage shown = Form->imgPreview->pixmap().toImage();
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(QColor(shown.pixel(x, 5)), QColor(13 * x, 13 * x, 13 * x)) << x;
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
}

// A FIFO with a writer that sends nothing holds the helper's read for as long as the writer stays.
class HeldPicture : public RescaleThread
{
protected:
    QString Held;
    int Writer = -1;
    std::chrono::seconds Limit = TRescaleImageThread::TimeLimit;

    void SetUp() override
    {
        RescaleThread::SetUp();
        // Only the newer request or the window's end may end the held read here, never the time limit.
        TRescaleImageThread::TimeLimit = std::chrono::hours(1);
        std::signal(SIGPIPE, SIG_IGN);
        Held = PathOf("held.png");
        ASSERT_EQ(mkfifo(Held.toLocal8Bit().constData(), 0600), 0);
    }
    void TearDown() override
    {
        if (Writer >= 0)
            ::close(Writer);
        TRescaleImageThread::TimeLimit = Limit;
        RescaleThread::TearDown();
    }

    // Starts the preview of the FIFO and waits until the helper reads it; Writer is then the only writer.
    void StartHeld()
    {
        const QByteArray name = Held.toLocal8Bit();
        // Opened for both, so the FIFO has a writer before the helper opens it (without one it would read its end).
        const int both = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(both, 0);
        ASSERT_EQ(::write(both, "\x89PNG\r\n\x1a\n", 8), 8);
        Form->StartImagePreview(ToWStr(Held));
        // Nothing here reads: the bytes leave the FIFO once the helper reads them.
        ASSERT_TRUE(QTest::qWaitFor(
            [both] {
                int waiting = -1;
                return ioctl(both, FIONREAD, &waiting) == 0 && waiting == 0;
            },
            20000));
        Writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ::close(both);
        ASSERT_GE(Writer, 0);
    }

    // Whether the FIFO has lost its reader.
    bool ReaderGone() const { return ::write(Writer, "x", 1) < 0 && errno == EPIPE; }
};

TEST_F(HeldPicture, LaterPictureShowsWhileAReadIsHeld)
{
    StartHeld();
    const TRescaleImageThread* held = Form->RescaleThread;
    const QString next = PathOf("next.png");
    ASSERT_TRUE(Picture(40, 30).save(next, "PNG"));
    Form->StartImagePreview(ToWStr(next));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->imgPreviewTag == 1; }, 20000));
    EXPECT_EQ(Shown(), QSize(40, 30));
    EXPECT_TRUE(held->Finished());
    EXPECT_TRUE(ReaderGone());
}

TEST_F(HeldPicture, SelectingAFileOfAnotherKindEndsTheHeldDecode)
{
    StartHeld();
    const QString text = PathOf("next.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();
    Form->ShowPreview(ToWStr(text));
    EXPECT_TRUE(QTest::qWaitFor([this] { return ReaderGone(); }, 20000));
    EXPECT_EQ(Form->imgPreviewTag, 0);
}

TEST_F(HeldPicture, ClosingTheWindowEndsTheHeldDecode)
{
    StartHeld();
    Form.reset();
    EXPECT_TRUE(ReaderGone());
}

class PicturePreview : public PreviewWindow
{
protected:
    QString A1, A2, B1;

    void SetUp() override
    {
        PreviewWindow::SetUp();
        A1 = PathOf("a1.png");
        A2 = PathOf("a2.png");
        B1 = PathOf("b1.jpg");
        ASSERT_TRUE(Picture(800, 1200).save(A1, "PNG"));
        ASSERT_TRUE(QFile::copy(A1, A2));
        ASSERT_TRUE(Picture(1600, 800).save(B1, "JPEG"));
        AddGroup(1, {B1, PathOf("b2.jpg")}, 100);
        AddGroup(2, {A1, A2}, 200); // the larger files: the first group row
        Show();
    }

    bool Delivered() const { return Form->imgPreviewTag == 1 && Form->RescaleThreads.RunningCount() == 0; }
};

TEST_F(PicturePreview, GroupPictureIsPreparedOnceAndAgainAfterTheGroupChanges)
{
    ClickFile(A1);
    EXPECT_EQ(ShownPage(), "tsImage");
    ASSERT_TRUE(QTest::qWaitFor([this] { return Delivered(); }, 20000));
    const int height = Form->imgPreview->contentsRect().height();
    EXPECT_EQ(Form->imgPreview->pixmap().height(), height);
    const int started = Form->RescaleThreads.Count();

    ClickFile(A2); // same content: the picture already shown stays
    EXPECT_EQ(ShownPage(), "tsImage");
    EXPECT_EQ(Form->RescaleThread, nullptr);
    EXPECT_EQ(Form->RescaleThreads.Count(), started);

    SelectGroup(1); // the group changes: the picture is emptied
    EXPECT_EQ(Form->imgPreviewTag, 0);
    EXPECT_TRUE(Form->imgPreview->pixmap().isNull());
    ClickFile(B1);
    ASSERT_NE(Form->RescaleThread, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Delivered(); }, 20000));
    EXPECT_EQ(Form->imgPreview->pixmap().height(), Form->imgPreview->contentsRect().height());
    EXPECT_EQ(Form->imgPreview->pixmap().width(), 2 * Form->imgPreview->pixmap().height());
}

// A group that leaves the list (its files removed or deleted) takes its picture with it: the group selected in its
// place prepares its own.
TEST_F(PicturePreview, GroupThatLeavesTheListTakesItsPictureAlong)
{
    ClickFile(A1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Delivered(); }, 20000));
    Form->mnuEditSelectAllClick();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->RescaleThreads.RunningCount() == 0; }, 20000));
    Form->btnRemoveClick();
    ASSERT_EQ(Form->lstGroups->topLevelItemCount(), 1);
    EXPECT_EQ(Form->imgPreviewTag, 0);
    EXPECT_TRUE(Form->imgPreview->pixmap().isNull());

    ClickFile(B1);
    ASSERT_NE(Form->RescaleThread, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Delivered(); }, 20000));
    EXPECT_EQ(Form->imgPreview->pixmap().width(), 2 * Form->imgPreview->pixmap().height());
}

TEST_F(PicturePreview, PictureStillBeingPreparedWhenTheGroupChangesIsDropped)
{
    ClickFile(A1);
    ASSERT_NE(Form->RescaleThread, nullptr);
    SelectGroup(1); // before the first group's picture has arrived
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->RescaleThreads.RunningCount() == 0; }, 20000));
    EXPECT_EQ(Form->imgPreviewTag, 0);
    EXPECT_TRUE(Form->imgPreview->pixmap().isNull());

    ClickFile(B1); // so this group's picture is prepared for it
    ASSERT_TRUE(QTest::qWaitFor([this] { return Delivered(); }, 20000));
    EXPECT_EQ(Form->imgPreview->pixmap().width(), 2 * Form->imgPreview->pixmap().height());
}

// The picture page takes the pane's size when it comes into view: the first picture of a group is prepared once,
// at that size, even when the window changed size while another page was shown.
TEST_F(PicturePreview, PageComingIntoViewPreparesThePictureOnceAtItsSize)
{
    const int width = Form->pcPreview->width();
    Form->resize(Form->width() + 120, Form->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->pcPreview->width() > width; }));
    ClickFile(A1);
    EXPECT_EQ(Form->RescaleThreads.Count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Delivered(); }, 20000));
    EXPECT_EQ(Form->RescaleThreads.Count(), 1);
    EXPECT_EQ(Form->imgPreview->pixmap().height(), Form->imgPreview->contentsRect().height());
}

TEST_F(PicturePreview, ResizedPicturePageIsPreparedAgainForItsNewHeight)
{
    ClickFile(A1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Delivered(); }, 20000));
    const int before = Form->imgPreview->contentsRect().height();
    const QList<int> sizes = Form->sSplitter2->sizes();
    Form->sSplitter2->setSizes({sizes[0] - 80, sizes[1] + 80});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->imgPreview->contentsRect().height() > before; }));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Delivered() && Form->RescaleThread == nullptr; }, 20000));
    EXPECT_EQ(Form->imgPreview->pixmap().height(), Form->imgPreview->contentsRect().height());

    // With no file selected the pane is reset, and a resize prepares nothing.
    ClickFile(FileRow(A1), Qt::ControlModifier);
    ASSERT_TRUE(Form->lstFiles->selectedItems().isEmpty());
    const int started = Form->RescaleThreads.Count();
    Form->sSplitter2->setSizes({sizes[0] + 40, sizes[1] - 40});
    QTest::qWait(50); // nothing to wait for: a started thread would show at once
    EXPECT_EQ(Form->RescaleThreads.Count(), started);
}
