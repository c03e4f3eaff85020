#include "openlibs.h"

#include <cctype>
#include <cstring>

#include "lookup.h"
#include "registry.h"

namespace morvex {
namespace {

struct Lib {
  const char *name;
  lua_CFunction open;
};

// In the order "*" opens them.
const Lib libs_list[] = {
    {LUA_LOADLIBNAME, luaopen_package}, {LUA_TABLIBNAME, luaopen_table},
    {LUA_IOLIBNAME, luaopen_io},        {LUA_OSLIBNAME, luaopen_os},
    {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
    {LUA_DBLIBNAME, luaopen_debug},
};

// Names that come with base.
const char *const with_base[] = {"base", LUA_COLIBNAME};

bool is_name_char(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '*'; }

bool same(const char *p, size_t len, const char *name) {
  return strlen(name) == len && strncmp(p, name, len) == 0;
}

// Calls fn(start, length) for every name of the text; stops when fn returns false.
template <class Fn>
bool each_name(const char *libs, Fn fn) {
  const char *p = libs;
  while (*p) {
    while (*p && !is_name_char(*p)) ++p;
    // "string,math" gives two runs, but "*io" is a single run, since '*' counts as a name
    // character, and it matches no library.
    size_t len = 0;
    while (is_name_char(p[len])) ++len;
    if (len > 0 && !fn(p, len)) return false;
    p += len;
  }
  return true;
}

bool known(const char *p, size_t len) {
  if (same(p, len, "*")) return true;
  // These pass the check but match nothing in libs_list, because base is opened whatever the text
  // says.
  for (const char *name : with_base)
    if (same(p, len, name)) return true;
  for (const Lib &lib : libs_list)
    if (same(p, len, lib.name)) return true;
  return false;
}

void open_one(lua_State *L, const Lib &lib) {
  lua_pushcfunction(L, lib.open);
  lua_pushstring(L, lib.name);
  lua_call(L, 1, 0);
  if (lib.open != luaopen_package) return;
  // What the main state's opener adds besides the standard libraries: the
  // module registry, the engine's ffi in the preload table (the window
  // layer needs it) and jit (which also turns the compiler on).
  lua_preloadlibs(L);
  preload_ffi(L);
  lua_pushcfunction(L, luaopen_jit);
  lua_pushstring(L, LUA_JITLIBNAME);
  lua_call(L, 1, 0);
}

}  // namespace

bool check_libs(const char *libs, std::string *bad) {
  return each_name(libs, [&](const char *p, size_t len) {
    if (known(p, len)) return true;
    bad->assign(p, len);
    return false;
  });
}

void luaG_openlibs(lua_State *L, const char *libs) {
  std::string bad;
  if (libs && !check_libs(libs, &bad)) luaL_error(L, "Bad library name: %s", bad.c_str());
  lua_pushcfunction(L, luaopen_base);
  lua_pushstring(L, "");
  lua_call(L, 1, 0);
  if (libs) {
    // The flags keep a library from being opened twice when the text names it again, as in "io,*".
    bool opened[sizeof libs_list / sizeof libs_list[0]] = {};
    each_name(libs, [&](const char *p, size_t len) {
      for (size_t i = 0; i < sizeof libs_list / sizeof libs_list[0]; i++) {
        if (!opened[i] && (same(p, len, "*") || same(p, len, libs_list[i].name))) {
          opened[i] = true;
          open_one(L, libs_list[i]);
        }
      }
      return true;
    });
  }
  index_functions(L);
}

}  // namespace morvex
