/*
 * Checks the CRC-64 routines against fixed values and against each other. The one-byte step
 * written out in the test, Crc64UpdateBytewise, Crc64UpdateTable and the dispatching Crc64Update
 * must give equal states for any data, start state, length and offset. A state returned for one
 * block can be passed in as the start of the next.
 */
#include "foundation/Crc64.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Treats text as a NUL-terminated block whose length is cast to the 32-bit count the update takes;
// crc is the state carried in from an earlier block.
std::uint64_t Crc(const char* text, std::uint64_t crc = 0)
{
    return Crc64Update(text, static_cast<std::int32_t>(std::strlen(text)), crc);
}

TEST(Crc64Test, TableEntries)
{
    EXPECT_EQ(Crc64TableEntry(0), 0u);
    EXPECT_EQ(Crc64TableEntry(1), 0x24854997BA2F81E7ull);
    EXPECT_EQ(Crc64TableEntry(128), 0xA17870F5D4F51B49ull);
    EXPECT_EQ(Crc64TableEntry(255), 0xDDD367D40EBC92D3ull);
}

TEST(Crc64Test, CheckValues)
{
    EXPECT_EQ(Crc(""), 0u);
    EXPECT_EQ(Crc("123456789"), 0xE51BB882A057C05Bull);
    EXPECT_EQ(Crc("abc"), 0x57F1FD0B03CD5361ull);
    EXPECT_EQ(Crc64UpdateBytewise("123456789", 9, 0), 0xE51BB882A057C05Bull);
}

TEST(Crc64Test, EmptyBlockKeepsTheState)
{
    EXPECT_EQ(Crc64Update("x", 0, 0x1234567890ABCDEFull), 0x1234567890ABCDEFull);
}

TEST(Crc64Test, ChainsOverBlocks)
{
    // Carrying the state of "12345" into "6789" gives the same value as "123456789" in one call,
    // so a state needs no finishing step between blocks.
    EXPECT_EQ(Crc("6789", Crc("12345")), 0xE51BB882A057C05Bull);
}

TEST(Crc64Test, HighBytesIndexByLowEightBits)
{
    // Bytes at or above 0x80 against the plain formula written out here.
    const std::uint8_t bytes[] = {0x80, 0xFF, 0x9C, 0x01};
    std::uint64_t expected = 0;
    // One step: the low eight bits of the state XOR the byte pick a table entry, which is XORed
    // with the state shifted right by eight; only the low eight bits choose the index, so bytes at
    // or above 0x80 index entries 128 to 255.
    for (std::uint8_t b : bytes)
        expected = Crc64TableEntry(static_cast<std::uint8_t>((expected ^ b) & 0xFF)) ^ (expected >> 8);
    EXPECT_EQ(Crc64Update(bytes, 4, 0), expected);
}

// Both fast paths (carry-less multiply where the processor has it, the sixteen-table loop elsewhere)
// must agree with the byte loop for every length, alignment, split and start state.
TEST(Crc64Test, FastPathsMatchByteLoop)
{
    std::mt19937_64 rng(7);
    std::vector<std::uint8_t> data(5000);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    // Offsets 0 to 8 start the data at every alignment modulo 8, and the lengths sit on both sides
    // of 8, 16, 64, 128, 256 and 512, so block loops meet whole blocks, remainders and input too
    // short for a block.
    for (int offset = 0; offset < 9; ++offset) {
        for (int length : {0,  1,   7,   8,   9,   15,  16,  17,  63,  64,  65,  79,
                           80, 127, 128, 129, 191, 192, 255, 256, 511, 512, 513, 4096 - 9}) {
            SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length));
            // A fresh random seed for each case, so start states other than zero are checked too.
            const std::uint64_t seed = rng();
            const std::uint64_t expected = Crc64UpdateBytewise(data.data() + offset, length, seed);
            ASSERT_EQ(Crc64Update(data.data() + offset, length, seed), expected);
            ASSERT_EQ(Crc64UpdateTable(data.data() + offset, length, seed), expected);
        }
    }
    const std::uint64_t whole = Crc64Update(data.data(), 5000, 0);
    EXPECT_EQ(whole, Crc64UpdateBytewise(data.data(), 5000, 0));
    for (int split : {1, 13, 64, 512, 4999}) {
        const std::uint64_t first = Crc64Update(data.data(), split, 0);
        EXPECT_EQ(Crc64Update(data.data() + split, 5000 - split, first), whole) << split;
    }
    const std::vector<std::uint8_t> zeros(4099, 0);
    // With a zero start, zero bytes keep the state at zero at any length: entry 0 is 0 and 0 >> 8
    // is 0, so every step gives 0 ^ 0.
    EXPECT_EQ(Crc64Update(zeros.data(), 4099, 0), 0u);
}

} // namespace
