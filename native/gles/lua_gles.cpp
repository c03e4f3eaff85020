// gles.core: OpenGL ES 2.0 for scripts.
//
// A thin, stateless binding: each function converts its arguments, makes one
// GL call and pushes GL's answer.  GL names travel as plain numbers and GL
// errors stay in GL until a script asks GetError.  Every call must run on the
// thread whose context is current; nothing here checks that.
//
// Argument kinds:
//   integer  a number (or numeric string), fraction dropped, clamped to int32
//   float    a number, rounded to single precision
//   flag     the low 8 bits of the integer conversion
//   text     a string (or number), read up to its first zero byte
//   data     a number or numeric string is the pointer value itself (a byte
//            offset into the bound buffer, null when 0); a string or full
//            userdata is its bytes (and their length); a light userdata is
//            its address; anything else is the null pointer
//   destination  a raw buffer (a full userdata without a metatable) or a
//            light userdata that GL writes into
// Where GL will read or write a known number of bytes, a string or full
// userdata shorter than that is refused with an argument error; so is a
// draw that would read outside script memory through a vertex array (see
// check_draw).  The one state kept is the record that check needs, one per
// GL context: how each attribute's pointer was given, the array buffer
// bound, the index bytes uploaded into element buffers, and a reference to
// each string or userdata GL reads vertices from, since GL reads it at
// every draw.
#include <GLES3/gl32.h>

#include <cfloat>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <new>

#include "bytes.h"
#include "context_records.h"
#include "draw_state.h"
#include "gl_arrays.h"
#include "float32.h"
#include "held_draw.h"
#include "int32.h"
#include "lazy_lib.h"
#include "pixels.h"
#include "pnames.h"

namespace {

using morvex::to_float;
using morvex::to_int32;
using morvex::gles::AttribRecord;
using morvex::gles::BufferBytes;
using morvex::gles::ContextRecord;
using morvex::gles::DrawState;
using morvex::gles::PixelStore;
using morvex::gles::Source;
using morvex::gles::attrib_bytes_read;
using morvex::gles::attrib_pointer_taken;
using morvex::gles::index_bytes;
using morvex::gles::kMostAttribs;
using morvex::gles::largest_index;

// Room for the values of one numeric query.
constexpr int kRoom = 16;
// Room for the name of an active attribute or uniform, zero byte included.
constexpr int kNameRoom = 256;
// Log or source size used when GL reports a length of 0.
constexpr GLint kDefaultLogSize = 16384;
// The length of a data argument that carries none.
constexpr size_t kUnknownLength = 2147483647;

// Arguments ----------------------------------------------------------------

inline GLint int_arg(lua_State *L, int i) { return to_int32(luaL_checknumber(L, i)); }

inline GLfloat float_arg(lua_State *L, int i) { return to_float(luaL_checknumber(L, i)); }

inline GLboolean flag_arg(lua_State *L, int i) {
  return static_cast<GLboolean>(int_arg(L, i) & 0xff);
}

inline const char *text_arg(lua_State *L, int i) { return luaL_checkstring(L, i); }

// N integer arguments from position `first` on, converted in order so that
// the first bad one is the one named in the error.
template <int N>
struct Ints {
  GLint v[N];
  explicit Ints(lua_State *L, int first = 1) {
    for (int i = 0; i < N; i++) v[i] = int_arg(L, first + i);
  }
  GLint operator[](int i) const { return v[i]; }
};

template <int N>
struct Floats {
  GLfloat v[N];
  explicit Floats(lua_State *L, int first = 1) {
    for (int i = 0; i < N; i++) v[i] = float_arg(L, first + i);
  }
  GLfloat operator[](int i) const { return v[i]; }
};

struct Data {
  const void *ptr = nullptr;
  size_t len = kUnknownLength;
  bool sized = false;  // a string or full userdata: len is its real length
  bool number = false;  // a number: an offset into a bound buffer (null when 0)
};

Data data_arg(lua_State *L, int i) {
  Data d;
  int type = lua_type(L, i);
  if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, i))) {
    uintptr_t value = morvex::to_uint32(lua_tonumber(L, i));
    d.ptr = reinterpret_cast<const void *>(value);
    d.number = true;
    return d;
  }
  morvex::Bytes bytes;
  if (morvex::to_bytes(L, i, &bytes)) {
    d.ptr = bytes.data;
    d.len = bytes.size;
    d.sized = true;
  } else if (type == LUA_TLIGHTUSERDATA) {
    d.ptr = lua_touserdata(L, i);
  }
  return d;
}

// The data's length as GL's size type.
inline GLsizei data_length(const Data &d) {
  return d.len > kUnknownLength ? static_cast<GLsizei>(kUnknownLength)
                                : static_cast<GLsizei>(d.len);
}

// Refuses a string or full userdata that holds fewer than `need` bytes.
void need_bytes(lua_State *L, int i, const Data &d, uint64_t need) {
  if (!d.sized || need <= d.len) return;
  char msg[128];
  snprintf(msg, sizeof msg, "%s of %zu bytes, GL reads %" PRIu64,
           lua_type(L, i) == LUA_TSTRING ? "string" : "userdata", d.len, need);
  luaL_argerror(L, i, msg);
}

// Whether the current context is OpenGL ES 3 or later, where more pixel-store
// settings shape client images.
bool es3_context() {
  const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  return version && strncmp(version, "OpenGL ES ", 10) == 0 && version[10] >= '3' &&
         version[10] <= '9';
}

PixelStore pixel_store(bool pack) {
  PixelStore s;
  glGetIntegerv(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, &s.alignment);
  if (es3_context()) {
    glGetIntegerv(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, &s.row_length);
    glGetIntegerv(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS, &s.skip_rows);
    glGetIntegerv(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS, &s.skip_pixels);
  }
  return s;
}

// Image data for an upload: refuses a string or full userdata shorter than
// the image GL unpacks from it.
// A nonzero number makes GL read from that address.  Buffer uploads never
// take an offset, so for them such a number is refused outright.
void refuse_address(lua_State *L, int i, const Data &d) {
  if (d.number && d.ptr != nullptr)
    luaL_argerror(L, i, "a number is no data (GL would read at that address): give a string or userdata");
}

// Texture uploads take a number as an offset into the bound pixel unpack
// buffer, which OpenGL ES 3 contexts have; with none bound it is refused.
void refuse_unbacked_pixels(lua_State *L, int i, const Data &d) {
  if (!d.number || d.ptr == nullptr) return;
  const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  GLint unpack = 0;
  if (version && strncmp(version, "OpenGL ES ", 10) == 0 && version[10] >= '3')
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
  if (unpack == 0) luaL_argerror(L, i, "an offset of pixels with no pixel unpack buffer bound");
}

Data image_arg(lua_State *L, int i, GLint width, GLint height, GLint format, GLint type) {
  Data d = data_arg(L, i);
  refuse_unbacked_pixels(L, i, d);
  if (d.sized) need_bytes(L, i, d, morvex::gles::image_bytes(width, height, format, type,
                                                              pixel_store(false)));
  return d;
}

// A destination that GL writes `width` x `height` pixels into.
void *pixels_destination(lua_State *L, int i, GLint width, GLint height, GLint format,
                         GLint type) {
  switch (lua_type(L, i)) {
    case LUA_TLIGHTUSERDATA:
      return lua_touserdata(L, i);
    case LUA_TUSERDATA: {
      // Only a raw buffer's bytes are GL's to write: the payload of a
      // userdata with a metatable (an open file, a zip handle) belongs to
      // its module, and overwriting it breaks that module's object.
      if (!morvex::is_raw_buffer(L, i))
        luaL_argerror(L, i, "raw buffer expected, got userdata with a metatable");
      size_t room = lua_objlen(L, i);
      uint64_t need = morvex::gles::image_bytes(width, height, format, type, pixel_store(true));
      if (need > room) {
        char msg[128];
        snprintf(msg, sizeof msg, "userdata of %zu bytes, GL writes %" PRIu64, room, need);
        luaL_argerror(L, i, msg);
      }
      return lua_touserdata(L, i);
    }
    default:
      luaL_typerror(L, i, "userdata");
      return nullptr;
  }
}

// Results -------------------------------------------------------------------

inline void push_int(lua_State *L, GLint v) { lua_pushnumber(L, v); }

inline void push_flag(lua_State *L, GLboolean v) { lua_pushboolean(L, v == GL_TRUE); }

// GL's text, nil when GL gives none.
void push_gl_string(lua_State *L, const GLubyte *s) {
  if (s)
    lua_pushstring(L, reinterpret_cast<const char *>(s));
  else
    lua_pushnil(L);
}

// Raises "malloc failed (N)" as the error value itself.
[[noreturn]] void malloc_failed(lua_State *L, size_t bytes) {
  lua_pushfstring(L, "malloc failed (%d)", static_cast<int>(bytes));
  lua_error(L);
  abort();  // lua_error does not return
}

using LogReader = void(GL_APIENTRY *)(GLuint, GLsizei, GLsizei *, GLchar *);

// Pushes the text GL writes into a block of `size` bytes.
void push_gl_text(lua_State *L, GLuint object, GLint size, LogReader read) {
  char *block = static_cast<char *>(calloc(static_cast<size_t>(size), 1));
  if (!block) malloc_failed(L, static_cast<size_t>(size));
  read(object, size, nullptr, block);
  lua_pushlstring(L, block, strnlen(block, static_cast<size_t>(size)));
  free(block);
}

// Texts of a shader (info log or source): a length of 0 asks for the default.
int push_shader_text(lua_State *L, GLenum length_pname, LogReader read) {
  GLuint shader = int_arg(L, 1);
  GLint size = 0;
  glGetShaderiv(shader, length_pname, &size);
  if (size <= 0) size = kDefaultLogSize;
  push_gl_text(L, shader, size, read);
  return 1;
}

// A query of two integer arguments; the first value GL writes comes back.
// GL writes as many values as the pname has (four for a border colour,
// three for a work group size), so it gets the full room.
using IntQuery = void(GL_APIENTRY *)(GLenum, GLenum, GLint *);

template <IntQuery query>
int get_int(lua_State *L) {
  Ints<2> a(L);
  GLint room[kRoom] = {0};
  query(a[0], a[1], room);
  push_int(L, room[0]);
  return 1;
}

// The draw record ------------------------------------------------------------

// GL reads a client array at every draw, long after VertexAttribPointer
// returns, and takes an attribute's offset as an address once its array
// buffer is gone.  So the binding keeps, for each GL context, a record of
// how each attribute's pointer was given, of the array buffer bound and of
// the index bytes it uploaded (context_records.h), and one check before
// every draw refuses what would read outside script memory.  Native code
// that sets arrays itself reports to the record (gl_arrays.h).
//
// The strings and userdata client arrays point into are held by the state
// that gave them, in a table in its registry: record serial -> a list of
// kMostAttribs slots (false where nothing is held), and at [0] the count of
// dropped records it was last swept at.  The slots exist before any value
// goes in, so holding one never allocates once GL has taken the pointer.
char references_key;

// The current context's record; null when no context is current.
ContextRecord *record(lua_State *L) {
  try {
    return morvex::gles::current_record();
  } catch (const std::bad_alloc &) {
    luaL_error(L, "not enough memory");
    return nullptr;
  }
}

// Drops the lists of records that are gone from the references table at `t`.
void sweep_references(lua_State *L, int t) {
  const uint64_t now = morvex::gles::records_dropped();
  lua_rawgeti(L, t, 0);
  const bool current = lua_tonumber(L, -1) == static_cast<lua_Number>(now);
  lua_pop(L, 1);
  if (current) return;
  lua_pushnil(L);
  while (lua_next(L, t)) {
    lua_pop(L, 1);
    const lua_Number serial = lua_tonumber(L, -1);
    if (serial > 0 && !morvex::gles::record_live(static_cast<uint64_t>(serial))) {
      lua_pushvalue(L, -1);
      lua_pushnil(L);
      lua_rawset(L, t);  // clearing a field during the walk is allowed
    }
  }
  lua_pushnumber(L, static_cast<lua_Number>(now));
  lua_rawseti(L, t, 0);
}

// Pushes the list of references of record `r` in this state, made on
// first use.
void push_references(lua_State *L, const ContextRecord &r) {
  lua_pushlightuserdata(L, &references_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 1, 1);
    lua_pushnumber(L, static_cast<lua_Number>(morvex::gles::records_dropped()));
    lua_rawseti(L, -2, 0);
    lua_pushlightuserdata(L, &references_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  const int t = lua_gettop(L);
  sweep_references(L, t);
  lua_pushnumber(L, static_cast<lua_Number>(r.serial));
  lua_rawget(L, t);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, kMostAttribs, 0);
    for (int i = 1; i <= static_cast<int>(kMostAttribs); i++) {
      lua_pushboolean(L, 0);
      lua_rawseti(L, -2, i);
    }
    lua_pushnumber(L, static_cast<lua_Number>(r.serial));
    lua_pushvalue(L, -2);
    lua_rawset(L, t);
  }
  lua_remove(L, t);
}

// Into the list of record `r` at the top of the stack: what attribute
// `index` holds, the value at `arg` or (arg 0) nothing.  Pops the list.
void hold_reference(lua_State *L, ContextRecord &r, GLuint index, int arg) {
  const uint64_t bit = uint64_t{1} << index;
  if (arg) {
    lua_pushvalue(L, arg);
    r.held |= bit;
  } else {
    lua_pushboolean(L, 0);
    r.held &= ~bit;
  }
  lua_rawseti(L, -2, static_cast<int>(index) + 1);
  lua_pop(L, 1);
}

// The buffer bound to a target that BufferData and BufferSubData take, or 0
// (none, or a target GL does not take).
GLuint bound_buffer(GLenum target) {
  GLenum binding;
  switch (target) {
    case GL_ARRAY_BUFFER: binding = GL_ARRAY_BUFFER_BINDING; break;
    case GL_ELEMENT_ARRAY_BUFFER: binding = GL_ELEMENT_ARRAY_BUFFER_BINDING; break;
    case GL_COPY_READ_BUFFER: binding = GL_COPY_READ_BUFFER_BINDING; break;
    case GL_COPY_WRITE_BUFFER: binding = GL_COPY_WRITE_BUFFER_BINDING; break;
    case GL_PIXEL_PACK_BUFFER: binding = GL_PIXEL_PACK_BUFFER_BINDING; break;
    case GL_PIXEL_UNPACK_BUFFER: binding = GL_PIXEL_UNPACK_BUFFER_BINDING; break;
    case GL_TRANSFORM_FEEDBACK_BUFFER: binding = GL_TRANSFORM_FEEDBACK_BUFFER_BINDING; break;
    case GL_UNIFORM_BUFFER: binding = GL_UNIFORM_BUFFER_BINDING; break;
    case GL_ATOMIC_COUNTER_BUFFER: binding = GL_ATOMIC_COUNTER_BUFFER_BINDING; break;
    case GL_DISPATCH_INDIRECT_BUFFER: binding = GL_DISPATCH_INDIRECT_BUFFER_BINDING; break;
    case GL_DRAW_INDIRECT_BUFFER: binding = GL_DRAW_INDIRECT_BUFFER_BINDING; break;
    case GL_SHADER_STORAGE_BUFFER: binding = GL_SHADER_STORAGE_BUFFER_BINDING; break;
    case GL_TEXTURE_BUFFER: binding = GL_TEXTURE_BUFFER_BINDING; break;
    default: return 0;
  }
  // On a context without the target GL refuses the upload with the same
  // INVALID_ENUM that this query adds.
  GLint name = 0;
  glGetIntegerv(binding, &name);
  return static_cast<GLuint>(name);
}

// After BufferData: the new store of the buffer bound to `target`.  Its
// bytes are copied when they went in through the element array target and
// GL took the call (the store has the size and usage asked for); a store
// made through any other target is no longer known.
void note_buffer_data(lua_State *L, GLenum target, GLint size, const Data &d, GLenum usage) {
  ContextRecord *r = record(L);
  if (!r) return;
  DrawState &s = r->draw;
  const bool indices = target == GL_ELEMENT_ARRAY_BUFFER;
  if (!indices && !s.has_buffers()) return;  // nothing kept that this could change
  const GLuint buffer = bound_buffer(target);
  if (buffer == 0 || size < 0) return;  // GL refused it
  if (!indices) {
    s.forget_buffer(buffer);
    return;
  }
  GLint got_size = -1, got_usage = 0;
  glGetBufferParameteriv(target, GL_BUFFER_SIZE, &got_size);
  glGetBufferParameteriv(target, GL_BUFFER_USAGE, &got_usage);
  if (got_size != size || static_cast<GLenum>(got_usage) != usage) {
    s.forget_buffer(buffer);
    return;
  }
  try {
    s.buffer(buffer).new_store(static_cast<uint32_t>(size), d.number ? nullptr : d.ptr);
  } catch (const std::bad_alloc &) {
    s.forget_buffer(buffer);
  }
}

void note_buffer_sub_data(lua_State *L, GLenum target, GLint offset, GLint size, const Data &d) {
  ContextRecord *r = record(L);
  if (!r) return;
  DrawState &s = r->draw;
  if (!s.has_buffers() || offset < 0 || size < 0) return;  // nothing kept, or GL refused it
  const GLuint buffer = bound_buffer(target);
  if (BufferBytes *b = buffer != 0 ? s.find_buffer(buffer) : nullptr)
    b->update(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), d.number ? nullptr : d.ptr);
}

// The record of an array GL took from the data at `arg`, reading from
// array buffer `buffer` (0: none bound).
AttribRecord attrib_record(lua_State *L, GLuint buffer, GLint size, GLenum type, GLint stride,
                           const Data &d, int arg) {
  AttribRecord a;
  a.pointer = reinterpret_cast<uintptr_t>(d.ptr);
  a.size = size;
  a.type = type;
  a.stride = stride;
  if (buffer != 0) {
    a.source = Source::kBuffer;
    a.buffer = buffer;
  } else if (d.sized) {
    a.source = Source::kClient;
    a.length = d.len;
    a.string = lua_type(L, arg) == LUA_TSTRING;
  } else if (d.ptr == nullptr) {
    a.source = Source::kNone;
  } else {
    a.source = d.number ? Source::kUnbacked : Source::kAddress;
  }
  return a;
}

// After a VertexAttribPointer the binding was not certain GL takes: GL's
// own answers tell whether it did.  A call GL refused leaves the attribute,
// and so its record and the value it holds, as they were.  Expects the
// record's list of references at the top of the stack, and pops it.
void note_attrib_pointer_asked(lua_State *L, ContextRecord &r, GLuint index, GLint size,
                               GLenum type, GLint stride, const Data &d, int arg) {
  void *pointer = nullptr;
  glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  GLint buffer = 0;
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
  bool taken = pointer == d.ptr;
  if (taken && buffer == 0 && d.sized) {
    GLint got_size = 0, got_type = 0, got_stride = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &got_size);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &got_type);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &got_stride);
    taken = got_size == size && static_cast<GLenum>(got_type) == type && got_stride == stride;
  }
  if (!taken) {
    lua_pop(L, 1);
    return;
  }
  const AttribRecord a = attrib_record(L, static_cast<GLuint>(buffer), size, type, stride, d, arg);
  r.draw.set_attrib(index, a);
  hold_reference(L, r, index, a.source == Source::kClient ? arg : 0);
}

// What native code outside the binding reports (gl_arrays.h).  A record
// that cannot be made for want of memory misses the report; the binding
// makes it at its next call from what GL reports then.
ContextRecord *reported_record() {
  try {
    return morvex::gles::current_record();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void reported_attrib(uint32_t index, bool enabled, uint32_t buffer, const void *pointer) {
  ContextRecord *r = reported_record();
  if (!r || index >= r->facts.max_attribs) return;  // GL refused such an index too
  AttribRecord a;
  a.pointer = reinterpret_cast<uintptr_t>(pointer);
  a.buffer = buffer;
  a.source = buffer ? Source::kBuffer : pointer ? Source::kAddress : Source::kNone;
  r->draw.set_attrib(index, a);
  r->draw.set_enabled(index, enabled);
}

void reported_array_buffer(uint32_t buffer) {
  if (ContextRecord *r = reported_record()) r->draw.set_array_buffer(buffer);
}

void release_references(lua_State *L) {
  lua_pushlightuserdata(L, &references_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) sweep_references(L, lua_gettop(L));
  lua_pop(L, 1);
}

const morvex::gl_arrays::Listener listener = {
    reported_attrib, reported_array_buffer, morvex::gles::forget_context, release_references};

// Functions ------------------------------------------------------------------

// The query that counts the values of a list-valued pname, or 0.
GLenum list_count_pname(GLenum pname) {
  switch (pname) {
    case GL_COMPRESSED_TEXTURE_FORMATS: return GL_NUM_COMPRESSED_TEXTURE_FORMATS;
    case GL_SHADER_BINARY_FORMATS: return GL_NUM_SHADER_BINARY_FORMATS;
    case GL_PROGRAM_BINARY_FORMATS: return GL_NUM_PROGRAM_BINARY_FORMATS;
    default: return 0;
  }
}

int l_Get(lua_State *L) {
  GLint pname = int_arg(L, 1);
  if (pname >= GL_VENDOR && pname <= GL_EXTENSIONS) {
    push_gl_string(L, glGetString(pname));
    return 1;
  }
  // A pname the binding does not know goes to GL as 0, which no GL knows
  // either: GL records INVALID_ENUM as for any pname it rejects, and the
  // answer reads 0.  Some drivers do not survive every pname they list.
  if (!morvex::gles::known_get_pname(static_cast<uint32_t>(pname))) pname = 0;
  GLint room[kRoom] = {0};
  GLint count = 0;
  if (GLenum count_pname = list_count_pname(pname)) glGetIntegerv(count_pname, &count);
  if (count > kRoom) {
    // A list longer than the fixed room: GL writes every value of it.
    size_t bytes = static_cast<size_t>(count) * sizeof(GLint);
    GLint *list = static_cast<GLint *>(calloc(static_cast<size_t>(count), sizeof(GLint)));
    if (!list) malloc_failed(L, bytes);
    glGetIntegerv(pname, list);
    room[0] = list[0];
    free(list);
  } else {
    glGetIntegerv(pname, room);
  }
  push_int(L, room[0]);
  return 1;
}

int l_GetError(lua_State *L) {
  lua_pushnumber(L, static_cast<GLenum>(glGetError()));
  return 1;
}

int l_Enable(lua_State *L) { glEnable(int_arg(L, 1)); return 0; }
int l_Disable(lua_State *L) { glDisable(int_arg(L, 1)); return 0; }

int l_ClearColor(lua_State *L) {
  Floats<4> c(L);
  glClearColor(c[0], c[1], c[2], c[3]);
  return 0;
}

int l_ClearDepth(lua_State *L) { glClearDepthf(float_arg(L, 1)); return 0; }
int l_Clear(lua_State *L) { glClear(int_arg(L, 1)); return 0; }
int l_Finish(lua_State *L) { glFinish(); return 0; }
int l_Flush(lua_State *L) { glFlush(); return 0; }

// Gen*/Delete* of one name.
using GenNames = void(GL_APIENTRY *)(GLsizei, GLuint *);
using DeleteNames = void(GL_APIENTRY *)(GLsizei, const GLuint *);

int gen_one(lua_State *L, GenNames gen) {
  GLuint name = 0;
  gen(1, &name);
  push_int(L, static_cast<GLint>(name));
  return 1;
}

int delete_one(lua_State *L, DeleteNames del) {
  GLuint name = int_arg(L, 1);
  del(1, &name);
  return 0;
}

int l_GenTexture(lua_State *L) { return gen_one(L, glGenTextures); }
int l_GenBuffer(lua_State *L) {
  GLuint name = 0;
  glGenBuffers(1, &name);
  if (ContextRecord *r = record(L)) r->draw.forget_buffer(name);
  push_int(L, static_cast<GLint>(name));
  return 1;
}
int l_GenFramebuffers(lua_State *L) { return gen_one(L, glGenFramebuffers); }
int l_GenRenderbuffers(lua_State *L) { return gen_one(L, glGenRenderbuffers); }
int l_DeleteTexture(lua_State *L) { return delete_one(L, glDeleteTextures); }
// Which attributes read the buffer is GL's answer too, asked before it
// goes: code that calls GL through the ffi points attributes into buffers
// without a word to the record, and GL turns their offsets into addresses
// all the same.
int l_DeleteBuffer(lua_State *L) {
  GLuint name = int_arg(L, 1);
  ContextRecord *r = record(L);
  if (r && name != 0) {
    DrawState &s = r->draw;
    for (GLuint i = 0; i < r->facts.max_attribs; i++) {
      GLint buffer = 0;
      glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
      AttribRecord a = s.attrib(i);
      if (static_cast<GLuint>(buffer) == name) {
        void *pointer = nullptr;
        GLint enabled = 0;
        glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        a.source = Source::kBuffer;
        a.buffer = name;
        a.pointer = reinterpret_cast<uintptr_t>(pointer);
        s.set_attrib(i, a);
        s.set_enabled(i, enabled != 0);
      } else if (a.source == Source::kBuffer && a.buffer == name) {
        // Pointed elsewhere since, not by the binding: an address its giver
        // answers for, as for an array found when the record was made.
        a.source = Source::kAddress;
        s.set_attrib(i, a);
      }
    }
  }
  glDeleteBuffers(1, &name);
  if (r) r->draw.delete_buffer(name);
  return 0;
}
int l_DeleteFramebuffer(lua_State *L) { return delete_one(L, glDeleteFramebuffers); }
int l_DeleteRenderbuffer(lua_State *L) { return delete_one(L, glDeleteRenderbuffers); }

int l_BindTexture(lua_State *L) {
  Ints<2> a(L);
  glBindTexture(a[0], a[1]);
  return 0;
}

int l_TexImage2D(lua_State *L) {
  Ints<8> a(L);  // target, level, internalformat, width, height, border, format, type
  Data d = image_arg(L, 9, a[3], a[4], a[6], a[7]);
  glTexImage2D(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], d.ptr);
  return 0;
}

int l_TexSubImage2D(lua_State *L) {
  Ints<8> a(L);  // target, level, xoffset, yoffset, width, height, format, type
  Data d = image_arg(L, 9, a[4], a[5], a[6], a[7]);
  glTexSubImage2D(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], d.ptr);
  return 0;
}

int l_TexParameter(lua_State *L) {
  Ints<3> a(L);
  glTexParameteri(a[0], a[1], a[2]);
  return 0;
}

int l_BlendFunc(lua_State *L) {
  Ints<2> a(L);
  glBlendFunc(a[0], a[1]);
  return 0;
}

int l_Viewport(lua_State *L) {
  Ints<4> a(L);
  glViewport(a[0], a[1], a[2], a[3]);
  return 0;
}

// GL takes any name for a target it has (a name not made yet makes a
// buffer), so the array buffer binding is known without asking.
int l_BindBuffer(lua_State *L) {
  Ints<2> a(L);
  glBindBuffer(a[0], a[1]);
  if (a[0] == GL_ARRAY_BUFFER)
    if (ContextRecord *r = record(L)) r->draw.set_array_buffer(static_cast<GLuint>(a[1]));
  return 0;
}

int l_BufferData(lua_State *L) {
  GLint target = int_arg(L, 1), size = int_arg(L, 2), usage = int_arg(L, 4);
  Data d = data_arg(L, 3);
  refuse_address(L, 3, d);
  if (size > 0) need_bytes(L, 3, d, static_cast<uint64_t>(size));
  glBufferData(target, size, d.ptr, usage);
  note_buffer_data(L, target, size, d, usage);
  return 0;
}

int l_BufferSubData(lua_State *L) {
  Ints<3> a(L);  // target, offset, size
  Data d = data_arg(L, 4);
  refuse_address(L, 4, d);
  if (a[2] > 0) need_bytes(L, 4, d, static_cast<uint64_t>(a[2]));
  glBufferSubData(a[0], a[1], a[2], d.ptr);
  note_buffer_sub_data(L, a[0], a[1], a[2], d);
  return 0;
}

int l_DepthMask(lua_State *L) { glDepthMask(flag_arg(L, 1)); return 0; }

int l_DepthRange(lua_State *L) {
  Floats<2> a(L);
  glDepthRangef(a[0], a[1]);
  return 0;
}

int l_DepthFunc(lua_State *L) { glDepthFunc(int_arg(L, 1)); return 0; }

int l_CreateShader(lua_State *L) {
  push_int(L, static_cast<GLint>(glCreateShader(int_arg(L, 1))));
  return 1;
}

int l_DeleteShader(lua_State *L) { glDeleteShader(int_arg(L, 1)); return 0; }

int l_ShaderSource(lua_State *L) {
  GLuint shader = int_arg(L, 1);
  const char *source = text_arg(L, 2);
  glShaderSource(shader, 1, &source, nullptr);
  return 0;
}

int l_CompileShader(lua_State *L) { glCompileShader(int_arg(L, 1)); return 0; }

int l_GetShader(lua_State *L) { return get_int<glGetShaderiv>(L); }

int l_GetShaderInfoLog(lua_State *L) {
  return push_shader_text(L, GL_INFO_LOG_LENGTH, glGetShaderInfoLog);
}

int l_AttachShader(lua_State *L) {
  Ints<2> a(L);
  glAttachShader(a[0], a[1]);
  return 0;
}

int l_CreateProgram(lua_State *L) {
  push_int(L, static_cast<GLint>(glCreateProgram()));
  return 1;
}

int l_DeleteProgram(lua_State *L) { glDeleteProgram(int_arg(L, 1)); return 0; }
int l_LinkProgram(lua_State *L) { glLinkProgram(int_arg(L, 1)); return 0; }

int l_GetProgram(lua_State *L) { return get_int<glGetProgramiv>(L); }

int l_UseProgram(lua_State *L) { glUseProgram(int_arg(L, 1)); return 0; }
int l_ValidateProgram(lua_State *L) { glValidateProgram(int_arg(L, 1)); return 0; }

// No result when the log is empty.
int l_GetProgramInfoLog(lua_State *L) {
  GLuint program = int_arg(L, 1);
  GLint size = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
  if (size <= 0) return 0;
  push_gl_text(L, program, size, glGetProgramInfoLog);
  return 1;
}

int l_GetAttribLocation(lua_State *L) {
  GLuint program = int_arg(L, 1);
  push_int(L, glGetAttribLocation(program, text_arg(L, 2)));
  return 1;
}

int l_GetUniformLocation(lua_State *L) {
  GLuint program = int_arg(L, 1);
  push_int(L, glGetUniformLocation(program, text_arg(L, 2)));
  return 1;
}

// GL refuses an index at or past its limit, and so does the record.
int enable_attrib(lua_State *L, bool enabled) {
  GLint index = int_arg(L, 1);
  if (enabled)
    glEnableVertexAttribArray(index);
  else
    glDisableVertexAttribArray(index);
  ContextRecord *r = record(L);
  if (r && index >= 0 && static_cast<GLuint>(index) < r->facts.max_attribs)
    r->draw.set_enabled(static_cast<GLuint>(index), enabled);
  return 0;
}

int l_EnableVertexAttribArray(lua_State *L) { return enable_attrib(L, true); }
int l_DisableVertexAttribArray(lua_State *L) { return enable_attrib(L, false); }

// Arguments GL takes for certain (attrib_pointer_taken) go into the record
// as given, with the array buffer it knows is bound; any other call GL
// answers for itself.  What the array reads is held before GL is called,
// so nothing can fail between GL taking the pointer and the record.
int l_VertexAttribPointer(lua_State *L) {
  GLint index = int_arg(L, 1), size = int_arg(L, 2), type = int_arg(L, 3);
  GLboolean normalized = flag_arg(L, 4);
  GLint stride = int_arg(L, 5);
  Data d = data_arg(L, 6);
  ContextRecord *r = record(L);
  if (!r) {
    glVertexAttribPointer(index, size, type, normalized, stride, d.ptr);  // no context: nothing
    return 0;
  }
  const GLenum gl_type = static_cast<GLenum>(type);
  if (!attrib_pointer_taken(r->facts, index, size, gl_type, stride)) {
    // GL refuses an index at or past its limit and changes nothing.
    const bool recorded = index >= 0 && static_cast<GLuint>(index) < r->facts.max_attribs;
    if (recorded) push_references(L, *r);
    glVertexAttribPointer(index, size, type, normalized, stride, d.ptr);
    if (recorded)
      note_attrib_pointer_asked(L, *r, static_cast<GLuint>(index), size, gl_type, stride, d, 6);
    return 0;
  }
  const AttribRecord a = attrib_record(L, r->draw.array_buffer(), size, gl_type, stride, d, 6);
  // Only a client array holds a value, so an array in a buffer (the usual
  // case) where nothing was held has no reference to change.
  const bool held = a.source == Source::kClient || (r->held >> index & 1);
  if (held) push_references(L, *r);
  glVertexAttribPointer(index, size, type, normalized, stride, d.ptr);
  r->draw.set_attrib(static_cast<GLuint>(index), a);
  if (held) hold_reference(L, *r, static_cast<GLuint>(index), a.source == Source::kClient ? 6 : 0);
  return 0;
}


// Draws ---------------------------------------------------------------------

// Locations a vertex shader input of this type takes (matrices one per column).
GLint attrib_columns(GLenum type) {
  switch (type) {
    case GL_FLOAT_MAT2: case GL_FLOAT_MAT2x3: case GL_FLOAT_MAT2x4: return 2;
    case GL_FLOAT_MAT3: case GL_FLOAT_MAT3x2: case GL_FLOAT_MAT3x4: return 3;
    case GL_FLOAT_MAT4: case GL_FLOAT_MAT4x2: case GL_FLOAT_MAT4x3: return 4;
    default: return 1;
  }
}

// Whether the current program reads attribute `index`: GL leaves an enabled
// array that the program has no input for alone.
bool program_reads(GLuint index) {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  if (program == 0) return false;
  GLint count = 0, longest = 0;
  glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
  glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
  if (longest < 1) longest = 1;
  char *name = static_cast<char *>(calloc(static_cast<size_t>(longest), 1));
  if (!name) return true;  // cannot tell: take it as read
  bool reads = false;
  for (GLint i = 0; i < count && !reads; i++) {
    GLint size = 0;
    GLenum type = 0;
    name[0] = 0;
    glGetActiveAttrib(program, i, longest, nullptr, &size, &type, name);
    GLint location = glGetAttribLocation(program, name);
    if (location < 0) continue;
    GLint span = attrib_columns(type) * (size > 0 ? size : 1);
    reads = static_cast<GLint>(index) >= location &&
            static_cast<int64_t>(index) < static_cast<int64_t>(location) + span;
  }
  free(name);
  return reads;
}

// The vertices a draw reads: up to `last`, or unknown to the binding (indices
// in bytes of an element buffer it did not keep).
struct Reach {
  uint64_t last = 0;
  bool known = true;
  GLuint element_buffer = 0;
  // DrawArrays' first vertex when it is negative: GL then reads that many
  // strides before the start of each array.
  GLint first_before = 0;
};

// The one check before every draw: refuses it when an enabled attribute that
// the current program reads would make GL read outside script memory, that
// is a client array (a string or full userdata) that ends before the draw's
// last vertex or that a negative first vertex reads before, a nonzero
// offset with no array buffer behind it, or no array at all (GL reads from
// the null pointer).  Arrays in buffer objects GL reads within their
// stores; light userdata are the caller's.
void check_draw(lua_State *L, int arg, const DrawState &s, const Reach &reach) {
  uint64_t risky = s.risky();
  for (GLuint i = 0; risky != 0; i++, risky >>= 1) {
    if (!(risky & 1)) continue;
    const AttribRecord &a = s.attrib(i);
    char msg[200];
    if (a.source == Source::kNone) {
      snprintf(msg, sizeof msg, "attribute %u is enabled with no array given", i);
    } else if (a.source == Source::kUnbacked) {
      if (a.buffer != 0)
        snprintf(msg, sizeof msg,
                 "attribute %u was given the offset %" PRIuPTR
                 " into array buffer %u, which has been deleted",
                 i, a.pointer, a.buffer);
      else
        snprintf(msg, sizeof msg,
                 "attribute %u was given the offset %" PRIuPTR " with no array buffer bound", i,
                 a.pointer);
    } else if (reach.first_before < 0) {
      snprintf(msg, sizeof msg, "attribute %u reads vertex %d, before the start of a %s of %zu", i,
               reach.first_before, a.string ? "string" : "userdata", a.length);
    } else if (!reach.known) {
      snprintf(msg, sizeof msg,
               "attribute %u reads a client array through indices in element array buffer %u "
               "that were not uploaded to it as ELEMENT_ARRAY_BUFFER",
               i, reach.element_buffer);
    } else {
      const uint64_t need = attrib_bytes_read(a, reach.last);
      if (need <= a.length) continue;
      snprintf(msg, sizeof msg, "attribute %u reads %" PRIu64 " bytes of a %s of %zu", i, need,
               a.string ? "string" : "userdata", a.length);
    }
    if (!program_reads(i)) continue;
    luaL_argerror(L, arg, msg);
  }
}

int l_DrawArrays(lua_State *L) {
  Ints<3> a(L);  // mode, first, count
  const ContextRecord *r = record(L);
  if (r && r->draw.risky() && a[2] > 0) {
    const DrawState &s = r->draw;
    Reach reach;
    if (a[1] >= 0)
      reach.last = static_cast<uint64_t>(a[1]) + static_cast<uint64_t>(a[2]) - 1;
    else
      reach.first_before = a[1];
    check_draw(L, 3, s, reach);
  }
  glDrawArrays(a[0], a[1], a[2]);
  return 0;
}

// Whether GL skips the restart index (all ones) in index lists.
bool restart_skipped() {
  return es3_context() && glIsEnabled(GL_PRIMITIVE_RESTART_FIXED_INDEX);
}

int l_DrawElements(lua_State *L) {
  Ints<3> a(L);  // mode, count, type
  Data d = data_arg(L, 4);
  const uint32_t size = index_bytes(static_cast<uint32_t>(a[2]));
  if (a[1] > 0 && size > 0) {
    const uint32_t count = static_cast<uint32_t>(a[1]);
    GLint element_buffer = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer);
    if (element_buffer == 0) {
      // With no element buffer GL reads the indices from client memory: a
      // number would be taken as their address, and nil, a table or any
      // other value gives the null pointer.
      if (d.number && d.ptr != nullptr)
        luaL_argerror(L, 4, "an offset of indices with no element array buffer bound");
      if (d.ptr == nullptr)
        luaL_argerror(L, 4, "indices expected (a string or userdata, or an offset into a bound element array buffer)");
      if (d.sized) need_bytes(L, 4, d, static_cast<uint64_t>(count) * size);
    }
    const ContextRecord *r = record(L);
    if (r && r->draw.risky()) {
      const DrawState &s = r->draw;
      // The vertices the indices name: client indices are read here as GL
      // will read them; indices in an element buffer from the bytes the
      // binding kept of it.
      Reach reach;
      reach.element_buffer = static_cast<GLuint>(element_buffer);
      const uint8_t *indices = static_cast<const uint8_t *>(d.ptr);
      if (element_buffer != 0) {
        const BufferBytes *b = s.find_buffer(reach.element_buffer);
        indices = b ? b->known(reinterpret_cast<uintptr_t>(d.ptr),
                               static_cast<uint64_t>(count) * size)
                    : nullptr;
      }
      reach.known = indices != nullptr;
      if (reach.known) reach.last = largest_index(indices, count, size, restart_skipped());
      check_draw(L, 4, s, reach);
    }
  }
  glDrawElements(a[0], a[1], a[2], d.ptr);
  return 0;
}

// VertexAttrib1f..4f: index, then N floats.
template <int N, void(GL_APIENTRY *set)(GLuint, const GLfloat *)>
int vertex_attrib(lua_State *L) {
  GLuint index = int_arg(L, 1);
  Floats<N> v(L, 2);
  set(index, v.v);
  return 0;
}

// Uniform1f..4f and Uniform1i..4i: location, then N values, sent as one.
template <int N, void(GL_APIENTRY *set)(GLint, GLsizei, const GLfloat *)>
int uniform_floats(lua_State *L) {
  GLint location = int_arg(L, 1);
  Floats<N> v(L, 2);
  set(location, 1, v.v);
  return 0;
}

template <int N, void(GL_APIENTRY *set)(GLint, GLsizei, const GLint *)>
int uniform_ints(lua_State *L) {
  Ints<N + 1> a(L);
  set(a[0], 1, a.v + 1);
  return 0;
}

int l_VertexAttrib1f(lua_State *L) { return vertex_attrib<1, glVertexAttrib1fv>(L); }
int l_VertexAttrib2f(lua_State *L) { return vertex_attrib<2, glVertexAttrib2fv>(L); }
int l_VertexAttrib3f(lua_State *L) { return vertex_attrib<3, glVertexAttrib3fv>(L); }
int l_VertexAttrib4f(lua_State *L) { return vertex_attrib<4, glVertexAttrib4fv>(L); }
int l_Uniform1f(lua_State *L) { return uniform_floats<1, glUniform1fv>(L); }
int l_Uniform2f(lua_State *L) { return uniform_floats<2, glUniform2fv>(L); }
int l_Uniform3f(lua_State *L) { return uniform_floats<3, glUniform3fv>(L); }
int l_Uniform4f(lua_State *L) { return uniform_floats<4, glUniform4fv>(L); }
int l_Uniform1i(lua_State *L) { return uniform_ints<1, glUniform1iv>(L); }
int l_Uniform2i(lua_State *L) { return uniform_ints<2, glUniform2iv>(L); }
int l_Uniform3i(lua_State *L) { return uniform_ints<3, glUniform3iv>(L); }
int l_Uniform4i(lua_State *L) { return uniform_ints<4, glUniform4iv>(L); }

// Reads elements 1..N of argument 2 with ordinary indexing (metamethods
// apply; a value that cannot be indexed raises); a non-number reads as 0.
template <int N>
void matrix_arg(lua_State *L, GLfloat (&m)[N]) {
  for (int i = 0; i < N; i++) {
    lua_pushinteger(L, i + 1);
    lua_gettable(L, 2);
    m[i] = to_float(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
}

using UniformMatrix = void(GL_APIENTRY *)(GLint, GLsizei, GLboolean, const GLfloat *);

template <int N>
int uniform_matrix(lua_State *L, UniformMatrix upload) {
  GLfloat m[N];
  matrix_arg(L, m);
  upload(int_arg(L, 1), 1, GL_FALSE, m);
  return 0;
}

int l_UniformMatrix2f(lua_State *L) { return uniform_matrix<4>(L, glUniformMatrix2fv); }
int l_UniformMatrix3f(lua_State *L) { return uniform_matrix<9>(L, glUniformMatrix3fv); }
int l_UniformMatrix4f(lua_State *L) { return uniform_matrix<16>(L, glUniformMatrix4fv); }

int l_BindAttribLocation(lua_State *L) {
  Ints<2> a(L);
  glBindAttribLocation(a[0], a[1], text_arg(L, 3));
  return 0;
}

using ActiveQuery = void(GL_APIENTRY *)(GLuint, GLuint, GLsizei, GLsizei *, GLint *, GLenum *,
                                        GLchar *);

// Name, type and size of an active attribute or uniform.
int push_active(lua_State *L, ActiveQuery query) {
  Ints<2> a(L);
  char name[kNameRoom] = {0};
  GLint size = 0;
  GLenum type = 0;
  query(a[0], a[1], kNameRoom, nullptr, &size, &type, name);
  lua_pushlstring(L, name, strnlen(name, kNameRoom));
  push_int(L, static_cast<GLint>(type));
  push_int(L, size);
  return 3;
}

int l_GetActiveAttrib(lua_State *L) { return push_active(L, glGetActiveAttrib); }
int l_GetActiveUniform(lua_State *L) { return push_active(L, glGetActiveUniform); }

int l_GetBufferParameter(lua_State *L) { return get_int<glGetBufferParameteriv>(L); }

int l_GetShaderPrecisionFormat(lua_State *L) {
  Ints<2> a(L);
  GLint range[2] = {0, 0}, precision = 0;
  glGetShaderPrecisionFormat(a[0], a[1], range, &precision);
  push_int(L, range[0]);
  push_int(L, range[1]);
  push_int(L, precision);
  return 3;
}

int l_GetShaderSource(lua_State *L) {
  return push_shader_text(L, GL_SHADER_SOURCE_LENGTH, glGetShaderSource);
}

// The count of GetUniformf/GetUniformi: argument 3 when it reads as a number
// (at most 16), else 16.
int uniform_count(lua_State *L) {
  if (!lua_isnumber(L, 3)) return kRoom;
  GLint n = to_int32(lua_tonumber(L, 3));
  return n > kRoom ? kRoom : n;
}

int l_GetUniformf(lua_State *L) {
  Ints<2> a(L);
  int n = uniform_count(L);
  if (n <= 0) return 0;
  GLfloat room[kRoom] = {0};
  glGetUniformfv(a[0], a[1], room);
  luaL_checkstack(L, n, nullptr);
  for (int i = 0; i < n; i++) lua_pushnumber(L, room[i]);
  return n;
}

int l_GetUniformi(lua_State *L) {
  Ints<2> a(L);
  int n = uniform_count(L);
  if (n <= 0) return 0;
  GLint room[kRoom] = {0};
  glGetUniformiv(a[0], a[1], room);
  luaL_checkstack(L, n, nullptr);
  for (int i = 0; i < n; i++) push_int(L, room[i]);
  return n;
}

int l_GetVertexAttrib(lua_State *L) {
  Ints<2> a(L);  // index, pname
  if (a[1] == GL_CURRENT_VERTEX_ATTRIB) {
    GLfloat room[kRoom] = {0};
    glGetVertexAttribfv(a[0], a[1], room);
    for (int i = 0; i < 4; i++) lua_pushnumber(L, room[i]);
    return 4;
  }
  GLint room[kRoom] = {0};
  // The string pnames name no attribute state: nothing to ask GL.
  if (a[1] < GL_VENDOR || a[1] > GL_EXTENSIONS) glGetVertexAttribiv(a[0], a[1], room);
  push_int(L, room[0]);
  return 1;
}

// The whole pointer value: an address does not fit in 32 bits on every
// machine this runs on.
int l_GetVertexAttribPointer(lua_State *L) {
  Ints<2> a(L);
  void *pointer = nullptr;
  glGetVertexAttribPointerv(a[0], a[1], &pointer);
  lua_pushnumber(L, static_cast<lua_Number>(reinterpret_cast<uintptr_t>(pointer)));
  return 1;
}

int l_ReleaseShaderCompiler(lua_State *L) { glReleaseShaderCompiler(); return 0; }
int l_ActiveTexture(lua_State *L) { glActiveTexture(int_arg(L, 1)); return 0; }

int l_BindFramebuffer(lua_State *L) {
  Ints<2> a(L);
  glBindFramebuffer(a[0], a[1]);
  return 0;
}

int l_BindRenderbuffer(lua_State *L) {
  Ints<2> a(L);
  glBindRenderbuffer(a[0], a[1]);
  return 0;
}

int l_BlendColor(lua_State *L) {
  Floats<4> c(L);
  glBlendColor(c[0], c[1], c[2], c[3]);
  return 0;
}

int l_BlendEquation(lua_State *L) { glBlendEquation(int_arg(L, 1)); return 0; }

int l_BlendEquationSeparate(lua_State *L) {
  Ints<2> a(L);
  glBlendEquationSeparate(a[0], a[1]);
  return 0;
}

int l_BlendFuncSeparate(lua_State *L) {
  Ints<4> a(L);
  glBlendFuncSeparate(a[0], a[1], a[2], a[3]);
  return 0;
}

int l_CheckFramebufferStatus(lua_State *L) {
  push_int(L, static_cast<GLint>(glCheckFramebufferStatus(int_arg(L, 1))));
  return 1;
}

int l_ClearStencil(lua_State *L) { glClearStencil(int_arg(L, 1)); return 0; }

int l_ColorMask(lua_State *L) {
  GLboolean r = flag_arg(L, 1), g = flag_arg(L, 2), b = flag_arg(L, 3), a = flag_arg(L, 4);
  glColorMask(r, g, b, a);
  return 0;
}

// The image size GL is given is the data's own length, so GL never reads
// past a string or userdata.
int l_CompressedTexImage2D(lua_State *L) {
  Ints<6> a(L);  // target, level, internalformat, width, height, border
  Data d = data_arg(L, 7);
  refuse_unbacked_pixels(L, 7, d);
  glCompressedTexImage2D(a[0], a[1], a[2], a[3], a[4], a[5], data_length(d), d.ptr);
  return 0;
}

int l_CompressedTexSubImage2D(lua_State *L) {
  Ints<7> a(L);  // target, level, xoffset, yoffset, width, height, format
  Data d = data_arg(L, 8);
  refuse_unbacked_pixels(L, 8, d);
  glCompressedTexSubImage2D(a[0], a[1], a[2], a[3], a[4], a[5], a[6], data_length(d), d.ptr);
  return 0;
}

int l_CopyTexImage2D(lua_State *L) {
  Ints<8> a(L);
  glCopyTexImage2D(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  return 0;
}

int l_CopyTexSubImage2D(lua_State *L) {
  Ints<8> a(L);
  glCopyTexSubImage2D(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  return 0;
}

int l_CullFace(lua_State *L) { glCullFace(int_arg(L, 1)); return 0; }

int l_DetachShader(lua_State *L) {
  Ints<2> a(L);
  glDetachShader(a[0], a[1]);
  return 0;
}

int l_FramebufferRenderbuffer(lua_State *L) {
  Ints<4> a(L);
  glFramebufferRenderbuffer(a[0], a[1], a[2], a[3]);
  return 0;
}

int l_FramebufferTexture2D(lua_State *L) {
  Ints<5> a(L);
  glFramebufferTexture2D(a[0], a[1], a[2], a[3], a[4]);
  return 0;
}

int l_FrontFace(lua_State *L) { glFrontFace(int_arg(L, 1)); return 0; }
int l_GenerateMipmap(lua_State *L) { glGenerateMipmap(int_arg(L, 1)); return 0; }

int l_GetAttachedShaders(lua_State *L) {
  GLuint program = int_arg(L, 1);
  GLsizei count = 0;
  GLuint shaders[kRoom] = {0};
  glGetAttachedShaders(program, kRoom, &count, shaders);
  if (count < 0) count = 0;
  if (count > kRoom) count = kRoom;
  luaL_checkstack(L, count, nullptr);
  for (GLsizei i = 0; i < count; i++) push_int(L, static_cast<GLint>(shaders[i]));
  return count;
}

int l_GetFramebufferAttachmentParameter(lua_State *L) {
  Ints<3> a(L);
  GLint room[kRoom] = {0};
  glGetFramebufferAttachmentParameteriv(a[0], a[1], a[2], room);
  push_int(L, room[0]);
  return 1;
}

int l_GetRenderbufferParameter(lua_State *L) { return get_int<glGetRenderbufferParameteriv>(L); }

int l_GetTexParameter(lua_State *L) { return get_int<glGetTexParameteriv>(L); }

int l_Hint(lua_State *L) {
  Ints<2> a(L);
  glHint(a[0], a[1]);
  return 0;
}

int l_IsBuffer(lua_State *L) { push_flag(L, glIsBuffer(int_arg(L, 1))); return 1; }
int l_IsEnabled(lua_State *L) { push_flag(L, glIsEnabled(int_arg(L, 1))); return 1; }
int l_IsFramebuffer(lua_State *L) { push_flag(L, glIsFramebuffer(int_arg(L, 1))); return 1; }
int l_IsProgram(lua_State *L) { push_flag(L, glIsProgram(int_arg(L, 1))); return 1; }
int l_IsRenderbuffer(lua_State *L) { push_flag(L, glIsRenderbuffer(int_arg(L, 1))); return 1; }
int l_IsShader(lua_State *L) { push_flag(L, glIsShader(int_arg(L, 1))); return 1; }
int l_IsTexture(lua_State *L) { push_flag(L, glIsTexture(int_arg(L, 1))); return 1; }
int l_LineWidth(lua_State *L) { glLineWidth(float_arg(L, 1)); return 0; }

int l_PixelStore(lua_State *L) {
  Ints<2> a(L);
  glPixelStorei(a[0], a[1]);
  return 0;
}

int l_PolygonOffset(lua_State *L) {
  Floats<2> a(L);
  glPolygonOffset(a[0], a[1]);
  return 0;
}

int l_ReadPixels(lua_State *L) {
  Ints<6> a(L);  // x, y, width, height, format, type
  void *dest = pixels_destination(L, 7, a[2], a[3], a[4], a[5]);
  glReadPixels(a[0], a[1], a[2], a[3], a[4], a[5], dest);
  return 0;
}

int l_RenderbufferStorage(lua_State *L) {
  Ints<4> a(L);
  glRenderbufferStorage(a[0], a[1], a[2], a[3]);
  return 0;
}

int l_SampleCoverage(lua_State *L) {
  GLfloat value = float_arg(L, 1);
  glSampleCoverage(value, flag_arg(L, 2));
  return 0;
}

int l_Scissor(lua_State *L) {
  Ints<4> a(L);
  glScissor(a[0], a[1], a[2], a[3]);
  return 0;
}

// Length = the data's own length, as for the compressed uploads.
int l_ShaderBinary(lua_State *L) {
  Ints<2> a(L);  // shader, binaryformat
  GLuint shader = a[0];
  Data d = data_arg(L, 3);
  glShaderBinary(1, &shader, a[1], d.ptr, data_length(d));
  return 0;
}

int l_StencilFunc(lua_State *L) {
  Ints<3> a(L);
  glStencilFunc(a[0], a[1], a[2]);
  return 0;
}

int l_StencilFuncSeparate(lua_State *L) {
  Ints<4> a(L);  // face, func, ref, mask
  glStencilFuncSeparate(a[0], a[1], a[2], a[3]);
  return 0;
}

int l_StencilOp(lua_State *L) {
  Ints<3> a(L);
  glStencilOp(a[0], a[1], a[2]);
  return 0;
}

int l_StencilOpSeparate(lua_State *L) {
  Ints<4> a(L);  // face, sfail, dpfail, dppass
  glStencilOpSeparate(a[0], a[1], a[2], a[3]);
  return 0;
}

// Every function first draws what another module holds back (held_draw.h),
// so that each GL call a script makes sees all that was drawn before it.
template <lua_CFunction f>
int after_held_draw(lua_State *L) {
  morvex::flush_held_draw();
  return f(L);
}

const luaL_Reg functions[] = {
#define F(name) {#name, after_held_draw<l_##name>}
    F(Get), F(GetError), F(Enable), F(Disable), F(ClearColor), F(ClearDepth), F(Clear),
    F(Finish), F(Flush), F(GenTexture), F(BindTexture), F(DeleteTexture), F(TexImage2D),
    F(TexSubImage2D), F(TexParameter), F(BlendFunc), F(Viewport), F(DrawArrays),
    F(DrawElements), F(GenBuffer), F(BindBuffer), F(DeleteBuffer), F(BufferData),
    F(BufferSubData), F(DepthMask), F(DepthRange), F(DepthFunc), F(CreateShader),
    F(DeleteShader), F(ShaderSource), F(CompileShader), F(GetShader), F(GetShaderInfoLog),
    F(AttachShader), F(CreateProgram), F(DeleteProgram), F(LinkProgram), F(GetProgram),
    F(UseProgram), F(ValidateProgram), F(GetProgramInfoLog), F(GetAttribLocation),
    F(GetUniformLocation), F(EnableVertexAttribArray), F(DisableVertexAttribArray),
    F(VertexAttribPointer), F(VertexAttrib1f), F(VertexAttrib2f), F(VertexAttrib3f),
    F(VertexAttrib4f), F(Uniform1f), F(Uniform2f), F(Uniform3f), F(Uniform4f), F(Uniform1i),
    F(Uniform2i), F(Uniform3i), F(Uniform4i), F(UniformMatrix2f), F(UniformMatrix3f),
    F(UniformMatrix4f), F(BindAttribLocation), F(GetActiveAttrib), F(GetActiveUniform),
    F(GetBufferParameter), F(GetShaderPrecisionFormat), F(GetShaderSource), F(GetUniformf),
    F(GetUniformi), F(GetVertexAttrib), F(GetVertexAttribPointer), F(ReleaseShaderCompiler),
    F(ActiveTexture), F(BindFramebuffer), F(BindRenderbuffer), F(BlendColor),
    F(BlendEquation), F(BlendEquationSeparate), F(BlendFuncSeparate),
    F(CheckFramebufferStatus), F(ClearStencil), F(ColorMask), F(CompressedTexImage2D),
    F(CompressedTexSubImage2D), F(CopyTexImage2D), F(CopyTexSubImage2D), F(CullFace),
    F(DeleteFramebuffer), F(DeleteRenderbuffer), F(DetachShader), F(FramebufferRenderbuffer),
    F(FramebufferTexture2D), F(FrontFace), F(GenFramebuffers), F(GenRenderbuffers),
    F(GenerateMipmap), F(GetAttachedShaders), F(GetFramebufferAttachmentParameter),
    F(GetRenderbufferParameter), F(GetTexParameter), F(Hint), F(IsBuffer), F(IsEnabled),
    F(IsFramebuffer), F(IsProgram), F(IsRenderbuffer), F(IsShader), F(IsTexture),
    F(LineWidth), F(PixelStore), F(PolygonOffset), F(ReadPixels), F(RenderbufferStorage),
    F(SampleCoverage), F(Scissor), F(ShaderBinary), F(StencilFunc), F(StencilFuncSeparate),
    F(StencilOp), F(StencilOpSeparate),
#undef F
    {nullptr, nullptr},
};

}  // namespace

// Returns a new table of the functions; sets no global.
extern "C" int luaopen_gles_core(lua_State *L) {
  morvex::lazy_require(L, morvex::gles2_lib);
  morvex::gl_arrays::listen(&listener);
  lua_createtable(L, 0, static_cast<int>(sizeof functions / sizeof functions[0]));
  luaL_register(L, nullptr, functions);
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, "programmable_pipeline_available");
  return 1;
}
