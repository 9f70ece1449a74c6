/*
 * Packs a decode::Result into bytes and reads it back. The format is a 17-byte header (the kind
 * byte, then targetSize, width, height and peakKiB as 32-bit little-endian values) followed by the
 * PNG bytes, which appear only when the kind is Picture.
 */
#include "decode/DecodeAnswer.h"

namespace decode {

namespace {

void put32(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads four bytes starting at offset at, with the byte at at as the least significant; for
// example, 01 02 00 00 gives 0x201 = 513. Callers must check the bounds first: parseAnswer checks
// for 17 bytes, and the last field ends at byte 16.
std::uint32_t get32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

} // namespace

std::string answer(const Result& result)
{
    std::string bytes(1, static_cast<char>(result.kind));
    put32(bytes, static_cast<std::uint32_t>(result.targetSize));
    put32(bytes, result.width);
    put32(bytes, result.height);
    put32(bytes, result.peakKiB);
    if (result.kind == Result::Kind::Picture)
        bytes += result.png;
    return bytes;
}

bool parseAnswer(std::string_view bytes, Result& result)
{
    constexpr std::size_t header = 17;
    if (bytes.size() < header)
        return false;
    const auto kind = static_cast<Result::Kind>(bytes[0]);
    if (kind != Result::Kind::Picture && kind != Result::Kind::TooLarge && kind != Result::Kind::Nothing)
        return false;
    // A Picture answer must carry bytes after the header, and any other kind must carry none;
    // otherwise the answer is refused.
    if ((kind == Result::Kind::Picture) != (bytes.size() > header))
        return false;
    result.kind = kind;
    result.targetSize = static_cast<std::int32_t>(get32(bytes, 1));
    result.width = get32(bytes, 5);
    result.height = get32(bytes, 9);
    result.peakKiB = get32(bytes, 13);
    // This gives an empty png for every kind except Picture, so a reused Result keeps no picture
    // from an earlier answer.
    result.png.assign(bytes.substr(header));
    return true;
}

} // namespace decode
