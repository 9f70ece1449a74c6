#include "platform/KeyedHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The digest of Data fed in pieces of Piece bytes, with a digest taken (and ignored) after each piece.
std::uint64_t DigestInPieces(const std::string& Data, std::size_t Piece)
{
    platform::KeyedHash hash;
    for (std::size_t at = 0; at < Data.size(); at += Piece) {
        hash.Update(Data.data() + at, std::min(Piece, Data.size() - at));
        static_cast<void>(hash.Digest());
    }
    return hash.Digest();
}

} // namespace

// The scan runs one file's digest on as it reads further and takes another file's digest of the same bytes at once:
// equal bytes must give equal digests however they were fed, and a digest taken on the way must not end the hash.
TEST(KeyedHash, SameBytesSameDigestHoweverFed)
{
    std::string data(70000, 0);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + i / 7);
    const std::uint64_t whole = DigestInPieces(data, data.size());
    for (const std::size_t piece : {1, 127, 128, 129, 65536}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(DigestInPieces(data, piece), whole);
    }
    std::string other = data;
    other[66000] ^= 1;
    EXPECT_NE(DigestInPieces(other, 65536), whole);
    EXPECT_NE(DigestInPieces(data.substr(0, data.size() - 1), 65536), whole);
    EXPECT_EQ(DigestInPieces("", 1), platform::KeyedHash().Digest());
}
