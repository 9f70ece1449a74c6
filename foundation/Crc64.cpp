#include "foundation/Crc64.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define PELMORA_CRC_CLMUL 1
#endif

namespace {

constexpr std::uint64_t kPoly = 0xA17870F5D4F51B49ull;
constexpr int kSlices = 16;

using Tables = std::array<std::array<std::uint64_t, 256>, kSlices>;

// Slice 0 is the byte table; slice k advances a byte's contribution by k more zero bytes, so sixteen
// bytes fold in with sixteen independent lookups.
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

// Sixteen bytes at once; the state goes into the first eight.
inline std::uint64_t Slice16(const std::uint8_t* p, std::uint64_t crc)
{
    std::uint64_t lo;
    std::uint64_t hi;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 8);
    lo ^= crc;
    return kTables[15][lo & 0xFF] ^ kTables[14][(lo >> 8) & 0xFF] ^ kTables[13][(lo >> 16) & 0xFF] ^
           kTables[12][(lo >> 24) & 0xFF] ^ kTables[11][(lo >> 32) & 0xFF] ^ kTables[10][(lo >> 40) & 0xFF] ^
           kTables[9][(lo >> 48) & 0xFF] ^ kTables[8][lo >> 56] ^ kTables[7][hi & 0xFF] ^ kTables[6][(hi >> 8) & 0xFF] ^
           kTables[5][(hi >> 16) & 0xFF] ^ kTables[4][(hi >> 24) & 0xFF] ^ kTables[3][(hi >> 32) & 0xFF] ^
           kTables[2][(hi >> 40) & 0xFF] ^ kTables[1][(hi >> 48) & 0xFF] ^ kTables[0][hi >> 56];
}

std::uint64_t TableUpdate(const std::uint8_t* p, std::int32_t n, std::uint64_t crc)
{
    if constexpr (std::endian::native == std::endian::little) {
        for (; n >= 16; n -= 16, p += 16)
            crc = Slice16(p, crc);
    }
    for (; n > 0; --n, ++p)
        crc = kTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef PELMORA_CRC_CLMUL

// Carry-less multiplication folds 128-bit blocks of the message forward by a fixed distance.
// In the bit-reflected form, a 64-bit value's bit i is the coefficient of x^(63-i). A 16-byte block
// V = L*x^64 + H (L from its first eight bytes) moved D bits on is L*x^(D+64) + H*x^D; reducing the
// powers of x modulo the polynomial keeps it at 128 bits. The product of two reflected values lands one
// bit short of the 128-bit reflected form, so the constants are x^(D+63) and x^(D-1) instead.

constexpr std::uint64_t Reverse(std::uint64_t v)
{
    std::uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        r |= ((v >> i) & 1) << (63 - i);
    return r;
}

// x^k modulo the polynomial, in reflected form.
constexpr std::uint64_t XPowMod(int k)
{
    const std::uint64_t normal = Reverse(kPoly); // the polynomial without its x^64 term
    std::uint64_t r = 1;
    for (int i = 0; i < k; ++i)
        r = (r & 0x8000000000000000ull) ? (r << 1) ^ normal : r << 1;
    return Reverse(r);
}

struct FoldConstants
{
    std::uint64_t low;  // for the first eight bytes of a block: x^(D+63)
    std::uint64_t high; // for the last eight: x^(D-1)
};

constexpr FoldConstants Fold(int distance)
{
    return {XPowMod(distance + 63), XPowMod(distance - 1)};
}

constexpr FoldConstants kFold128 = Fold(128);
constexpr FoldConstants kFold512 = Fold(512);

__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldBlock(__m128i v, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x00), _mm_clmulepi64_si128(v, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) std::uint64_t ClmulUpdate(const std::uint8_t* p, std::int32_t n,
                                                                   std::uint64_t crc)
{
    const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128.high), static_cast<long long>(kFold128.low));

    // Four lanes of 16 bytes; the state enters with the first eight bytes (there is no inversion).
    __m128i v0 = _mm_xor_si128(load(p), _mm_cvtsi64_si128(static_cast<long long>(crc)));
    __m128i v1 = load(p + 16);
    __m128i v2 = load(p + 32);
    __m128i v3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        v0 = _mm_xor_si128(FoldBlock(v0, k512), load(p));
        v1 = _mm_xor_si128(FoldBlock(v1, k512), load(p + 16));
        v2 = _mm_xor_si128(FoldBlock(v2, k512), load(p + 32));
        v3 = _mm_xor_si128(FoldBlock(v3, k512), load(p + 48));
    }
    __m128i v = _mm_xor_si128(FoldBlock(v0, k128), v1);
    v = _mm_xor_si128(FoldBlock(v, k128), v2);
    v = _mm_xor_si128(FoldBlock(v, k128), v3);
    for (; n >= 16; n -= 16, p += 16)
        v = _mm_xor_si128(FoldBlock(v, k128), load(p));

    // v is congruent to the message so far: its CRC from 0 is the message's CRC.
    std::uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), v);
    return TableUpdate(p, n, Slice16(rest, 0));
}

// One CPUID leaf, asked at the first CRC (__builtin_cpu_supports would have the whole feature survey run at
// every start of the program, and each CPUID instruction is slow under virtualisation).
bool HasClmul()
{
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
    }();
    return has;
}

#endif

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
#ifdef PELMORA_CRC_CLMUL
    if (length >= 64 && HasClmul())
        return ClmulUpdate(p, length, crc);
#endif
    return TableUpdate(p, length, crc);
}

std::uint64_t Crc64TableEntry(std::uint8_t index)
{
    return kTables[0][index];
}

std::uint64_t Crc64UpdateTable(const void* data, std::int32_t length, std::uint64_t crc)
{
    return TableUpdate(static_cast<const std::uint8_t*>(data), length, crc);
}
