// The table an `info(obj, tbl)` function fills: argument `idx` when it is a
// table, else a new one.
#pragma once

#include <lua.hpp>

namespace morvex {

// Leaves the target table at `idx` as the top of the stack and returns idx.
inline int info_target(lua_State *L, int idx) {
  if (lua_istable(L, idx)) {
    lua_settop(L, idx);
  } else {
    lua_settop(L, idx - 1);
    lua_newtable(L);
  }
  return idx;
}

}  // namespace morvex
