/*
 * Tracks a context's vertex attributes and the index bytes uploaded to its buffers, and works out
 * how far a draw reads. Uploads pass through new_store and update into a byte copy and a map of
 * written ranges. Before a draw, known returns those bytes, largest_index finds the highest vertex
 * in them and attrib_bytes_read turns that vertex into a length. Attribute changes end in
 * refresh_risk, which keeps the mask of attributes to check in step with the records.
 */
#include "draw_state.h"

#include <cstring>
#include <iterator>
#include <new>

namespace morvex {
namespace gles {

bool attrib_pointer_taken(const ContextFacts &facts, int32_t index, int32_t size, uint32_t type,
                          int32_t stride) {
  if (index < 0 || static_cast<uint32_t>(index) >= facts.max_attribs) return false;
  if (size < 1 || size > 4 || stride < 0 || stride > facts.max_stride) return false;
  switch (type) {
    case 0x1400:  // BYTE
    case 0x1401:  // UNSIGNED_BYTE
    case 0x1402:  // SHORT
    case 0x1403:  // UNSIGNED_SHORT
    case 0x1406:  // FLOAT
    case 0x140C:  // FIXED
      return true;
    case 0x1404:  // INT
    case 0x1405:  // UNSIGNED_INT
    case 0x140B:  // HALF_FLOAT
      return facts.es3;
    case 0x8D9F:  // INT_2_10_10_10_REV
    case 0x8368:  // UNSIGNED_INT_2_10_10_10_REV
      return facts.es3 && size == 4;
    default:
      return false;
  }
}

uint64_t attrib_element_bytes(int32_t size, uint32_t type) {
  // A size below 1 counts as four components, so the result is never 0.
  uint64_t n = size > 0 ? static_cast<uint64_t>(size) : 4;
  switch (type) {
    case 0x1400:  // BYTE
    case 0x1401:  // UNSIGNED_BYTE
      return n;
    case 0x1402:  // SHORT
    case 0x1403:  // UNSIGNED_SHORT
    case 0x140B:  // HALF_FLOAT
    case 0x8D61:  // HALF_FLOAT_OES
      return 2 * n;
    case 0x8D9F:  // INT_2_10_10_10_REV
    case 0x8368:  // UNSIGNED_INT_2_10_10_10_REV
      return 4;
    default:  // FLOAT, FIXED, INT, UNSIGNED_INT, and the widest for the rest
      return 4 * n;
  }
}

uint64_t attrib_bytes_read(const AttribRecord &a, uint64_t last) {
  const uint64_t element = attrib_element_bytes(a.size, a.type);
  // Stride 0 means tightly packed. The last vertex adds only its element, not a whole stride:
  // three floats at stride 32 with last 9 need 9 * 32 + 12 = 300 bytes.
  const uint64_t step = a.stride > 0 ? static_cast<uint64_t>(a.stride) : element;
  return last * step + element;  // last < 2^32, step < 2^31: no wrap
}

uint32_t index_bytes(uint32_t type) {
  switch (type) {
    case 0x1401: return 1;  // UNSIGNED_BYTE
    case 0x1403: return 2;  // UNSIGNED_SHORT
    case 0x1405: return 4;  // UNSIGNED_INT
    default: return 0;
  }
}

uint32_t largest_index(const void *indices, uint32_t count, uint32_t size, bool skip_restart) {
  const uint8_t *p = static_cast<const uint8_t *>(indices);
  const uint32_t restart = size == 1 ? 0xffu : size == 2 ? 0xffffu : 0xffffffffu;
  uint32_t most = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t v;
    if (size == 1) {
      v = p[i];
    } else if (size == 2) {
      uint16_t x;
      // Client indices may sit at any alignment, hence memcpy instead of a typed read.
      memcpy(&x, p + 2 * static_cast<size_t>(i), 2);
      v = x;
    } else {
      memcpy(&v, p + 4 * static_cast<size_t>(i), 4);
    }
    // Without skipping, the restart value counts as a real vertex: 3, 0xffff, 7 gives 7 when
    // skipped and 65535 otherwise.
    if (v == restart && skip_restart) continue;
    if (v > most) most = v;
  }
  return most;
}

// BufferBytes ---------------------------------------------------------------

void BufferBytes::new_store(uint32_t size, const void *data) {
  size_ = size;
  // Swapping with an empty vector frees the old memory, which clear() would keep. The copy is
  // allocated again only when update brings data.
  std::vector<uint8_t>().swap(bytes_);
  written_.clear();
  if (data && size > 0) update(0, size, data);
}

void BufferBytes::update(uint32_t offset, uint32_t size, const void *data) {
  // The sum is taken in 64 bits, since a 32-bit one could wrap and pass the test.
  if (static_cast<uint64_t>(offset) + size > size_ || size == 0) return;
  if (!data) {
    // GL leaves the bytes undefined (or untouched): no longer known.
    forget();
    return;
  }
  if (bytes_.size() != size_) {
    try {
      // The zeros filled in here are not in written_, so known never reports them as contents.
      bytes_.resize(size_);
    } catch (const std::bad_alloc &) {
      forget();
      return;
    }
  }
  memcpy(bytes_.data() + offset, data, size);
  mark_written(offset, offset + size);
}

void BufferBytes::forget() {
  std::vector<uint8_t>().swap(bytes_);
  written_.clear();
}

void BufferBytes::mark_written(uint32_t start, uint32_t end) {
  // Only the range before this position can hold or touch start. With 0-4 and 8-12 stored, marking
  // 4-8 joins both into 0-12.
  auto it = written_.upper_bound(start);
  if (it != written_.begin()) {
    auto before = std::prev(it);
    if (before->second >= start) {
      start = before->first;
      if (before->second > end) end = before->second;
      written_.erase(before);
    }
  }
  while (it != written_.end() && it->first <= end) {
    if (it->second > end) end = it->second;
    it = written_.erase(it);
  }
  written_[start] = end;
}

const uint8_t *BufferBytes::known(uint64_t offset, uint64_t size) const {
  if (bytes_.size() != size_ || offset + size > size_) return nullptr;
  auto it = written_.upper_bound(static_cast<uint32_t>(offset));
  if (it == written_.begin()) return nullptr;
  --it;
  // Touching ranges are merged on entry, so a fully written span lies within one range and a
  // single lookup settles it.
  if (it->second < offset + size) return nullptr;
  return bytes_.data() + offset;
}

// DrawState -----------------------------------------------------------------

void DrawState::refresh_risk(uint32_t index) {
  const AttribRecord &a = attribs_[index];
  const bool risky = a.enabled && (a.source == Source::kClient || a.source == Source::kUnbacked ||
                                   a.source == Source::kNone);
  // The index must be below kMostAttribs (64), which bounds both the shift and the array.
  const uint64_t bit = uint64_t{1} << index;
  risky_ = risky ? (risky_ | bit) : (risky_ & ~bit);
}

void DrawState::set_attrib(uint32_t index, const AttribRecord &a) {
  // The enabled flag is separate GL state, so the old one survives and the one in `a` is ignored.
  const bool enabled = attribs_[index].enabled;
  attribs_[index] = a;
  attribs_[index].enabled = enabled;
  refresh_risk(index);
}

void DrawState::set_enabled(uint32_t index, bool enabled) {
  attribs_[index].enabled = enabled;
  refresh_risk(index);
}

void DrawState::delete_buffer(uint32_t name) {
  if (name == 0) return;
  buffers_.erase(name);
  if (array_buffer_ == name) array_buffer_ = 0;
  // Disabled attributes are converted too, because enabling one later would expose its stale
  // offset.
  for (uint32_t i = 0; i < kMostAttribs; i++) {
    AttribRecord &a = attribs_[i];
    if (a.source != Source::kBuffer || a.buffer != name) continue;
    // GL resets the attribute's buffer to none and keeps the offset, which
    // it then reads as an address.
    a.source = a.pointer != 0 ? Source::kUnbacked : Source::kNone;
    refresh_risk(i);
  }
}

BufferBytes *DrawState::find_buffer(uint32_t name) {
  // The returned pointer survives later insertions into the map, but not the erasing of this
  // buffer.
  auto it = buffers_.find(name);
  return it == buffers_.end() ? nullptr : &it->second;
}

const BufferBytes *DrawState::find_buffer(uint32_t name) const {
  auto it = buffers_.find(name);
  return it == buffers_.end() ? nullptr : &it->second;
}

}  // namespace gles
}  // namespace morvex
