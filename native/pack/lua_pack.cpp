// morvex.pack.core: packs lists of numbers and raw byte fields into bytes
// and unpacks them, by a single type code or by a list of field codes, to
// and from Lua strings and raw buffers (full userdata without a metatable,
// as alloc makes them; every other full userdata is refused).
//
// Sizes and positions are summed in 64 bits and checked against the data
// before anything is read or written.  The fields are walked twice (count,
// then copy); the copy is bounded by the count too, since a collection run
// in between (a __gc of the script's) could change the tables.  A single
// code is stored and read a run of values at a time, the code looked at once
// per run; a new string of a single code is built in a scratch block the
// state keeps, so its bytes are allocated once, as the string.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bytes.h"
#include "int32.h"
#include "pack.h"

namespace morvex {
namespace {

using pack::Code;

const char kOverflow[] = "data pack overflow";

// The largest block a string or userdata of the engine can hold.
const uint64_t kMaxBlock = 0x7fffff00u;

// A light userdata has an address but no length; it reads as if it held
// this many bytes, so only the caller's field list bounds a read from it.
const uint64_t kLightLength = 2147483647u;

[[noreturn]] void fail(lua_State *L, const char *msg) {
  lua_pushstring(L, msg);
  lua_error(L);
  abort();  // lua_error does not return
}

// The standard argument error, with the function named whatever name the
// caller reached it by (a pcall or a local alias hides that name).
[[noreturn]] void refuse_userdata(lua_State *L, int idx, const char *func, const char *expected) {
  lua_pushfstring(L, "bad argument #%d to '%s' (%s expected, got userdata with a metatable)", idx,
                  func, expected);
  lua_error(L);
  abort();  // lua_error does not return
}

bool reads_as_number(lua_State *L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TNUMBER || (t == LUA_TSTRING && lua_isnumber(L, idx));
}

// Argument 2: a single type code (a string, or a number in its text form)
// or a field list (a table).
struct Format {
  bool list = false;
  Code code;
};

Format check_format(lua_State *L, int idx) {
  Format f;
  int t = lua_type(L, idx);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    size_t len;
    const char *s = lua_tolstring(L, idx, &len);
    f.code = pack::parse_code(s, len);
  } else if (t == LUA_TTABLE) {
    f.list = true;
  } else {
    fail(L, "need a table to describe packed data");
  }
  return f;
}

// One entry of a field list: a raw field of `size` bytes or a code field.
struct Field {
  bool raw = false;
  int64_t size = 0;
  Code code;
};

// Reads entry j of the field list at `list`; false at the first nil.
bool field_at(lua_State *L, int list, int j, Field *out) {
  lua_rawgeti(L, list, j);
  int t = lua_type(L, -1);
  *out = Field{};
  if (t == LUA_TNIL) {
    lua_pop(L, 1);
    return false;
  }
  if (reads_as_number(L, -1)) {
    out->raw = true;
    out->size = to_int32(lua_tonumber(L, -1));
    if (out->size < 0) fail(L, kOverflow);
  } else if (t == LUA_TSTRING) {
    size_t len;
    const char *s = lua_tolstring(L, -1, &len);
    out->code = pack::parse_code(s, len);
    out->size = out->code.size;
  } else {
    out->raw = true;  // of 0 bytes
  }
  lua_pop(L, 1);
  return true;
}

struct Count {
  int64_t fields = 0;
  int64_t bytes = 0;
};

Count count_list(lua_State *L, int list) {
  Count c;
  Field f;
  while (c.fields < INT_MAX && field_at(L, list, static_cast<int>(c.fields + 1), &f)) {
    ++c.fields;
    c.bytes += f.size;
  }
  return c;
}

// Argument 3: a number (or numeric string) truncated to unsigned 32 bits,
// negative giving 0; anything else is 0.
uint64_t check_offset(lua_State *L, int idx) {
  return reads_as_number(L, idx) ? to_uint32(lua_tonumber(L, idx)) : 0;
}

// Copies the text of the value on top of the stack into a raw field (at most
// `size` bytes; the rest of the field keeps its bytes) and pops it.
void store_raw(lua_State *L, unsigned char *dst, int64_t size) {
  int t = lua_type(L, -1);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    size_t len;
    const char *s = lua_tolstring(L, -1, &len);
    memcpy(dst, s, static_cast<uint64_t>(size) < len ? static_cast<size_t>(size) : len);
  }
  lua_pop(L, 1);
}

// Values are converted a run at a time.
const int kRun = 256;

// Values are pushed this many at a time: within the room every C function
// is given on the stack, so the stack never has to grow for them.
const int kPushRun = 12;

// Stores values[1..n] of the table at index 1 as fields of one code from p
// on.  The values of a run are pushed together and popped together.
void store_values(lua_State *L, unsigned char *p, const Code &code, int64_t n) {
  double values[kPushRun];
  int top = lua_gettop(L);
  for (int64_t j = 1; j <= n;) {
    int run = static_cast<int>(n - j + 1 < kPushRun ? n - j + 1 : kPushRun);
    for (int k = 0; k < run; ++k) lua_rawgeti(L, 1, static_cast<int>(j + k));
    for (int k = 0; k < run; ++k) values[k] = lua_tonumber(L, top + 1 + k);
    lua_settop(L, top);
    pack::store_run(p, code, values, static_cast<size_t>(run));
    p += static_cast<size_t>(run) * code.size;
    j += run;
  }
}

// Strings of a single code up to this size are built in the state's scratch
// block (upvalue 1 of save), which is kept for the next call; larger ones in
// a block of their own, left to the collector.
const size_t kScratchMax = 1 << 20;

// A block of at least `size` bytes to build a result string in, left on the
// stack.  The state's scratch block is taken off upvalue 1 while it is in
// use: making the string from it runs a collection step first, whose
// finalizers may save too, and such a save must find no block to reuse.
// give_back_scratch puts it back once the string is made.
unsigned char *take_scratch(lua_State *L, size_t size) {
  if (size > kScratchMax) return static_cast<unsigned char *>(lua_newuserdata(L, size));
  int up = lua_upvalueindex(1);
  if (lua_type(L, up) == LUA_TUSERDATA && lua_objlen(L, up) >= size) {
    lua_pushvalue(L, up);
  } else {
    size_t cap = 4096;
    while (cap < size) cap *= 2;
    lua_newuserdata(L, cap);
  }
  lua_pushnil(L);
  lua_replace(L, up);
  return static_cast<unsigned char *>(lua_touserdata(L, -1));
}

// Keeps the block at `idx`, taken by take_scratch for `size` bytes, as the
// state's scratch block again.
void give_back_scratch(lua_State *L, int idx, size_t size) {
  if (size > kScratchMax) return;
  lua_pushvalue(L, idx);
  lua_replace(L, lua_upvalueindex(1));
}

// save(values, fmt, off, buf): the buffer given (or a new string) and the
// number of bytes written; nothing when that number is 0.
int pack_save(lua_State *L) {
  if (!lua_istable(L, 1)) fail(L, "need a table to save packed data from");
  Format fmt = check_format(L, 2);
  uint64_t off = check_offset(L, 3);
  if (lua_type(L, 4) == LUA_TUSERDATA && !is_raw_buffer(L, 4))
    refuse_userdata(L, 4, "save", "raw buffer");

  Count count;
  if (fmt.list) {
    count = count_list(L, 2);
  } else {
    count.fields = lua_objlen(L, 1);
    count.bytes = count.fields * fmt.code.size;
  }
  if (count.bytes == 0) return 0;
  uint64_t end = off + static_cast<uint64_t>(count.bytes);

  unsigned char *base;
  int scratch = 0;  // the stack slot of a scratch block taken for the result
  int target = lua_type(L, 4);
  bool into_target = target == LUA_TUSERDATA || target == LUA_TLIGHTUSERDATA;
  if (into_target) {
    // A light userdata has no length to write within, so it holds 0 bytes.
    uint64_t size = target == LUA_TUSERDATA ? lua_objlen(L, 4) : 0;
    if (end > size) fail(L, kOverflow);
    base = static_cast<unsigned char *>(lua_touserdata(L, 4));
  } else {
    // The block holds the offset too, so the fields land where the offset
    // says and the result is the whole block.
    if (end > kMaxBlock) fail(L, "failed to allocate pack data buffer");
    if (fmt.list) {
      // Writing a number's text into a raw field allocates, so a collection
      // step may run a finalizer that packs too: such a walk gets a block
      // of its own.
      base = static_cast<unsigned char *>(lua_newuserdata(L, end));
      memset(base, 0, end);
    } else {
      // The fields cover every byte after the offset.
      base = take_scratch(L, static_cast<size_t>(end));
      scratch = lua_gettop(L);
      memset(base, 0, off);
    }
  }

  unsigned char *p = base + off;
  unsigned char *stop = base + end;
  if (fmt.list) {
    Field f;
    for (int j = 1; field_at(L, 2, j, &f); ++j) {
      if (f.size > stop - p) break;
      lua_rawgeti(L, 1, j);
      if (f.raw) {
        store_raw(L, p, f.size);
      } else {
        pack::store(p, f.code, lua_tonumber(L, -1));
        lua_pop(L, 1);
      }
      p += f.size;
    }
  } else {
    store_values(L, p, fmt.code, count.fields);
  }

  if (into_target) {
    lua_pushvalue(L, 4);
  } else {
    lua_pushlstring(L, reinterpret_cast<const char *>(base), end);
    if (scratch) give_back_scratch(L, scratch, static_cast<size_t>(end));
  }
  lua_pushnumber(L, static_cast<lua_Number>(count.bytes));
  return 2;
}

// load(data, fmt, off): a table of the values and the number of bytes the
// fields cover; nothing when that number is 0.
int pack_load(lua_State *L) {
  const unsigned char *data;
  uint64_t len;
  bool light = false;
  switch (lua_type(L, 1)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      size_t n;
      data = reinterpret_cast<const unsigned char *>(lua_tolstring(L, 1, &n));
      len = n;
      break;
    }
    case LUA_TLIGHTUSERDATA:
      light = true;
      data = static_cast<const unsigned char *>(lua_touserdata(L, 1));
      len = data ? kLightLength : 0;  // nothing lies at a null address
      break;
    case LUA_TUSERDATA:
      if (!is_raw_buffer(L, 1)) refuse_userdata(L, 1, "load", "string or raw buffer");
      data = static_cast<const unsigned char *>(lua_touserdata(L, 1));
      len = lua_objlen(L, 1);
      break;
    default:
      fail(L, "need a string to load packed data from");
  }
  Format fmt = check_format(L, 2);
  uint64_t off = check_offset(L, 3);

  Count count;
  if (fmt.list) {
    count = count_list(L, 2);
  } else {
    // A single code repeats over the whole data, which needs its length.
    if (light) fail(L, "need a field list to load from a light userdata");
    if (fmt.code.size == 0) return 0;
    count.fields = static_cast<int64_t>(len / fmt.code.size);
    count.bytes = static_cast<int64_t>(len);
  }
  if (count.bytes == 0) return 0;
  uint64_t end = off + static_cast<uint64_t>(count.bytes);
  if (end > len) fail(L, kOverflow);

  lua_createtable(L, static_cast<int>(count.fields < INT_MAX ? count.fields : INT_MAX), 0);
  const unsigned char *p = data + off;
  const unsigned char *stop = data + end;
  if (fmt.list) {
    Field f;
    for (int j = 1; field_at(L, 2, j, &f); ++j) {
      if (f.size > stop - p) break;
      if (f.raw) {
        lua_pushlstring(L, reinterpret_cast<const char *>(p), static_cast<size_t>(f.size));
      } else {
        lua_pushnumber(L, pack::fetch(p, f.code));
      }
      lua_rawseti(L, -2, j);
      p += f.size;
    }
  } else {
    double values[kRun];
    int table = lua_gettop(L);
    for (int64_t j = 1; j <= count.fields;) {
      size_t n = static_cast<size_t>(count.fields - j + 1 < kRun ? count.fields - j + 1 : kRun);
      pack::fetch_run(p, fmt.code, values, n);
      p += n * fmt.code.size;
      for (size_t k = 0; k < n; ++k, ++j) {
        lua_pushnumber(L, values[k]);
        lua_rawseti(L, table, static_cast<int>(j));
      }
    }
  }
  lua_pushnumber(L, static_cast<lua_Number>(count.bytes));
  return 2;
}

// alloc(size): a new raw buffer of that many (uninitialised) bytes.
int pack_alloc(lua_State *L) {
  int32_t size = to_int32(lua_tonumber(L, 1));
  if (size <= 0) fail(L, "alloc size must be > 0");
  lua_newuserdata(L, static_cast<size_t>(size));
  return 1;
}

// The payload of the userdata argument; false when there is none to report.
// A light userdata carries no length, so nothing is reported for it.
bool payload(lua_State *L, const void **data, size_t *size) {
  int t = lua_type(L, 1);
  if (t != LUA_TUSERDATA && t != LUA_TLIGHTUSERDATA) fail(L, "not a userdata");
  *data = lua_touserdata(L, 1);
  *size = lua_objlen(L, 1);
  return t == LUA_TUSERDATA && *data != nullptr;
}

int pack_sizeof(lua_State *L) {
  const void *data;
  size_t size;
  if (!payload(L, &data, &size)) return 0;
  lua_pushnumber(L, static_cast<lua_Number>(size));
  return 1;
}

int pack_tostring(lua_State *L) {
  const void *data;
  size_t size;
  if (!payload(L, &data, &size)) return 0;
  lua_pushlstring(L, static_cast<const char *>(data), size);
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"load", pack_load},   {"save", pack_save},         {"alloc", pack_alloc},
    {"sizeof", pack_sizeof}, {"tostring", pack_tostring}, {nullptr, nullptr},
};

}  // namespace
}  // namespace morvex

extern "C" int luaopen_morvex_pack_core(lua_State *L) {
  lua_createtable(L, 0, 5);
  for (const luaL_Reg *r = morvex::kFunctions; r->name; ++r) {
    // Every function has the upvalue; save keeps its scratch block there.
    lua_pushboolean(L, 0);
    lua_pushcclosure(L, r->func, 1);
    lua_setfield(L, -2, r->name);
  }
  return 1;
}
