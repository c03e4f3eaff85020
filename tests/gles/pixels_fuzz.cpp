// The byte count the GL binding checks client images against, for any
// sizes, formats, types and pixel-store settings a script can set: it must
// never wrap, and must equal the exact count or saturate when that does
// not fit 64 bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pixels.h"

namespace {

int32_t int_at(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return int32_t(v);
}

// A 16-bit code in the GL enum range, or any value.
uint32_t enum_at(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v & 0x80000000u ? v : 0x1900 + (v & 0x7fff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 32) return 0;
  using morvex::gles::PixelStore;
  const int32_t width = int_at(data), height = int_at(data + 4);
  const uint32_t format = enum_at(data + 8), type = enum_at(data + 12);
  PixelStore store;
  store.alignment = int_at(data + 16);
  store.row_length = int_at(data + 20);
  store.skip_rows = int_at(data + 24);
  store.skip_pixels = int_at(data + 28);
  const uint64_t got = morvex::gles::image_bytes(width, height, format, type, store);
  if (width <= 0 || height <= 0) {
    if (got != 0) abort();
    return 0;
  }
  // The exact count by another road than the library's saturating steps:
  // checked 64-bit arithmetic.  Every term is at least 0, so any overflow
  // means the exact count does not fit 64 bits and the answer saturates.
  bool over = false;
  auto mul = [&over](uint64_t a, uint64_t b) {
    uint64_t r;
    over |= __builtin_mul_overflow(a, b, &r);
    return r;
  };
  auto add = [&over](uint64_t a, uint64_t b) {
    uint64_t r;
    over |= __builtin_add_overflow(a, b, &r);
    return r;
  };
  const uint64_t pixel = morvex::gles::pixel_bytes(format, type);
  if (pixel == 0 || pixel > morvex::gles::kLargestPixel) abort();
  const uint64_t align = store.alignment > 0 ? uint64_t(store.alignment) : 1;
  const uint64_t row = store.row_length > 0 ? uint64_t(store.row_length) : uint64_t(width);
  const uint64_t stride = (row * pixel + align - 1) / align * align;  // below 2^37
  const uint64_t skip_rows = store.skip_rows > 0 ? uint64_t(store.skip_rows) : 0;
  const uint64_t skip_pixels = store.skip_pixels > 0 ? uint64_t(store.skip_pixels) : 0;
  const uint64_t exact = add(add(add(mul(skip_rows, stride), mul(skip_pixels, pixel)),
                                 mul(uint64_t(height - 1), stride)),
                             mul(uint64_t(width), pixel));
  const uint64_t want = over ? UINT64_MAX : exact;
  if (got != want) abort();
  return 0;
}
