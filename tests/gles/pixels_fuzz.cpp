// The byte count the GL binding checks client images against, for any
// sizes, formats, types and pixel-store settings a script can set: it must
// never wrap, and must equal the exact count (taken in 128 bits) or
// saturate when that does not fit 64 bits.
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
  using u128 = unsigned __int128;
  const u128 pixel = morvex::gles::pixel_bytes(format, type);
  if (pixel == 0 || pixel > morvex::gles::kLargestPixel) abort();
  const u128 align = store.alignment > 0 ? u128(store.alignment) : 1;
  const u128 row = store.row_length > 0 ? u128(store.row_length) : u128(width);
  const u128 stride = (row * pixel + align - 1) / align * align;
  const u128 skip_rows = store.skip_rows > 0 ? u128(store.skip_rows) : 0;
  const u128 skip_pixels = store.skip_pixels > 0 ? u128(store.skip_pixels) : 0;
  const u128 exact = skip_rows * stride + skip_pixels * pixel + u128(height - 1) * stride +
                     u128(width) * pixel;
  const uint64_t want = exact > UINT64_MAX ? UINT64_MAX : uint64_t(exact);
  if (got != want) abort();
  return 0;
}
