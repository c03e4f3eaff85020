// Reads random bytes as a PNG from memory and from a file, and every byte of what a
// successful load gives.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_image.h"
#include "grd_file.h"

namespace {

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A header may ask for up to 2 GiB of pixels, which the reader allows;
  // such inputs only measure the fuzzer's memory limit.
  if (size >= 24 && uint64_t(be32(data + 16)) * be32(data + 20) > (uint64_t(1) << 24)) return 0;
  // The bytes live in a block of exactly their size, so a read past them
  // shows up under the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  grd *g = grd_create(GRD_FMT_NONE, 0, 0, 0);
  if (!g) return 0;
  grd_png_load_data(g, bytes.data(), bytes.size());
  if (!g->err) touch_image(g);
  grd_free(g);
  load_as_file(bytes.data(), bytes.size(), grd_png_load_file);
  return 0;
}
