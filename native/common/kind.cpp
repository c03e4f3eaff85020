/*
 * Builds one metatable per kind name; a repeated call keeps the first methods and handlers.
 */
#include "kind.h"

namespace morvex {

void kind_register(lua_State *L, const char *kind, const luaL_Reg *methods, lua_CFunction gc,
                   lua_CFunction tostring) {
  if (luaL_newmetatable(L, kind)) {
    lua_newtable(L);
    luaL_register(L, nullptr, methods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, tostring);
    lua_setfield(L, -2, "__tostring");
  }
  // The table is on the stack whether new or found.
  lua_pop(L, 1);
}

}  // namespace morvex
