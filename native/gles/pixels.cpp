/*
 * Computes the extent of a client-memory image in two steps: format and type give a pixel size,
 * then the pixel-store settings give row stride, skipped start and last row. Unknown format and
 * type pairs take the largest pixel size, so the result errs high. Everything is a pure function
 * of its arguments, with no GL calls or shared state.
 */
#include "pixels.h"

#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

namespace morvex {
namespace gles {
namespace {

// Components per pixel of an external format; 0 when unknown.
uint32_t components(uint32_t format) {
  switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED:
    case GL_RED_INTEGER:
    case GL_DEPTH_COMPONENT:
    case GL_STENCIL_INDEX:
      return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
    case GL_RG_INTEGER:
    case GL_DEPTH_STENCIL:
      return 2;
    case GL_RGB:
    case GL_RGB_INTEGER:
      return 3;
    case GL_RGBA:
    case GL_RGBA_INTEGER:
    case GL_BGRA_EXT:
      return 4;
    default:
      return 0;
  }
}

// Bytes per component of a plain type; 0 for packed or unknown types.
uint32_t component_bytes(uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
      return 1;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
    // The OES token has a different value from GL_HALF_FLOAT, so both labels are needed.
    case GL_HALF_FLOAT_OES:
      return 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Bytes per pixel of a packed type (the whole pixel in one value); 0 otherwise.
uint32_t packed_bytes(uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV_EXT:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV_EXT:
      return 2;
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_24_8:
      return 4;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
      return 8;
    default:
      return 0;
  }
}

uint64_t sat_mul(uint64_t a, uint64_t b) {
  // Dividing first detects overflow before the product can wrap; the zero test protects the
  // division.
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

uint64_t sat_add(uint64_t a, uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

uint32_t pixel_bytes(uint32_t format, uint32_t type) {
  // Must come first: component_bytes gives 0 for packed types, so GL_RGB with 5_6_5 would
  // otherwise yield 16 instead of 2.
  if (uint32_t packed = packed_bytes(type)) return packed;
  uint32_t n = components(format), size = component_bytes(type);
  if (n == 0 || size == 0) return kLargestPixel;
  return n * size;
}

uint64_t image_bytes(int32_t width, int32_t height, uint32_t format, uint32_t type,
                     const PixelStore &store) {
  if (width <= 0 || height <= 0) return 0;
  uint64_t pixel = pixel_bytes(format, type);
  // Keeps the divisor in the stride rounding above zero.
  uint64_t align = store.alignment > 0 ? static_cast<uint64_t>(store.alignment) : 1;
  uint64_t row_pixels = store.row_length > 0 ? static_cast<uint64_t>(store.row_length)
                                              : static_cast<uint64_t>(width);
  // Each row starts on an `align` boundary; the last row ends at its last pixel.
  uint64_t stride = (sat_mul(row_pixels, pixel) + align - 1) / align * align;
  uint64_t skip_rows = store.skip_rows > 0 ? static_cast<uint64_t>(store.skip_rows) : 0;
  uint64_t skip_pixels = store.skip_pixels > 0 ? static_cast<uint64_t>(store.skip_pixels) : 0;
  // With 3-byte pixels, width 3 and alignment 4, the stride is 12, so skipping one row and one
  // pixel starts at 15.
  uint64_t start = sat_add(sat_mul(skip_rows, stride), sat_mul(skip_pixels, pixel));
  uint64_t rows = sat_mul(static_cast<uint64_t>(height) - 1, stride);
  // Uses width even when row_length is larger. Continuing that example with height 2: 15 + 12 + 9
  // = 36.
  return sat_add(sat_add(start, rows), sat_mul(static_cast<uint64_t>(width), pixel));
}

}  // namespace gles
}  // namespace morvex
