#pragma once
// Decoding of one picture for the preview pane, as the helper process pelmora-decode runs it: FreeImage reads the
// picture, which is scaled to the pane and encoded as PNG. Plain C++ over FreeImage, no Qt.

#include <FreeImage.h>
#include <cstddef>
#include <cstdint>

#include "decode/DecodeAnswer.h"

namespace decode {

// Decodes the picture that io reads from handle (seekable) for a pane of targetSize pixels' height: a portrait or
// square picture's height, a landscape picture's width (floor(targetSize x width / height), at most maxSide)
// becomes the target; a picture no larger than the target keeps its size. The PNG is always of 24 or 32 bits a
// pixel.
Result decodePicture(FreeImageIO& io, fi_handle handle, std::int32_t targetSize);
// The same for a picture held in memory.
Result decodePicture(const unsigned char* data, std::size_t size, std::int32_t targetSize);

} // namespace decode
