// The module registry: the native modules in package.preload and two
// searchers (registered archives, then the built-in scripts) appended to
// package.loaders.  Every script state that opens the package library runs it.
#pragma once

#include <cstddef>
#include <lua.hpp>

#include "builtin.h"

namespace morvex {

// Enters the native open functions in package.preload, then runs
// install_internal_loaders.  Leaves the stack as it found it.
void lua_preloadlibs(lua_State *L);

// Appends the archive searcher chunk and internal_searcher to
// package.loaders.  Raises when the archive searcher does not compile.
void install_internal_loaders(lua_State *L);

// The row of the built-in module whose name is exactly the `len` bytes at
// `name` (a zero byte among them matches no row), or null.
const InternalSource *find_internal_source(const char *name, size_t len);

// package.loaders entry over the built-in table.
int internal_searcher(lua_State *L);

// Enters the engine's ffi open function in the preload table under "ffi".
void preload_ffi(lua_State *L);

// Opens the standard libraries, the registry and the ffi preload entry on a
// fresh main state: the library-opening step of the interpreter.
void open_libs(lua_State *L);

}  // namespace morvex
