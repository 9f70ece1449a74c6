#pragma once
// What the picture helper pelmora-decode answers on its standard output, and its limits. No FreeImage here: the
// results window reads the answer with this alone.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace decode {

// The most pixels, and the longest side, a picture may have to be decoded; a header claiming more is refused
// before any pixel memory is taken. Scaling down takes memory in proportion to the longer side (FreeImage's filter
// weights), hence the bound on the side.
inline constexpr std::uint64_t maxPixels = 128ull << 20;
inline constexpr unsigned maxWidthOrHeight = 65536;
// The longest side a prepared picture gets: a landscape picture's target grows with its ratio of width to height.
inline constexpr std::int32_t maxSide = 8192;

// The helper's limits: address space (what FreeImage may allocate, beside the program's own code) and wall time.
// A picture that needs more is not shown.
inline constexpr std::uint64_t memoryLimit = 384ull << 20;
inline constexpr std::chrono::seconds timeLimit{10};
// The longest answer: a PNG of maxSide x maxSide pixels at 4 bytes each, stored without compression, and a header.
inline constexpr std::size_t maxAnswer = 4ull * maxSide * maxSide + (1u << 20);

struct Result
{
    enum class Kind : char
    {
        Picture = 'P',  // png holds the picture
        TooLarge = 'L', // refused by its header's size (width x height)
        Nothing = 'N'   // not a picture, damaged, or not readable
    };
    Kind kind = Kind::Nothing;
    std::int32_t targetSize = 0; // the target the picture was scaled to: widened for a landscape picture
    std::uint32_t width = 0;     // the size the header claims
    std::uint32_t height = 0;
    std::uint32_t peakKiB = 0; // the helper's largest resident memory, filled in by the helper as it answers
    std::string png;
};

// The helper's answer on its standard output, and back; parseAnswer is false for anything malformed.
std::string answer(const Result& result);
bool parseAnswer(std::string_view bytes, Result& result);

} // namespace decode
