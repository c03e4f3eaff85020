// LuaFileSystem with whole file sizes on 32-bit targets.
//
// LuaFileSystem stats with 64-bit offsets but pushes a file's size, block
// count and inode number as lua_Integer, which is 32 bits wide where
// pointers are: from 2 GiB on a size comes out wrapped (a 3 GiB file has
// size -1073741824).  There its attributes and symlinkattributes are
// wrapped so that those fields are taken from a stat of the file's own,
// as numbers, which hold them exactly up to 2^53.  Elsewhere the module is
// opened as it is.

#include "lfs_wide.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

extern "C" int luaopen_lfs(lua_State *L);

namespace morvex {
namespace {

struct WideField {
  const char *name;
  lua_Number (*get)(const struct stat &st);
};

const WideField wide_fields[] = {
    {"size", [](const struct stat &st) { return lua_Number(st.st_size); }},
    {"blocks", [](const struct stat &st) { return lua_Number(st.st_blocks); }},
    {"ino", [](const struct stat &st) { return lua_Number(st.st_ino); }},
};

// Upvalue 1: LuaFileSystem's function; upvalue 2: true for symlinkattributes.
int wide_attributes(lua_State *L) {
  const int nargs = lua_gettop(L);
  std::string path;
  const bool have_path = lua_type(L, 1) == LUA_TSTRING;
  if (have_path) path.assign(lua_tostring(L, 1), lua_objlen(L, 1));
  std::string request;
  if (lua_type(L, 2) == LUA_TSTRING) request = lua_tostring(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, nargs, LUA_MULTRET);
  const int nres = lua_gettop(L);
  if (!have_path || nres < 1 || lua_isnil(L, 1) || path.size() != strlen(path.c_str())) {
    return nres;
  }
  struct stat st;
  const bool link = lua_toboolean(L, lua_upvalueindex(2));
  if ((link ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) != 0) return nres;
  if (lua_istable(L, 1)) {
    for (const WideField &f : wide_fields) {
      lua_getfield(L, 1, f.name);
      const bool present = !lua_isnil(L, -1);
      lua_pop(L, 1);
      if (present) {
        lua_pushnumber(L, f.get(st));
        lua_setfield(L, 1, f.name);
      }
    }
  } else if (lua_type(L, 1) == LUA_TNUMBER) {
    for (const WideField &f : wide_fields) {
      if (request == f.name) {
        lua_pushnumber(L, f.get(st));
        lua_replace(L, 1);
      }
    }
  }
  return nres;
}

void wrap(lua_State *L, int lfs, const char *name, bool link) {
  lua_getfield(L, lfs, name);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushboolean(L, link);
  lua_pushcclosure(L, wide_attributes, 2);
  lua_setfield(L, lfs, name);
}

}  // namespace

int open_lfs(lua_State *L) {
  const int results = luaopen_lfs(L);
  if (sizeof(lua_Integer) < sizeof(off_t) && results >= 1 && lua_istable(L, -1)) {
    const int lfs = lua_gettop(L);
    wrap(L, lfs, "attributes", false);
    wrap(L, lfs, "symlinkattributes", true);
  }
  return results;
}

}  // namespace morvex
