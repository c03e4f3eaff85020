// The library opener of lane and keeper states.
#pragma once

#include <lua.hpp>
#include <string>

namespace morvex {

// Checks a library text: "*" for all, or names made of letters (runs of
// letters or "*"; anything else separates them).  Returns false and the first
// name that is not a library when there is one.
bool check_libs(const char *libs, std::string *bad);

// Opens the libraries that `libs` names on a fresh state: always base (with
// coroutine) first, then each named one of "package", "table", "io", "os",
// "string", "math" and "debug" ("*" for all of them).  Right after "package"
// it runs the module registry, enters the engine's ffi in package.preload
// and opens jit, so the state finds the native modules, ffi and the
// built-in scripts like the main state does; a state without "package"
// gets none of these.  Null `libs` opens base alone.  Raises "Bad library name: %s"
// for a name outside the list; run it in protected mode.
void luaG_openlibs(lua_State *L, const char *libs);

}  // namespace morvex
