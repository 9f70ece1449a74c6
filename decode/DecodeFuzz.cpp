// libFuzzer entry: the helper's decoding of one picture from memory, at a pane height taken from the input.
// Run with the helper's memory bound: ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=384.
#include <cstddef>
#include <cstdint>

#include "decode/PictureDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::int32_t target = 1 + (data[0] | (data[1] << 8)) % decode::maxSide;
    const decode::Result result = decode::decodePicture(data + 2, size - 2, target);
    decode::Result back;
    if (!decode::parseAnswer(decode::answer(result), back))
        __builtin_trap();
    return 0;
}
