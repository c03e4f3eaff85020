/*
 * Decodes the voice index into vector addresses; check_model has to accept the index first, since
 * fill_model_table tests no bounds itself.
 */
#include "model.h"

#include <cinttypes>
#include <cstdio>

namespace morvex {
namespace speak {

uint32_t index_offset(const void *idx, size_t i) {
  const unsigned char *b = static_cast<const unsigned char *>(idx) + 4 * i;
  // Built byte by byte, so neither the alignment of idx nor the host's byte order matters: bytes
  // 05 01 00 00 give 0x105, returned as 0x104.
  uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return v & ~uint32_t(1);
}

const char *check_model(size_t data_size, const void *idx, size_t idx_size,
                        size_t vector_bytes, size_t frames, char *msg, size_t msg_size) {
  size_t n = index_entries(idx_size);
  if (n < frames) {
    snprintf(msg, msg_size, "voice model index has %zu entries, the voice has %zu frames", n,
             frames);
    return msg;
  }
  // Covers surplus entries beyond `frames` too, because fill_model_table turns all n into
  // pointers.
  for (size_t i = 0; i < n; ++i) {
    // The 64-bit sum cannot wrap for offsets near 4 GiB; an end equal to data_size still fits.
    uint64_t end = uint64_t(index_offset(idx, i)) + vector_bytes;
    if (end > data_size) {
      snprintf(msg, msg_size,
               "voice model index entry %zu (offset %" PRIu32
               ") runs past the %zu bytes of model data",
               i + 1, index_offset(idx, i), data_size);
      return msg;
    }
  }
  return nullptr;
}

void fill_model_table(const void *data, const void *idx, size_t idx_size,
                      const uint16_t **table) {
  const unsigned char *base = static_cast<const unsigned char *>(data);
  size_t n = index_entries(idx_size);
  for (size_t i = 0; i < n; ++i)
    table[i] = reinterpret_cast<const uint16_t *>(base + index_offset(idx, i));
}

}  // namespace speak
}  // namespace morvex
