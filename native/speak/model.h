// The voice model files: "model_data.bin" holds the voice's model vectors
// (each `channels` unsigned 16-bit values in the machine's byte order) and
// "model_data.idx" one little-endian unsigned 32-bit byte offset into the
// data per frame, in frame order, with bit 0 ignored.
//
// Plain C++, no Lua and no flite: the checks can be tested and fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvex {
namespace speak {

// The number of whole offsets in an index of `idx_size` bytes.
inline size_t index_entries(size_t idx_size) { return idx_size / 4; }

// Offset `i` of the index, bit 0 cleared.
uint32_t index_offset(const void *idx, size_t i);

// Checks that the index has at least `frames` entries and that every
// entry's vector of `vector_bytes` bytes lies inside the `data_size` bytes
// of data.  Returns null when it does; otherwise writes a message naming
// the fault into msg (size msg_size) and returns msg.
const char *check_model(size_t data_size, const void *idx, size_t idx_size,
                        size_t vector_bytes, size_t frames, char *msg, size_t msg_size);

// Fills `table` (index_entries(idx_size) slots) with the address of each
// entry's vector inside `data`.  The model must have passed check_model.
void fill_model_table(const void *data, const void *idx, size_t idx_size,
                      const uint16_t **table);

}  // namespace speak
}  // namespace morvex
