// libFuzzer entry: the helper's decoding of one picture from memory, at a pane height taken from the first two
// bytes of the input. FreeImage itself is not instrumented, so what it says (its messages) and what comes out
// (kind and size of the result) are fed back to the fuzzer as extra coverage.
// Run with the helper's memory bound: ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=384.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/PictureDecode.h"

namespace {

__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t Counters[1 << 14];

void Count(std::uint64_t key)
{
    key ^= key >> 29;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 32;
    ++Counters[key % sizeof Counters];
}

void Message(FREE_IMAGE_FORMAT format, const char* text)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : std::string_view(text))
        if (c < '0' || c > '9') // numbers in messages would make every size a path of its own
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    Count(hash ^ static_cast<std::uint64_t>(format + 1));
}

int Bucket(std::uint32_t n)
{
    return n == 0 ? 0 : 32 - __builtin_clz(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (FreeImage_SetOutputMessage(&Message), true);
    (void)ready;
    if (size < 2)
        return 0;
    const std::int32_t target = 1 + (data[0] | (data[1] << 8)) % decode::maxSide;
    const decode::Result result = decode::decodePicture(data + 2, size - 2, target);
    Count((static_cast<std::uint64_t>(result.kind) << 16) | (Bucket(result.width) << 8) | Bucket(result.height));
    decode::Result back;
    if (!decode::parseAnswer(decode::answer(result), back))
        __builtin_trap();
    return 0;
}
