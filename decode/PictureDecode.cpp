#include "decode/PictureDecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace decode {

namespace {

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The larger in pixels of a GIF's logical screen and its first image, which FreeImage cannot tell without
// decoding; 0 when the file ends before the first image. w and h: the first image's size, which FreeImage loads.
std::uint64_t gifPixels(FreeImageIO& io, fi_handle handle, unsigned& w, unsigned& h)
{
    const auto byte = [&]() -> int {
        unsigned char c = 0;
        return io.read_proc(&c, 1, 1, handle) == 1 ? c : EOF;
    };
    unsigned char screen[13];
    if (io.read_proc(screen, 1, sizeof screen, handle) != sizeof screen)
        return 0;
    const std::uint64_t screenPixels = std::uint64_t{le16(screen + 6)} * le16(screen + 8);
    if (screen[10] & 0x80)
        io.seek_proc(handle, 3L << ((screen[10] & 7) + 1), SEEK_CUR);
    for (;;) {
        const int block = byte();
        if (block == 0x2c) {
            unsigned char image[8];
            if (io.read_proc(image, 1, sizeof image, handle) != sizeof image)
                return 0;
            w = le16(image + 4);
            h = le16(image + 6);
            return std::max(screenPixels, std::uint64_t{w} * h);
        }
        if (block != 0x21 || byte() == EOF)
            return 0;
        // An extension: sub-blocks until an empty one.
        for (int size = byte(); size > 0; size = byte())
            if (io.seek_proc(handle, size, SEEK_CUR) != 0)
                return 0;
    }
}

// How many pixels the picture has, read from its header without decoding it; 0 when that cannot be told.
std::uint64_t picturePixels(FREE_IMAGE_FORMAT format, FreeImageIO& io, fi_handle handle, unsigned& w, unsigned& h)
{
    io.seek_proc(handle, 0, SEEK_SET);
    w = h = 0;
    if (format == FIF_GIF)
        return gifPixels(io, handle, w, h);
    if (!FreeImage_FIFSupportsNoPixels(format))
        return 0;
    FIBITMAP* header = FreeImage_LoadFromHandle(format, &io, handle, FIF_LOAD_NOPIXELS);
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
bool scalable(FIBITMAP* bitmap)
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

// The bitmap as 24 bits a pixel, or 32 when it has transparency; null when it cannot be converted. Samples of 16
// bits keep their upper 8 (FreeImage's standard conversion would stretch their range instead); high dynamic range
// pictures are tone-mapped. Always a new bitmap; the caller still owns the one given.
FIBITMAP* standard(FIBITMAP* bitmap)
{
    FIBITMAP* converted = nullptr;
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
        converted = FreeImage_Clone(bitmap);
        break;
    case FIT_UINT16:
        converted = FreeImage_ConvertTo8Bits(bitmap);
        break;
    case FIT_RGB16:
        converted = FreeImage_ConvertTo24Bits(bitmap);
        break;
    case FIT_RGBA16:
        converted = FreeImage_ConvertTo32Bits(bitmap);
        break;
    case FIT_RGBF:
    case FIT_RGBAF:
        converted = FreeImage_ToneMapping(bitmap, FITMO_DRAGO03);
        break;
    default:
        converted = FreeImage_ConvertToStandardType(bitmap, TRUE);
        break;
    }
    if (!converted)
        return nullptr;
    const unsigned bpp = FreeImage_GetBPP(converted);
    const bool alpha = bpp == 32 || FreeImage_IsTransparent(converted);
    if (FreeImage_GetImageType(converted) == FIT_BITMAP && bpp == (alpha ? 32u : 24u))
        return converted;
    FIBITMAP* wide = alpha ? FreeImage_ConvertTo32Bits(converted) : FreeImage_ConvertTo24Bits(converted);
    FreeImage_Unload(converted);
    return wide;
}

struct Bitmap
{
    FIBITMAP* dib = nullptr;
    explicit Bitmap(FIBITMAP* d = nullptr) : dib(d) {}
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap() { reset(); }
    void reset(FIBITMAP* d = nullptr)
    {
        if (dib)
            FreeImage_Unload(dib);
        dib = d;
    }
};

// Reading from memory for FreeImage.
struct MemorySource
{
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};

unsigned readMemory(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* source = static_cast<MemorySource*>(handle);
    if (size == 0)
        return 0;
    const std::size_t items = std::min<std::size_t>(count, (source->size - source->pos) / size);
    std::memcpy(buffer, source->data + source->pos, items * size);
    source->pos += items * size;
    return static_cast<unsigned>(items);
}

unsigned writeNothing(void* /*buffer*/, unsigned /*size*/, unsigned /*count*/, fi_handle /*handle*/)
{
    return 0;
}

int seekMemory(fi_handle handle, long offset, int origin)
{
    auto* source = static_cast<MemorySource*>(handle);
    long base = 0;
    if (origin == SEEK_CUR)
        base = static_cast<long>(source->pos);
    else if (origin == SEEK_END)
        base = static_cast<long>(source->size);
    if (offset < -base || offset > static_cast<long>(source->size) - base)
        return -1;
    source->pos = static_cast<std::size_t>(base + offset);
    return 0;
}

long tellMemory(fi_handle handle)
{
    return static_cast<long>(static_cast<MemorySource*>(handle)->pos);
}

} // namespace

Result decodePicture(FreeImageIO& io, fi_handle handle, std::int32_t targetSize)
{
    Result result;
    result.targetSize = targetSize;
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromHandle(&io, handle, 0);
    if (format == FIF_UNKNOWN)
        return result;
    // The size comes from the header, before any pixel memory is taken; a picture whose size cannot be told so is
    // not decoded at all.
    unsigned w = 0;
    unsigned h = 0;
    const std::uint64_t pixels = picturePixels(format, io, handle, w, h);
    if (pixels == 0)
        return result;
    result.width = w;
    result.height = h;
    if (pixels > maxPixels || w > maxWidthOrHeight || h > maxWidthOrHeight) {
        result.kind = Result::Kind::TooLarge;
        return result;
    }
    const float ratio = static_cast<float>(w) / static_cast<float>(h);
    if (h < w)
        result.targetSize = static_cast<std::int32_t>(
            std::min(std::floor(static_cast<double>(targetSize) * ratio), static_cast<double>(maxSide)));
    const std::int32_t target = result.targetSize;
    // A JPEG is decoded at the smallest of 1/2, 1/4 or 1/8 of its size that still covers the target.
    const int flags = format == FIF_JPEG ? target << 16 : 0;
    io.seek_proc(handle, 0, SEEK_SET);
    Bitmap bitmap(FreeImage_LoadFromHandle(format, &io, handle, flags)); // null for a damaged file
    if (bitmap.dib && !scalable(bitmap.dib))
        bitmap.reset(standard(bitmap.dib));
    if (!bitmap.dib)
        return result;
    Bitmap thumbnail;
    if (target < static_cast<std::int64_t>(h) || target < static_cast<std::int64_t>(w)) {
        // Converted below, as a picture shown at its own size is.
        thumbnail.reset(FreeImage_MakeThumbnail(bitmap.dib, target, FALSE));
        if (!thumbnail.dib) {
            // A side that would shrink below one pixel (a picture of 20,000,000 x 1): kept at one pixel.
            const double scale = static_cast<double>(target) / std::max(w, h);
            thumbnail.reset(FreeImage_Rescale(bitmap.dib, std::max(1, static_cast<int>(w * scale)),
                                              std::max(1, static_cast<int>(h * scale)), FILTER_BILINEAR));
        }
        if (!thumbnail.dib)
            return result;
    }
    // The PNG writer takes a bitmap of 16 bits a pixel for one of 24 and reads past its end.
    Bitmap shown(standard(thumbnail.dib ? thumbnail.dib : bitmap.dib));
    thumbnail.reset();
    bitmap.reset();
    if (!shown.dib)
        return result;
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    if (!memory)
        return result;
    if (FreeImage_SaveToMemory(FIF_PNG, shown.dib, memory, 0)) {
        BYTE* data = nullptr;
        DWORD count = 0;
        if (FreeImage_AcquireMemory(memory, &data, &count) && count > 0) {
            result.png.assign(reinterpret_cast<const char*>(data), count);
            result.kind = Result::Kind::Picture;
        }
    }
    FreeImage_CloseMemory(memory);
    return result;
}

Result decodePicture(const unsigned char* data, std::size_t size, std::int32_t targetSize)
{
    FreeImageIO io{&readMemory, &writeNothing, &seekMemory, &tellMemory};
    MemorySource source{data, size};
    return decodePicture(io, &source, targetSize);
}

} // namespace decode
