/*
 * Gives the library tables and C functions of a Lua state names, and finds the value for such a
 * name in a state again. index_functions walks the globals and the loaded libraries and leaves a
 * table from value to encoded name in the registry, which lookup_name reads and decodes into a
 * LookupName. lookup_push goes the other way without the index, by looking the name up in the live
 * library tables. lookup_name builds nothing itself, so index_functions or refresh_index must have
 * run in that state first, or it finds nothing.
 */
#include "lookup.h"

#include <cstring>

namespace morvex {
namespace {

// Registry keys of the index (a table from value to its encoded name) and of
// the number of package.loaded entries it was built from.
char index_key;
char count_key;

// The standard library tables a state without "package" may hold as globals.
const char *const standard_names[] = {
    LUA_COLIBNAME, LUA_TABLIBNAME, LUA_IOLIBNAME, LUA_OSLIBNAME, LUA_STRLIBNAME,
    LUA_MATHLIBNAME, LUA_DBLIBNAME, LUA_BITLIBNAME, LUA_JITLIBNAME,
};

bool is_standard(const char *name) {
  for (const char *s : standard_names)
    if (strcmp(s, name) == 0) return true;
  return false;
}

// Encoded names: "L" + library for a table, "F" + library + "\0" + key for a
// function.
void set_if_absent(lua_State *L, int index, int value, const std::string &code) {
  // The first name stored for a value wins, so a function reachable by several names keeps the one
  // met first. `index` must be an absolute stack position, as the pushes here would shift a
  // relative one.
  lua_pushvalue(L, value);
  lua_rawget(L, index);
  bool present = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (present) return;
  lua_pushvalue(L, value);
  lua_pushlstring(L, code.data(), code.size());
  lua_rawset(L, index);
}

// Indexes the library table at `lib` under `name`, and its C functions.
void index_library(lua_State *L, int index, int lib, const char *name) {
  set_if_absent(L, index, lib, std::string("L") + name);
  lua_pushnil(L);
  while (lua_next(L, lib)) {
    // The key's type is tested before lua_tostring, which would turn a number key into a string in
    // place and confuse lua_next.
    if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
      std::string code = std::string("F") + name;
      code.push_back('\0');
      code += lua_tostring(L, -2);
      set_if_absent(L, index, lua_gettop(L), code);
    }
    lua_pop(L, 1);
  }
}

bool decode(const char *s, size_t len, LookupName *out) {
  if (len == 0) return false;
  out->is_library = s[0] == 'L';
  if (out->is_library) {
    out->library.assign(s + 1, len - 1);
    out->key.clear();
    return true;
  }
  // The search starts after the tag, so a global function gives an empty library: "F\0print"
  // becomes "" and "print", while "Fstring\0len" becomes "string" and "len".
  const char *zero = static_cast<const char *>(memchr(s + 1, '\0', len - 1));
  if (!zero) return false;
  out->library.assign(s + 1, zero - (s + 1));
  out->key.assign(zero + 1, s + len - (zero + 1));
  return true;
}

// Pushes package.loaded of L, or nothing and false.
bool push_loaded(lua_State *L) {
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaded");
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
  }
  // Exactly one value is left to pop on either failure: a `package` that is no table, or its
  // `loaded` field.
  lua_pop(L, 1);
  return false;
}

// Pushes the library table `name` of L, or nothing and false.
bool push_library(lua_State *L, const std::string &name, bool allow_require) {
  // An empty library name stands for the globals table.
  if (name.empty()) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return true;
  }
  if (push_loaded(L)) {
    lua_getfield(L, -1, name.c_str());
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    if (allow_require) {
      lua_getglobal(L, "require");
      if (lua_isfunction(L, -1)) {
        lua_pushstring(L, name.c_str());
        if (lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1)) return true;
      }
      // One value is dropped whichever step failed: a non-function `require`, the error message of
      // the call, or a result that is no table.
      lua_pop(L, 1);
    }
    return false;
  }
  if (!is_standard(name.c_str())) return false;
  lua_getglobal(L, name.c_str());
  if (lua_istable(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

int count_loaded(lua_State *L) {
  // A state without package.loaded counts as -1, which is stored and compared like any other
  // count, so its index is not rebuilt on every refresh.
  if (!push_loaded(L)) return -1;
  int n = 0;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    ++n;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return n;
}

}  // namespace

void refresh_index(lua_State *L) {
  lua_pushlightuserdata(L, &count_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  // Only the number of entries is compared; functions added to an already loaded library need a
  // call of index_functions.
  bool fresh = lua_isnumber(L, -1) && lua_tointeger(L, -1) == count_loaded(L);
  lua_pop(L, 1);
  if (!fresh) index_functions(L);
}

void index_functions(lua_State *L) {
  int top = lua_gettop(L);
  lua_newtable(L);
  int index = lua_gettop(L);
  // Global functions, then the libraries in package.loaded (or the standard
  // ones among the globals when there is no package library).
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX)) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
      std::string code = "F";
      code.push_back('\0');
      code += lua_tostring(L, -2);
      set_if_absent(L, index, lua_gettop(L), code);
    }
    lua_pop(L, 1);
  }
  if (push_loaded(L)) {
    int loaded = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, loaded)) {
      // "_G" is skipped because the globals were indexed above under the empty library name.
      if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1) &&
          strcmp(lua_tostring(L, -2), "_G") != 0)
        index_library(L, index, lua_gettop(L), lua_tostring(L, -2));
      lua_pop(L, 1);
    }
  } else {
    for (const char *name : standard_names) {
      lua_getglobal(L, name);
      if (lua_istable(L, -1)) index_library(L, index, lua_gettop(L), name);
      lua_pop(L, 1);
    }
  }
  lua_pushlightuserdata(L, &index_key);
  lua_pushvalue(L, index);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &count_key);
  lua_pushinteger(L, count_loaded(L));
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_settop(L, top);
}

bool lookup_name(lua_State *L, int idx, LookupName *out) {
  int top = lua_gettop(L);
  // Made absolute before anything is pushed: with five values on the stack, -1 becomes 5.
  idx = idx < 0 ? top + idx + 1 : idx;
  lua_pushlightuserdata(L, &index_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool found = false;
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    size_t len;
    const char *s = lua_tolstring(L, -1, &len);
    found = s && decode(s, len, out);
  }
  lua_settop(L, top);
  return found;
}

bool lookup_push(lua_State *L, const LookupName &name, bool allow_require) {
  if (!push_library(L, name.library, allow_require)) return false;
  if (name.is_library) return true;
  lua_pushlstring(L, name.key.data(), name.key.size());
  lua_rawget(L, -2);
  // Drops the library table from under the result, so the caller gets one value on success and
  // none on failure.
  lua_remove(L, -2);
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

std::string lookup_text(const LookupName &name) {
  if (name.is_library) return name.library;
  if (name.library.empty()) return name.key;
  return name.library + "." + name.key;
}

}  // namespace morvex
