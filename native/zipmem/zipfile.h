// Archive members' read and lines methods that stop at a damaged member
// (lua_zipfile.cpp), put in LuaZip's member metatable by the "zip" module.
#pragma once

#include <lua.hpp>
#include <zzip/zzip.h>

namespace morvex {

// Replaces read and lines in LuaZip's member metatable, which LuaZip's open
// function has made.  Leaves the stack as it found it.
void zipfile_mend_methods(lua_State *L);

}  // namespace morvex
