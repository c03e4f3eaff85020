// The library-opening step of every main state: the engine's standard
// libraries with LuaBitOp's bit in place of the engine's own, then the
// module registry, then ffi into the preload table.
#include "registry.h"

extern "C" int luaopen_bitop(lua_State *L);

namespace morvex {
namespace {

struct Lib {
  const char *name;
  lua_CFunction open;
};

const Lib standard_libs[] = {
    {"", luaopen_base},          {LUA_LOADLIBNAME, luaopen_package},
    {LUA_TABLIBNAME, luaopen_table}, {LUA_IOLIBNAME, luaopen_io},
    {LUA_OSLIBNAME, luaopen_os}, {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math}, {LUA_DBLIBNAME, luaopen_debug},
    {LUA_BITLIBNAME, luaopen_bitop}, {LUA_JITLIBNAME, luaopen_jit},
};

}  // namespace

void preload_ffi(lua_State *L) {
  luaL_findtable(L, LUA_REGISTRYINDEX, "_PRELOAD", 1);
  lua_pushcfunction(L, luaopen_ffi);
  lua_setfield(L, -2, LUA_FFILIBNAME);
  lua_pop(L, 1);
}

void open_libs(lua_State *L) {
  for (const Lib &lib : standard_libs) {
    lua_pushcfunction(L, lib.open);
    lua_pushstring(L, lib.name);
    lua_call(L, 1, 0);
  }
  lua_preloadlibs(L);
  preload_ffi(L);
}

}  // namespace morvex
