// Anchors: keeping a borrowed Lua value alive for as long as a native object
// points into it (an archive's bytes, a font face's file data).
#pragma once

#include <lua.hpp>

namespace morvex {

// References the value at `idx` from the registry; returns the reference.
inline int anchor(lua_State *L, int idx) {
  lua_pushvalue(L, idx);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Drops a reference made by anchor (LUA_NOREF is ignored) and resets it.
inline void unanchor(lua_State *L, int *ref) {
  if (*ref != LUA_NOREF && *ref != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, *ref);
  *ref = LUA_NOREF;
}

}  // namespace morvex
