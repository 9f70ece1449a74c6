#include "review/RescaleImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <climits>
#include <semaphore>
#include <string>

#include "foundation/Helpers.h"
#include "review/EditorForm.h"

namespace {

// Pictures being decoded at once, by all windows: one. Every resize of the picture page starts a thread, so a
// dragged splitter starts dozens within a second, and each decode of a large photo holds hundreds of megabytes.
std::binary_semaphore DecodeSlot(1);

class TDecodeSlot
{
public:
    TDecodeSlot() { DecodeSlot.acquire(); }
    ~TDecodeSlot() { DecodeSlot.release(); }
    TDecodeSlot(const TDecodeSlot&) = delete;
    TDecodeSlot& operator=(const TDecodeSlot&) = delete;
};

// The helper executable: beside the program, else the one of the build tree (tests and benchmarks run from there).
std::string HelperPath()
{
    std::string path = platform::ProgramBeside("pelmora-decode");
    return path.empty() ? std::string(PELMORA_DECODE_BUILT) : path;
}

} // namespace

TRescaleImageThread::TRescaleImageThread(TfrmEditor* form) : Form(form), Limit(TimeLimit)
{
}

void TRescaleImageThread::Execute()
{
    Stream = QByteArray();
    Synchronize([this] { ShowRescaling(); });
    switch (Decode()) {
    case TDecoded::Picture:
        Synchronize([this] { DeliverImage(); });
        break;
    case TDecoded::TooLarge:
        Synchronize([this] { ShowTooLarge(); });
        break;
    case TDecoded::Nothing:
        if (!Skipped)
            Synchronize([this] { HideRescaling(); });
        break;
    }
    Stream = QByteArray();
    Image = QImage();
}

void TRescaleImageThread::Abandon()
{
    Terminate();
    Helper.Kill();
}

TRescaleImageThread::TDecoded TRescaleImageThread::Decode()
{
    TDecodeSlot slot;
    // A thread superseded before its turn would only decode for nothing: its delivery is already refused. The
    // decision to deliver stays with DeliverImage on the main thread.
    if (Terminated()) {
        Skipped = true;
        return TDecoded::Nothing;
    }
    // The helper opens the file by the name's own bytes; everything it reads stays in its process.
    const QByteArray name = ToNativePath(PicturePath);
    const platform::HelperProcess::Result run = Helper.Run(
        HelperPath(),
        {std::to_string(std::clamp(TargetSize, 1, MaxSide)), std::to_string(Limit.count()), name.toStdString()}, Limit,
        decode::maxAnswer);
    decode::Result answer;
    if (!run.Exited || run.ExitCode != 0 || !decode::parseAnswer(run.Output, answer))
        return TDecoded::Nothing;
    HelperPeakKiB = answer.peakKiB;
    switch (answer.kind) {
    case decode::Result::Kind::Picture:
        TargetSize = answer.targetSize;
        Stream = QByteArray(answer.png.data(), static_cast<qsizetype>(answer.png.size()));
        DecodeStream();
        return TDecoded::Picture;
    case decode::Result::Kind::TooLarge:
        RefusedSize = QSize(static_cast<int>(std::min<std::uint32_t>(answer.width, INT_MAX)),
                            static_cast<int>(std::min<std::uint32_t>(answer.height, INT_MAX)));
        return TDecoded::TooLarge;
    case decode::Result::Kind::Nothing:
        break;
    }
    return TDecoded::Nothing;
}

// The PNG is decoded here, not on the window's thread; a size no answer of the helper has is refused unread.
void TRescaleImageThread::DecodeStream()
{
    QBuffer buffer(&Stream);
    QImageReader reader(&buffer, "PNG");
    const QSize size = reader.size();
    if (size.isValid() && size.width() <= MaxSide && size.height() <= MaxSide)
        reader.read(&Image);
    Stream = QByteArray();
}

void TRescaleImageThread::ShowRescaling()
{
    if (!Form)
        return;
    Form->lblImageStatus->setText(QStringLiteral("Rescaling..."));
    Form->lblImageStatus->setVisible(true);
}

void TRescaleImageThread::HideRescaling()
{
    // A picture that does not load: the status goes, unless a newer request now owns it.
    if (!Form || Terminated())
        return;
    Form->lblImageStatus->setVisible(false);
}

void TRescaleImageThread::ShowTooLarge()
{
    if (!Form || Terminated())
        return;
    Form->imgPreview->setPixmap(QPixmap());
    Form->lblImageStatus->setText(QStringLiteral("This picture is too large to preview (%1 x %2 pixels).")
                                      .arg(RefusedSize.width())
                                      .arg(RefusedSize.height()));
    Form->lblImageStatus->setVisible(true);
}

void TRescaleImageThread::DeliverImage()
{
    if (!Form || Terminated())
        return;
    Form->imgPreview->setPixmap(QPixmap());
    const QPixmap picture = QPixmap::fromImage(Image);
    if (picture.isNull()) {
        // The picture stays empty, the status stays shown and the window keeps naming this thread.
        ErrorBox(u"The picture could not be prepared for the preview.", u"Pelmora", Form);
        return;
    }
    Form->imgPreview->setPixmap(picture);
    Form->imgPreviewTag = 1;
    Form->lblImageStatus->setVisible(false);
    Form->RescaleThread = nullptr;
}
