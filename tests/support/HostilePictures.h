#pragma once
// Pictures that make FreeImage take gigabytes or end its process, and odd ones it reads wrongly: built in memory for
// tests and benchmarks. Needs Qt Gui (the JPEG encoder) and zlib.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <zlib.h>

#include "tests/support/HostileFiles.h"

namespace HostileFiles {

// A plain grey JPEG of width x height made by Qt.
inline QByteArray Jpeg(int width, int height, int quality = 50)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(150, 150, 150));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// The JPEG with the size in its frame header (SOF0 to SOF2) replaced.
inline QByteArray JpegClaiming(QByteArray jpeg, std::uint16_t width, std::uint16_t height)
{
    for (qsizetype i = 2; i + 9 <= jpeg.size();) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        const int length = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
        if (marker >= 0xc0 && marker <= 0xc2) {
            QByteArray size;
            PutBig16(size, height);
            PutBig16(size, width);
            jpeg.replace(i + 5, 4, size);
            break;
        }
        i += 2 + length;
    }
    return jpeg;
}

// A little-endian TIFF structure as EXIF holds it: IFD0 with an orientation, IFD1 pointing at the thumbnail.
inline QByteArray ExifWithThumbnail(const QByteArray& thumbnail)
{
    QByteArray tiff("II*\0", 4);
    Put32(tiff, 8);
    auto entry = [&tiff](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        Put16(tiff, tag);
        Put16(tiff, type);
        Put32(tiff, 1);
        Put32(tiff, value);
    };
    Put16(tiff, 1);
    entry(0x0112, 3, 1);
    Put32(tiff, 8 + 2 + 12 + 4); // IFD1
    Put16(tiff, 2);
    const std::uint32_t at = static_cast<std::uint32_t>(tiff.size()) + 2 * 12 + 4;
    entry(0x0201, 4, at);
    entry(0x0202, 4, static_cast<std::uint32_t>(thumbnail.size()));
    Put32(tiff, 0);
    return tiff + thumbnail;
}

// A 64 x 48 JPEG whose EXIF thumbnail claims width x height (the thumbnail itself is an 8 x 8 JPEG).
inline QByteArray JpegWithExifThumbnailClaiming(std::uint16_t width, std::uint16_t height)
{
    const QByteArray exif = QByteArray("Exif\0\0", 6) + ExifWithThumbnail(JpegClaiming(Jpeg(8, 8, 10), width, height));
    QByteArray app1("\xff\xe1", 2);
    PutBig16(app1, static_cast<std::uint16_t>(exif.size() + 2));
    const QByteArray jpeg = Jpeg(64, 48, 10);
    return jpeg.left(2) + app1 + exif + jpeg.mid(2);
}

// A zlib stream of count rows of rowBytes zero bytes, each after a filter byte 0, made a row at a time.
inline QByteArray ZeroRows(std::uint64_t rowBytes, std::uint64_t count)
{
    QByteArray out;
    z_stream zs{};
    deflateInit(&zs, 9);
    const QByteArray row(static_cast<qsizetype>(rowBytes + 1), '\0');
    char chunk[65536];
    for (std::uint64_t r = 0; r <= count; ++r) {
        const bool last = r == count;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        zs.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = sizeof chunk;
            deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(chunk, static_cast<qsizetype>(sizeof chunk - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

// A PNG of width x height, greyscale (colour type 0) or RGB (2) of the given bit depth, all black, with the extra
// chunks (already framed by PngChunk) before its pixel data.
inline QByteArray Png(std::uint32_t width, std::uint32_t height, char depth, char colourType,
                      const QByteArray& extra = {})
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.append(depth).append(colourType).append("\x00\x00\x00", 3);
    PngChunk(png, "IHDR", header);
    png.append(extra);
    const std::uint64_t channels = colourType == 2 ? 3 : 1;
    PngChunk(png, "IDAT", ZeroRows(width * channels * static_cast<std::uint64_t>(depth) / 8, height));
    PngChunk(png, "IEND", QByteArray());
    return png;
}

// A portable float map (colour, little endian) whose header claims width x height, with dataBytes bytes of pixels.
inline QByteArray PfmClaiming(std::uint32_t width, std::uint32_t height, int dataBytes)
{
    return QByteArray("PF\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n-1.0\n" +
           QByteArray(dataBytes, '\0');
}

// An icon of one image whose bitmap header (cut after the bit count) claims width x height at 32 bits.
inline QByteArray IconClaiming(std::int32_t width, std::int32_t height)
{
    QByteArray ico;
    Put16(ico, 0);
    Put16(ico, 1);                     // icon
    Put16(ico, 1);                     // one image
    ico.append("\x00\x00\x00\x00", 4); // 256 x 256, no palette
    Put16(ico, 1);
    Put16(ico, 32);
    Put32(ico, 40);
    Put32(ico, 22);
    Put32(ico, 40);
    Put32(ico, static_cast<std::uint32_t>(width));
    Put32(ico, static_cast<std::uint32_t>(height) * 2); // the picture and its mask
    Put16(ico, 1);
    Put16(ico, 32);
    return ico;
}

// 73 bytes of JPEG XR container whose directory entry makes the JPEG XR library's reader fail an assertion and
// abort the process (Debian 12's libjxr).
inline QByteArray JxrAborting()
{
    static const unsigned char bytes[] = {0x49, 0x49, 0xbc, 0x01, 0x20, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x24, 0xc3, 0xdd, 0x6f, 0x03, 0x4e, 0xfe, 0x4b, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0xbc, 0x01, 0x00, 0x10,
                                          0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0xbc, 0x04, 0x00, 0x01, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0xc1, 0xbc, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A 16-bit greyscale PNG of 20 x 10, column x at (13 x) * 256 + 128, with the transparency, gamma and background
// chunks that 16-bit grey pictures read in a way of their own.
inline QByteArray Grey16Png()
{
    QByteArray rows;
    for (int y = 0; y < 10; ++y) {
        rows.append('\0');
        for (int x = 0; x < 20; ++x)
            rows.append(static_cast<char>(13 * x)).append('\x80');
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    PutBig32(header, 20);
    PutBig32(header, 10);
    header.append("\x10\x00\x00\x00\x00", 5);
    PngChunk(png, "IHDR", header);
    PngChunk(png, "gAMA", QByteArray("\x00\x00\x00\x01", 4));
    PngChunk(png, "tRNS", QByteArray("\xff\xff", 2));
    PngChunk(png, "bKGD", QByteArray("\xff\xff", 2));
    PngChunk(png, "IDAT", qCompress(rows, 9).mid(4));
    PngChunk(png, "IEND", QByteArray());
    return png;
}

// A 300 x 16 TGA of 16 bits a pixel (5 a channel), top row first: three bands of red, green and blue.
inline QByteArray Tga16Bands()
{
    const int w = 300;
    const int h = 16;
    QByteArray tga(18, '\0');
    tga[2] = 2; // uncompressed true colour
    tga[12] = static_cast<char>(w & 0xff);
    tga[13] = static_cast<char>(w >> 8);
    tga[14] = h;
    tga[16] = 16;
    tga[17] = 0x20;
    const std::uint16_t bands[] = {0x7c00, 0x03e0, 0x001f};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Put16(tga, bands[x * 3 / w]);
    return tga;
}

} // namespace HostileFiles
