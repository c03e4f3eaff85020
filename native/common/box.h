// Pointer boxes: how native records are handed to scripts.
//
// A box is a full userdata holding one pointer to a record allocated apart
// (or null once the record is released).  Its metatable is registered under
// a kind name such as "grd*ptr" and carries only __gc.  Releasing empties the
// box, so destroy may run twice (once by hand, once by the collector).
#pragma once

#include <lua.hpp>

namespace morvex {

// Creates the registry metatable `kind` with __gc = gc, if not there yet.
// Leaves the stack as it found it.
void box_register(lua_State *L, const char *kind, lua_CFunction gc);

// Pushes a new box of `kind` holding `ptr`; returns the box's slot.
void **box_push(lua_State *L, const char *kind, void *ptr);

// The box at `idx`: raises the standard wrong-argument error naming `kind`
// when the value is not such a box.  The slot may hold null.
void **box_check(lua_State *L, int idx, const char *kind);

// The record in the box at `idx`: as box_check, then raises `empty_msg`
// when the box has been emptied.
void *box_get(lua_State *L, int idx, const char *kind, const char *empty_msg);

template <class T>
T *box_get(lua_State *L, int idx, const char *kind, const char *empty_msg) {
  return static_cast<T *>(box_get(L, idx, kind, empty_msg));
}

}  // namespace morvex
