#include "foundation/Crc64.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kPoly = 0xA17870F5D4F51B49ull;
constexpr int kSlices = 8;

using Tables = std::array<std::array<std::uint64_t, 256>, kSlices>;

// Slice 0 is the byte table; slice k advances a byte's contribution by k more zero bytes, so eight
// bytes fold in with eight independent lookups.
constexpr Tables MakeTables()
{
    Tables t{};
    for (std::uint64_t i = 0; i < 256; ++i) {
        std::uint64_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < kSlices; ++k)
        for (int i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();

static_assert(kTables[0][1] == 0x24854997BA2F81E7ull);
static_assert(kTables[0][128] == kPoly);
static_assert(kTables[0][255] == 0xDDD367D40EBC92D3ull);

} // namespace

std::uint64_t Crc64UpdateBytewise(const void* data, std::int32_t length, std::uint64_t crc)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t i = 0; i < length; ++i)
        crc = kTables[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint64_t Crc64Update(const void* data, std::int32_t length, std::uint64_t crc)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::int32_t n = length;
    if constexpr (std::endian::native == std::endian::little) {
        while (n >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            crc ^= word;
            crc = kTables[7][crc & 0xFF] ^ kTables[6][(crc >> 8) & 0xFF] ^ kTables[5][(crc >> 16) & 0xFF] ^
                  kTables[4][(crc >> 24) & 0xFF] ^ kTables[3][(crc >> 32) & 0xFF] ^ kTables[2][(crc >> 40) & 0xFF] ^
                  kTables[1][(crc >> 48) & 0xFF] ^ kTables[0][crc >> 56];
            p += 8;
            n -= 8;
        }
    }
    for (; n > 0; --n, ++p)
        crc = kTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint64_t Crc64TableEntry(std::uint8_t index)
{
    return kTables[0][index];
}
