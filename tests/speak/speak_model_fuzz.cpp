// The voice model checks on arbitrary files: the first byte picks the
// vector size (in 16-bit values) and the second the number of frames; the
// rest is split in half into index and data.  A model that passes must
// give a table whose every vector lies inside the data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t size) {
  if (size < 2) return 0;
  const size_t vector_bytes = 2 * size_t(in[0] % 16 + 1);
  const size_t frames = in[1] % 32;
  const uint8_t *rest = in + 2;
  const size_t rest_size = size - 2;
  const size_t idx_size = rest_size / 2;
  std::vector<uint8_t> idx(rest, rest + idx_size);
  std::vector<uint8_t> data(rest + idx_size, rest + rest_size);
  char msg[160];
  if (morvex::speak::check_model(data.size(), idx.data(), idx.size(), vector_bytes, frames, msg,
                                 sizeof msg))
    return 0;
  std::vector<const uint16_t *> table(morvex::speak::index_entries(idx.size()));
  morvex::speak::fill_model_table(data.data(), idx.data(), idx.size(), table.data());
  const uint8_t *begin = data.data(), *end = begin + data.size();
  for (const uint16_t *v : table) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(v);
    if (p < begin || p + vector_bytes > end) abort();
  }
  return 0;
}
