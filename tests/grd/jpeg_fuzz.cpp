// Reads random bytes as a JPEG from memory and from a file, and every byte of what a
// successful load gives.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_image.h"
#include "grd_file.h"

namespace {

// The largest frame any start-of-frame marker in the bytes declares, in
// pixels (a rough scan: bytes inside the entropy data may look like one).
uint64_t largest_frame(const uint8_t *p, size_t size) {
  uint64_t most = 0;
  for (size_t i = 0; i + 9 <= size; i++) {
    if (p[i] != 0xff || p[i + 1] < 0xc0 || p[i + 1] > 0xcf) continue;
    if (p[i + 1] == 0xc4 || p[i + 1] == 0xc8 || p[i + 1] == 0xcc) continue;
    uint64_t h = uint64_t(p[i + 5]) << 8 | p[i + 6], w = uint64_t(p[i + 7]) << 8 | p[i + 8];
    if (w * h > most) most = w * h;
  }
  return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A frame of up to 65500 x 65500 is valid and costs the decoder memory in
  // proportion; such inputs only measure the fuzzer's limits.
  if (largest_frame(data, size) > (uint64_t(1) << 22)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  grd *g = grd_create(GRD_FMT_NONE, 0, 0, 0);
  if (!g) return 0;
  grd_jpg_load_data(g, bytes.data(), bytes.size());
  if (!g->err) touch_image(g);
  grd_free(g);
  load_as_file(bytes.data(), bytes.size(), grd_jpg_load_file);
  return 0;
}
