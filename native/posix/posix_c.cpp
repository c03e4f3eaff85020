// posix_c: every C function and constant of luaposix in one flat table.
//
// luaposix ships its bindings as one open function per POSIX header
// (posix.unistd, posix.fcntl, ...).  Scripts here expect the older single
// module, so this opens each part and copies its fields into one table, as
// luaposix's own script module merges them.

#include <cstring>
#include <lua.hpp>

#include "lazy_lib.h"

extern "C" {
#define POSIX_PARTS(X)                                                        \
  X(ctype) X(dirent) X(errno) X(fcntl) X(fnmatch) X(getopt) X(glob) X(grp)   \
  X(libgen) X(poll) X(pwd) X(sched) X(signal) X(stdio) X(stdlib)             \
  X(sys_msg) X(sys_resource) X(sys_socket) X(sys_stat) X(sys_statvfs)        \
  X(sys_time) X(sys_times) X(sys_utsname) X(sys_wait) X(syslog) X(termio)    \
  X(time) X(unistd) X(utime)
#define DECLARE(name) int luaopen_posix_##name(lua_State *L);
POSIX_PARTS(DECLARE)
#undef DECLARE
}

namespace {

const lua_CFunction parts[] = {
#define ENTRY(name) luaopen_posix_##name,
    POSIX_PARTS(ENTRY)
#undef ENTRY
};

}  // namespace

// Returns a new table; sets no global.  (Each part registers itself as
// posix.<part>, which makes a global "posix": the old value is put back.)
extern "C" int luaopen_posix_c(lua_State *L) {
  morvex::lazy_require(L, morvex::crypt_lib);
  lua_getglobal(L, "posix");
  int saved = lua_gettop(L);
  lua_newtable(L);
  int flat = lua_gettop(L);
  for (lua_CFunction open : parts) {
    lua_pushcfunction(L, open);
    lua_call(L, 0, 1);
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING && strcmp(lua_tostring(L, -2), "version") == 0) {
          lua_pop(L, 1);
          continue;
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, flat);
      }
    }
    lua_pop(L, 1);
  }
  lua_pushliteral(L, "posix_c for " LUA_VERSION " / luaposix 33");
  lua_setfield(L, flat, "version");
  lua_pushvalue(L, saved);
  lua_setglobal(L, "posix");
  return 1;
}
