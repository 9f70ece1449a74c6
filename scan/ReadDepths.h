#pragma once
// How far the comparison reads into the files of a size run before it compares them byte for byte.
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

} // namespace readdepth
