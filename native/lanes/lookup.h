// Names for the values that are not copied between states but found again
// by name in the receiving state: C functions of loaded libraries, and the
// library tables themselves.
//
// A library table is named by its key in package.loaded (or, in a state
// without "package", its global name when it is a standard library); a C
// function by its library and its key there ("" for a global function).
#pragma once

#include <lua.hpp>
#include <string>

namespace morvex {

struct LookupName {
  bool is_library = false;  // a library table, else a function in one
  std::string library;      // "" for the global table
  std::string key;          // the function's key in the library
};

// Rebuilds L's index of library tables and C functions.
void index_functions(lua_State *L);

// Rebuilds L's index when package.loaded has gained or lost entries since it
// was built (a cheap count), so libraries required later are found.
void refresh_index(lua_State *L);

// The name of the table or C function at `idx` of L, from L's index.
// Returns false when it has none.
bool lookup_name(lua_State *L, int idx, LookupName *out);

// Pushes the value that `name` stands for in L and returns true, or pushes
// nothing and returns false.  With allow_require a library L has not loaded
// yet is required (in protected mode).
bool lookup_push(lua_State *L, const LookupName &name, bool allow_require);

// "string.format", "print", "morvex.pack": the name as a script would write it.
std::string lookup_text(const LookupName &name);

}  // namespace morvex
