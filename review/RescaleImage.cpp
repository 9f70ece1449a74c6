#include "review/RescaleImage.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <semaphore>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// FreeImage reads the picture through these, from the file that was checked to be a regular one.
unsigned ReadFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<std::FILE*>(handle)));
}

unsigned WriteNothing(void* /*buffer*/, unsigned /*size*/, unsigned /*count*/, fi_handle /*handle*/)
{
    return 0;
}

int SeekFile(fi_handle handle, long offset, int origin)
{
    return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
}

long TellFile(fi_handle handle)
{
    return std::ftell(static_cast<std::FILE*>(handle));
}

FreeImageIO FileIO{&ReadFile, &WriteNothing, &SeekFile, &TellFile};

struct TFileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// The file for reading when it is a regular file; null otherwise. Opened without blocking, so a FIFO put in the
// picture's place is refused at once instead of waiting for a writer.
TFile OpenRegularFile(const QByteArray& name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status
    {
    };
    std::FILE* file = nullptr;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        file = fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return TFile(file);
}

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The larger in pixels of a GIF's logical screen and its first image, which FreeImage cannot tell without
// decoding; 0 when the file ends before the first image. w and h: the first image's size, which FreeImage loads.
std::uint64_t GifPixels(std::FILE* file, unsigned& w, unsigned& h)
{
    unsigned char screen[13];
    if (std::fread(screen, 1, sizeof screen, file) != sizeof screen)
        return 0;
    const std::uint64_t screenPixels = std::uint64_t{Le16(screen + 6)} * Le16(screen + 8);
    if (screen[10] & 0x80)
        std::fseek(file, 3L << ((screen[10] & 7) + 1), SEEK_CUR);
    for (;;) {
        const int block = std::fgetc(file);
        if (block == 0x2c) {
            unsigned char image[8];
            if (std::fread(image, 1, sizeof image, file) != sizeof image)
                return 0;
            w = Le16(image + 4);
            h = Le16(image + 6);
            return std::max(screenPixels, std::uint64_t{w} * h);
        }
        if (block != 0x21 || std::fgetc(file) == EOF)
            return 0;
        // An extension: sub-blocks until an empty one.
        for (int size = std::fgetc(file); size > 0; size = std::fgetc(file))
            std::fseek(file, size, SEEK_CUR);
    }
}

// How many pixels the picture has, read from its header without decoding it; 0 when that cannot be told.
std::uint64_t PicturePixels(FREE_IMAGE_FORMAT format, std::FILE* file, unsigned& w, unsigned& h)
{
    std::rewind(file);
    w = h = 0;
    if (format == FIF_GIF)
        return GifPixels(file, w, h);
    if (!FreeImage_FIFSupportsNoPixels(format))
        return 0;
    FIBITMAP* header = FreeImage_LoadFromHandle(format, &FileIO, file, FIF_LOAD_NOPIXELS);
    if (!header)
        return 0;
    w = FreeImage_GetWidth(header);
    h = FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    return std::uint64_t{w} * h;
}

// Whether the bitmap goes to FreeImage's scaler as it is: a type the scaler handles itself, and no larger than
// after a conversion. Others (16 bits a pixel at 5 or 6 bits a channel, wide integers, complex numbers) are
// converted to 24 or 32 bits first.
bool Scalable(FIBITMAP* bitmap)
{
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
        return FreeImage_GetBPP(bitmap) != 16;
    case FIT_UINT16:
    case FIT_RGB16:
    case FIT_RGBA16:
    case FIT_FLOAT:
    case FIT_RGBF:
    case FIT_RGBAF:
        return true;
    default:
        return false;
    }
}

// The bitmap as 24 bits a pixel, or 32 when it has transparency; null when it cannot be converted. High dynamic
// range pictures are tone-mapped. Always a new bitmap; the caller still owns the one given.
FIBITMAP* Standard(FIBITMAP* bitmap)
{
    FIBITMAP* standard = nullptr;
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
        standard = FreeImage_Clone(bitmap);
        break;
    case FIT_RGBF:
    case FIT_RGBAF:
        standard = FreeImage_ToneMapping(bitmap, FITMO_DRAGO03);
        break;
    default:
        standard = FreeImage_ConvertToStandardType(bitmap, TRUE);
        break;
    }
    if (!standard)
        return nullptr;
    const unsigned bpp = FreeImage_GetBPP(standard);
    const bool alpha = bpp == 32 || FreeImage_IsTransparent(standard);
    if (bpp == (alpha ? 32u : 24u))
        return standard;
    FIBITMAP* converted = alpha ? FreeImage_ConvertTo32Bits(standard) : FreeImage_ConvertTo24Bits(standard);
    FreeImage_Unload(standard);
    return converted;
}

} // namespace

TRescaleImageThread::TRescaleImageThread(TfrmEditor* form) : Form(form)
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
    // FreeImage's UTF-16 entry points do nothing on Linux: the file is opened by the name's own bytes.
    const TFile file = OpenRegularFile(ToNativePath(PicturePath));
    if (!file)
        return TDecoded::Nothing;
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromHandle(&FileIO, file.get(), 0);
    if (format == FIF_UNKNOWN)
        return TDecoded::Nothing;
    // The size comes from the header, before any pixel memory is taken; a picture whose size cannot be told so
    // is not decoded at all.
    unsigned w = 0;
    unsigned h = 0;
    const std::uint64_t pixels = PicturePixels(format, file.get(), w, h);
    if (pixels == 0)
        return TDecoded::Nothing;
    if (pixels > MaxPixels || w > MaxWidthOrHeight || h > MaxWidthOrHeight) {
        RefusedSize =
            QSize(static_cast<int>(std::min<unsigned>(w, INT_MAX)), static_cast<int>(std::min<unsigned>(h, INT_MAX)));
        return TDecoded::TooLarge;
    }
    const float ratio = static_cast<float>(w) / static_cast<float>(h);
    if (h < w)
        TargetSize = static_cast<std::int32_t>(
            std::min(std::floor(static_cast<double>(TargetSize) * ratio), static_cast<double>(MaxSide)));
    // A JPEG is decoded at the smallest of 1/2, 1/4 or 1/8 of its size that still covers TargetSize.
    const int flags = format == FIF_JPEG ? TargetSize << 16 : 0;
    std::rewind(file.get());
    FIBITMAP* bitmap = FreeImage_LoadFromHandle(format, &FileIO, file.get(), flags); // null for a damaged file
    if (bitmap && !Scalable(bitmap)) {
        FIBITMAP* standard = Standard(bitmap);
        FreeImage_Unload(bitmap);
        bitmap = standard;
    }
    if (!bitmap)
        return TDecoded::Nothing;
    FIBITMAP* thumbnail = nullptr;
    if (TargetSize < static_cast<std::int64_t>(h) || TargetSize < static_cast<std::int64_t>(w)) {
        thumbnail = FreeImage_MakeThumbnail(bitmap, TargetSize, TRUE);
        if (!thumbnail) {
            // A side that would shrink below one pixel (a picture of 20,000,000 x 1): kept at one pixel.
            const double scale = static_cast<double>(TargetSize) / std::max(w, h);
            thumbnail = FreeImage_Rescale(bitmap, std::max(1, static_cast<int>(w * scale)),
                                          std::max(1, static_cast<int>(h * scale)), FILTER_BILINEAR);
        }
        if (!thumbnail) {
            FreeImage_Unload(bitmap);
            return TDecoded::Nothing;
        }
    }
    // The PNG writer takes a bitmap of 16 bits a pixel for one of 24 and reads past its end.
    FIBITMAP* standard = Standard(thumbnail ? thumbnail : bitmap);
    if (thumbnail)
        FreeImage_Unload(thumbnail);
    FreeImage_Unload(bitmap);
    if (!standard)
        return TDecoded::Nothing;
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    FreeImage_SaveToMemory(FIF_PNG, standard, memory, 0);
    BYTE* data = nullptr;
    DWORD count = 0;
    FreeImage_AcquireMemory(memory, &data, &count);
    Stream = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    FreeImage_Unload(standard);
    FreeImage_CloseMemory(memory);
    return TDecoded::Picture;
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
