/*
 * Wraps native pointers in userdata whose registry metatable, found by kind name, both identifies
 * them and releases them on collection. box_register must run before box_push for a kind.
 */
#include "box.h"

namespace morvex {

void box_register(lua_State *L, const char *kind, lua_CFunction gc) {
  if (luaL_newmetatable(L, kind)) {
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
  }
  // luaL_newmetatable pushes the table even when it already existed.
  lua_pop(L, 1);
}

void **box_push(lua_State *L, const char *kind, void *ptr) {
  void **slot = static_cast<void **>(lua_newuserdata(L, sizeof(void *)));
  *slot = ptr;
  luaL_getmetatable(L, kind);
  lua_setmetatable(L, -2);
  return slot;
}

void **box_check(lua_State *L, int idx, const char *kind) {
  return static_cast<void **>(luaL_checkudata(L, idx, kind));
}

void *box_get(lua_State *L, int idx, const char *kind, const char *empty_msg) {
  void **slot = box_check(L, idx, kind);
  if (*slot == nullptr) luaL_error(L, "%s", empty_msg);
  return *slot;
}

}  // namespace morvex
