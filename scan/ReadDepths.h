#pragma once
// How far the comparison reads into the files of a size run before it compares them byte for byte.
#include "foundation/Crc64.h"

#include <algorithm>
#include <cstdint>

namespace readdepth {

// The first block: every file is known by its CRC first.
inline constexpr std::int64_t kBlock = 512;
// Files at least this large have their last block compared right after the first one.
inline constexpr std::int64_t kTailCheck = 64 * 1024;
// The first bytes of a file that the content index reads after its first block; further bytes are read in
// chunks of kChunk. Files that share their first kFront bytes are read on to twice that, and those that share
// those to the first kChunk bytes (small files whole).
inline constexpr std::int64_t kFront = 4 * 1024;
inline constexpr std::int64_t kChunk = 64 * 1024;

// Runs the CRC-64 (Crc) of a file's first Len bytes on over the Count bytes read right after them, for a file of
// Size bytes, noting on the way the CRC of its first min(Size, kFront) bytes (FrontCrc) and of its first
// min(Size, 2 * kFront) bytes (MidCrc).
inline void RunPrefixCrc(std::int64_t Size, const unsigned char* Data, std::int64_t Count, std::int64_t& Len,
                         std::uint64_t& Crc, std::uint64_t& FrontCrc, std::uint64_t& MidCrc)
{
    const std::int64_t front = std::min(Size, kFront);
    const std::int64_t mid = std::min(Size, 2 * kFront);
    for (const std::int64_t mark : {front, mid}) {
        if (Len > mark || Len + Count < mark)
            continue;
        const std::int64_t first = mark - Len;
        Crc = Crc64Update(Data, static_cast<std::int32_t>(first), Crc);
        Len = mark;
        Data += first;
        Count -= first;
        if (mark == front)
            FrontCrc = Crc;
        if (mark == mid)
            MidCrc = Crc;
    }
    Crc = Crc64Update(Data, static_cast<std::int32_t>(Count), Crc);
    Len += Count;
}

} // namespace readdepth
