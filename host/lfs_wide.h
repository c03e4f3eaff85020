#pragma once

#include <lua.hpp>

namespace morvex {

// Opens LuaFileSystem (as luaopen_lfs does), with file sizes, block counts
// and inode numbers given whole where lua_Integer is narrower than off_t.
int open_lfs(lua_State *L);

}  // namespace morvex
