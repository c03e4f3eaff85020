// How many bytes of client memory GL touches when it unpacks an image from it
// (TexImage2D, TexSubImage2D) or packs one into it (ReadPixels), so that the
// binding can refuse a string or raw buffer too short for the call.
#pragma once

#include <cstdint>

namespace morvex {
namespace gles {

// The pixel-store settings that shape an image in client memory.  ES 2.0 has
// only the alignment; ES 3 contexts add row length and skips.
struct PixelStore {
  int32_t alignment = 4;
  int32_t row_length = 0;  // 0: rows are `width` pixels long
  int32_t skip_rows = 0;
  int32_t skip_pixels = 0;
};

// The bytes GL may use for one pixel of this format and type.
constexpr uint32_t kLargestPixel = 16;  // four 32-bit components

// Bytes of one pixel of `format` and `type`; kLargestPixel for a pair this
// table does not know (GL either rejects it or, for an extension pair, uses
// at most that much).
uint32_t pixel_bytes(uint32_t format, uint32_t type);

// The bytes from the start of client memory to the end of the last pixel GL
// touches for a width x height image; 0 when either side is 0 or less (GL
// rejects negative sizes and reads nothing for empty ones).  Saturates at
// UINT64_MAX.
uint64_t image_bytes(int32_t width, int32_t height, uint32_t format, uint32_t type,
                     const PixelStore &store);

}  // namespace gles
}  // namespace morvex
