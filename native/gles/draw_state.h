// What the GL binding remembers of the vertex arrays and buffer objects it
// handed to GL, so that one check before each draw can refuse a draw that
// would make GL read outside script memory.  No Lua and no GL calls here:
// the binding feeds every change it makes and asks before it draws.
//
// GL itself reads buffer objects within their stores.  What it does not
// guard is client memory: an attribute that reads a string or raw buffer
// reads as far as the draw's largest vertex, and an attribute whose array
// buffer was deleted has its offset taken as an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace morvex {
namespace gles {

// Attribute indices the record covers: above any implementation's limit.
constexpr uint32_t kMostAttribs = 64;

// What a context's GL takes from VertexAttribPointer, asked once per context.
struct ContextFacts {
  uint32_t max_attribs = 0;  // MAX_VERTEX_ATTRIBS, at most kMostAttribs
  bool es3 = false;          // OpenGL ES 3.0 or later: the integer and packed types
  // The largest stride GL is known to take: MAX_VERTEX_ATTRIB_STRIDE from
  // OpenGL ES 3.1 on; before that GL sets no limit, and 2048, the least a
  // GL that limits strides allows, stands in for it.
  int32_t max_stride = 2048;
};

// Whether GL takes VertexAttribPointer with these arguments for certain
// (the normalized flag GL takes whatever it is): an index below the
// context's limit, 1 to 4 components, a type of the context's version (the
// packed types with 4 components only), a stride from 0 to the limit.  A
// call it is not certain of (an error GL records, or a type only an
// extension adds) is left to GL's own answer.
bool attrib_pointer_taken(const ContextFacts &facts, int32_t index, int32_t size, uint32_t type,
                          int32_t stride);

// How an attribute's pointer was given.
enum class Source : uint8_t {
  kNone,      // no array given, or a null pointer with no array buffer
  kBuffer,    // an offset into array buffer `buffer`
  kClient,    // the bytes of a string or full userdata, `length` of them
  kAddress,   // a light userdata: an address the caller answers for
  kUnbacked,  // a nonzero offset with no array buffer behind it: given with
              // none bound, or its buffer (`buffer`) was deleted since
};

struct AttribRecord {
  Source source = Source::kNone;
  bool enabled = false;
  bool string = false;  // kClient: a string (else a userdata), for messages
  uint32_t buffer = 0;
  uintptr_t pointer = 0;  // the address or offset GL was given
  size_t length = 0;
  // The array's layout as GL took it.
  int32_t size = 4;
  uint32_t type = 0x1406;  // FLOAT
  int32_t stride = 0;
};

// Bytes of one vertex's element of an array of `size` components of `type`.
uint64_t attrib_element_bytes(int32_t size, uint32_t type);

// Bytes from the array's start to the end of vertex `last`.
uint64_t attrib_bytes_read(const AttribRecord &a, uint64_t last);

// Bytes of one index of `type`; 0 for a type GL does not draw with.
uint32_t index_bytes(uint32_t type);

// The largest of `count` indices of `size` bytes at `indices`, the restart
// index (all ones) left out when `skip_restart`.  0 when every index is
// skipped or count is 0.
uint32_t largest_index(const void *indices, uint32_t count, uint32_t size, bool skip_restart);

// A copy of the bytes of one buffer object as far as the binding has seen
// them written.
class BufferBytes {
 public:
  // A new store of `size` bytes, from `data` (null: contents undefined).
  void new_store(uint32_t size, const void *data);
  // `size` bytes at `offset` from `data` (null: undefined); GL refuses a
  // range past the store, and so does this.
  void update(uint32_t offset, uint32_t size, const void *data);
  // Forgets every byte: the store changed in a way the binding cannot follow.
  void forget();
  // Whether the `size` bytes at `offset` are all known, with a pointer to them.
  const uint8_t *known(uint64_t offset, uint64_t size) const;
  uint32_t size() const { return size_; }

 private:
  void mark_written(uint32_t start, uint32_t end);

  uint32_t size_ = 0;
  std::vector<uint8_t> bytes_;
  // The written bytes as disjoint, non-touching ranges: start to end.
  std::map<uint32_t, uint32_t> written_;
};

// The record of one GL context's vertex attributes and of its buffer
// objects that hold indices, as the binding changed them.  Only stores
// made through the element array target are copied: that is where
// indices live, and vertex data (often large, often rewritten every frame)
// is left alone.
class DrawState {
 public:
  AttribRecord &attrib(uint32_t index) { return attribs_[index]; }
  const AttribRecord &attrib(uint32_t index) const { return attribs_[index]; }

  // A record replaced by VertexAttribPointer, or Enable/Disable.
  void set_attrib(uint32_t index, const AttribRecord &a);
  void set_enabled(uint32_t index, bool enabled);

  // Attributes a draw must check: enabled, and reading client memory, an
  // offset with no buffer behind it, or nothing at all.
  uint64_t risky() const { return risky_; }

  // The buffer bound to ARRAY_BUFFER, where VertexAttribPointer's arrays go.
  uint32_t array_buffer() const { return array_buffer_; }
  void set_array_buffer(uint32_t name) { array_buffer_ = name; }

  // Nothing is known of buffer `name` any more (a name GL just made, a store
  // made through another target).
  void forget_buffer(uint32_t name) { buffers_.erase(name); }
  // DeleteBuffer: GL detaches the buffer from every attribute that reads it,
  // and from the array buffer binding.
  void delete_buffer(uint32_t name);
  // The record of buffer `name`, made on first use (may throw bad_alloc).
  BufferBytes &buffer(uint32_t name) { return buffers_[name]; }
  // The record of buffer `name`, or null when there is none.
  BufferBytes *find_buffer(uint32_t name);
  const BufferBytes *find_buffer(uint32_t name) const;
  bool has_buffers() const { return !buffers_.empty(); }

 private:
  void refresh_risk(uint32_t index);

  AttribRecord attribs_[kMostAttribs];
  uint64_t risky_ = 0;
  uint32_t array_buffer_ = 0;
  std::unordered_map<uint32_t, BufferBytes> buffers_;
};

}  // namespace gles
}  // namespace morvex
