// The index bytes the GL binding keeps of a buffer, driven by any sequence
// of stores and updates and checked against a plain model that marks each
// byte: a range is known exactly when every byte of it was written since
// the store was made, and then holds what was written last.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "draw_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr uint32_t kMost = 64;
  morvex::gles::BufferBytes bytes;
  std::vector<int> model;  // per byte: its value, or -1 when not written
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint8_t op = data[i] % 4, a = data[i + 1] % kMost, b = data[i + 2] % kMost;
    const uint8_t *src = data + i;  // any bytes will do as contents
    if (op == 0) {
      const uint8_t with_data = data[i + 3] & 1;
      bytes.new_store(a, with_data && a <= size - i ? src : nullptr);
      model.assign(a, -1);
      if (with_data && a <= size - i)
        for (uint32_t k = 0; k < a; k++) model[k] = src[k];
    } else if (op == 1) {
      const bool fits = uint32_t(a) + b <= model.size();
      const bool have = b <= size - i;
      bytes.update(a, b, have ? src : nullptr);
      if (fits && b > 0) {
        if (have)
          for (uint32_t k = 0; k < b; k++) model[a + k] = src[k];
        else
          model.assign(model.size(), -1);
      }
    } else if (op == 2) {
      bytes.forget();
      model.assign(model.size(), -1);
    }
    // Every range of the store and a little past it.
    for (uint32_t off = 0; off <= model.size() + 2; off++) {
      for (uint32_t len = 1; off + len <= model.size() + 2; len++) {
        bool want = off + len <= model.size();
        for (uint32_t k = off; want && k < off + len; k++) want = model[k] >= 0;
        const uint8_t *got = bytes.known(off, len);
        if ((got != nullptr) != want) abort();
        for (uint32_t k = 0; got && k < len; k++)
          if (got[k] != model[off + k]) abort();
      }
    }
  }
  return 0;
}
