#include "bytes.h"

namespace morvex {

bool to_bytes(lua_State *L, int idx, Bytes *out) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING:
      out->data = lua_tolstring(L, idx, &out->size);
      return true;
    case LUA_TUSERDATA:
      out->data = lua_touserdata(L, idx);
      out->size = lua_objlen(L, idx);
      return true;
    default:
      *out = Bytes{};
      return false;
  }
}

Bytes check_bytes(lua_State *L, int idx) {
  Bytes b;
  if (to_bytes(L, idx, &b)) return b;
  // The engine names a light userdata "userdata" too, which would read as
  // the kind that was expected.
  if (lua_type(L, idx) == LUA_TLIGHTUSERDATA)
    luaL_argerror(L, idx,
                  "string or userdata expected, got light userdata (an address without a length)");
  luaL_typerror(L, idx, "string or userdata");
  return b;
}

bool is_raw_buffer(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return false;
  if (!lua_getmetatable(L, idx)) return true;
  lua_pop(L, 1);
  return false;
}

}  // namespace morvex
