#pragma once
// Small sound and picture files whose headers lie: built in memory for tests and benchmarks.
#include <QByteArray>
#include <QtEndian>
#include <cstdint>

namespace HostileFiles {

inline void Put16(QByteArray& bytes, std::uint16_t value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

inline void Put32(QByteArray& bytes, std::uint32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

inline void PutBig32(QByteArray& bytes, std::uint32_t value)
{
    char raw[4];
    qToBigEndian(value, raw);
    bytes.append(raw, 4);
}

inline void PutBig16(QByteArray& bytes, std::uint16_t value)
{
    char raw[2];
    qToBigEndian(value, raw);
    bytes.append(raw, 2);
}

// A 16-bit PCM WAV of frames frames of silence whose header states the given rate and channel count.
inline QByteArray Wav(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames)
{
    const std::uint32_t data = frames * channels * 2;
    QByteArray bytes("RIFF");
    Put32(bytes, 36 + data);
    bytes.append("WAVEfmt ");
    Put32(bytes, 16);
    Put16(bytes, 1); // PCM
    Put16(bytes, channels);
    Put32(bytes, rate);
    Put32(bytes, rate * channels * 2u);
    Put16(bytes, static_cast<std::uint16_t>(channels * 2));
    Put16(bytes, 16);
    bytes.append("data");
    Put32(bytes, data);
    bytes.append(QByteArray(static_cast<qsizetype>(data), '\0'));
    return bytes;
}

// 237 bytes: a WAV whose INFO list announces a 1.9 GB title, then ends.
inline QByteArray WavWithHugeInfo()
{
    QByteArray bytes("RIFF");
    Put32(bytes, 229);
    bytes.append("WAVEfmt ");
    Put32(bytes, 16);
    Put16(bytes, 1);
    Put16(bytes, 2);
    Put32(bytes, 44100);
    Put32(bytes, 176400);
    Put16(bytes, 4);
    Put16(bytes, 16);
    bytes.append("LIST");
    Put32(bytes, 0x7ffffff0u);
    bytes.append("INFOINAM");
    Put32(bytes, 0x72000000u);
    bytes.append(QByteArray(237 - bytes.size(), 'a'));
    return bytes;
}

inline std::uint32_t Crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void PngChunk(QByteArray& png, const char* type, const QByteArray& payload)
{
    PutBig32(png, static_cast<std::uint32_t>(payload.size()));
    QByteArray body(type, 4);
    body.append(payload);
    png.append(body);
    PutBig32(png, Crc32(body));
}

// An 8-bit RGB PNG whose header claims width x height; its pixel data holds only a few rows of zeros.
inline QByteArray PngClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.append("\x08\x02\x00\x00\x00", 5);
    PngChunk(png, "IHDR", header);
    // qCompress gives a zlib stream after a four-byte length.
    const QByteArray rows(static_cast<qsizetype>(std::min<std::uint64_t>(1 + 3ull * width, 1u << 20)) * 2, '\0');
    PngChunk(png, "IDAT", qCompress(rows, 9).mid(4));
    PngChunk(png, "IEND", QByteArray());
    return png;
}

// A bottom-up 8-bit grey BMP of width x height (either may be negative in the header) with pixelBytes bytes of
// pixel data (all zero).
inline QByteArray Bmp(std::int32_t width, std::int32_t height, std::uint32_t pixelBytes)
{
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    QByteArray bytes("BM");
    Put32(bytes, offset + pixelBytes);
    Put32(bytes, 0);
    Put32(bytes, offset);
    Put32(bytes, 40);
    Put32(bytes, static_cast<std::uint32_t>(width));
    Put32(bytes, static_cast<std::uint32_t>(height));
    Put16(bytes, 1);
    Put16(bytes, 8);
    Put32(bytes, 0);
    Put32(bytes, pixelBytes);
    Put32(bytes, 2835);
    Put32(bytes, 2835);
    Put32(bytes, 256);
    Put32(bytes, 0);
    for (int i = 0; i < 256; ++i) {
        const char grey = static_cast<char>(i);
        bytes.append(grey).append(grey).append(grey).append('\0');
    }
    bytes.append(QByteArray(static_cast<qsizetype>(pixelBytes), '\0'));
    return bytes;
}

// A GIF whose logical screen is 1 x 1 and whose first image claims width x height.
inline QByteArray GifClaiming(std::uint16_t width, std::uint16_t height)
{
    QByteArray gif("GIF89a");
    Put16(gif, 1);
    Put16(gif, 1);
    gif.append("\x80\x00\x00", 3); // a global table of two colours
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    gif.append("\x21\xf9\x04\x00\x00\x00\x00\x00", 8); // a graphic control extension
    gif.append('\x2c');
    Put16(gif, 0);
    Put16(gif, 0);
    Put16(gif, width);
    Put16(gif, height);
    gif.append('\x00');
    gif.append("\x02\x02\x4c\x01\x00\x3b", 6); // code size 2, one tiny block, end
    return gif;
}

} // namespace HostileFiles
