// The bytes argument: a Lua string (its bytes and length) or a full userdata
// (its payload and the size it was made with).  A light userdata carries an
// address but no length, so it is never a bytes argument.
#pragma once

#include <cstddef>
#include <lua.hpp>

namespace morvex {

struct Bytes {
  const void *data = nullptr;
  size_t size = 0;
};

// Fills `out` from the value at `idx` and returns true for a string or a
// full userdata; returns false (leaving `out` empty) for anything else.
// A number is not converted: it stays a number.
bool to_bytes(lua_State *L, int idx, Bytes *out);

// As to_bytes, but raises the standard argument error naming
// "string or userdata" for any other value.
Bytes check_bytes(lua_State *L, int idx);

// Whether the value at `idx` is a raw buffer: a full userdata without a
// metatable, whose payload is plain bytes.  A userdata with a metatable
// belongs to some module (an open file, a zip handle) that owns its
// payload; writing over it is never meant.
bool is_raw_buffer(lua_State *L, int idx);

}  // namespace morvex
