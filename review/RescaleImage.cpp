#include "review/RescaleImage.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <semaphore>
#include <thread>

#include "foundation/Helpers.h"
#include "review/EditorForm.h"

namespace {

// Pictures being decoded at once, by all windows. Every resize of the picture page starts a thread, so a
// dragged splitter starts dozens within a second; each decode of a large photo holds hundreds of megabytes.
std::counting_semaphore<2> DecodeSlots(2);

class TDecodeSlot
{
public:
    TDecodeSlot() { DecodeSlots.acquire(); }
    ~TDecodeSlot() { DecodeSlots.release(); }
    TDecodeSlot(const TDecodeSlot&) = delete;
    TDecodeSlot& operator=(const TDecodeSlot&) = delete;
};

} // namespace

TRescaleImageThread::TRescaleImageThread(TfrmEditor* form) : Form(form)
{
}

void TRescaleImageThread::Execute()
{
    Stream = QByteArray();
    Synchronize([this] { ShowRescaling(); });
    if (Decode())
        Synchronize([this] { DeliverImage(); });
    else if (!Skipped)
        Synchronize([this] { HideRescaling(); });
    Stream = QByteArray();
}

bool TRescaleImageThread::Decode()
{
    TDecodeSlot slot;
    // A thread superseded before its turn would only decode for nothing: its delivery is already refused. The
    // decision to deliver stays with DeliverImage on the main thread.
    if (Terminated()) {
        Skipped = true;
        return false;
    }
    // FreeImage's UTF-16 entry points do nothing on Linux: it gets the name's own bytes.
    const QByteArray name = ToNativePath(PicturePath);
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData(), 0);
    FIBITMAP* bitmap = FreeImage_Load(format, name.constData(), 0); // null for an unknown format too
    if (!bitmap)
        return false;
    const unsigned h = FreeImage_GetHeight(bitmap);
    const unsigned w = FreeImage_GetWidth(bitmap);
    const float ratio = static_cast<float>(w) / static_cast<float>(h);
    if (h < w)
        TargetSize = static_cast<std::int32_t>(std::floor(static_cast<double>(TargetSize) * ratio));
    FIBITMAP* thumbnail = nullptr;
    if (TargetSize < static_cast<std::int64_t>(h) || TargetSize < static_cast<std::int64_t>(w))
        thumbnail = FreeImage_MakeThumbnail(bitmap, TargetSize, TRUE);
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    FreeImage_SaveToMemory(FIF_PNG, thumbnail ? thumbnail : bitmap, memory, 0);
    BYTE* data = nullptr;
    DWORD count = 0;
    FreeImage_AcquireMemory(memory, &data, &count);
    Stream = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    if (thumbnail)
        FreeImage_Unload(thumbnail);
    FreeImage_Unload(bitmap);
    FreeImage_CloseMemory(memory);
    return true;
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

void TRescaleImageThread::DeliverImage()
{
    if (!Form || Terminated())
        return;
    Form->imgPreview->setPixmap(QPixmap());
    QPixmap picture;
    if (!picture.loadFromData(Stream, "PNG")) {
        // The picture stays empty, the status stays shown and the window keeps naming this thread.
        ErrorBox(u"The picture could not be prepared for the preview.", u"Pelmora", Form);
        return;
    }
    Form->imgPreview->setPixmap(picture);
    Form->imgPreviewTag = 1;
    Form->lblImageStatus->setVisible(false);
    Form->RescaleThread = nullptr;
}

TRescaleThreadList::~TRescaleThreadList()
{
    // The window is going away: the threads still running may not touch it. Their synchronised steps are the
    // only events they wait for, so only those are served while waiting.
    for (auto& thread : Threads)
        thread->Form = nullptr;
    for (auto& thread : Threads)
        while (thread->Started() && !thread->Finished()) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
}

void TRescaleThreadList::Add(TRescaleImageThread* thread)
{
    std::erase_if(Threads, [](const std::unique_ptr<TRescaleImageThread>& t) { return t->Finished(); });
    Threads.emplace_back(thread);
}

int TRescaleThreadList::RunningCount() const
{
    return static_cast<int>(
        std::count_if(Threads.begin(), Threads.end(), [](const auto& thread) { return !thread->Finished(); }));
}
