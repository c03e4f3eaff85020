// Kinds of userdata with methods: one registry metatable per kind name, with
// the methods as __index, __gc and __tostring.
#pragma once

#include <lua.hpp>

namespace morvex {

// Creates the registry metatable `kind` if it is not there yet.  Leaves the
// stack as it found it.
void kind_register(lua_State *L, const char *kind, const luaL_Reg *methods, lua_CFunction gc,
                   lua_CFunction tostring);

}  // namespace morvex
