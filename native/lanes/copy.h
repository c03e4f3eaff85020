// Copying values from one state to another, for lane arguments and results
// and for linda data.
//
// nil, booleans, numbers, strings and light userdata are copied as they are;
// tables deeply, with their metatables, keeping shared and cyclic parts
// shared; Lua functions as their bytecode with each upvalue copied in turn
// and the receiving state's globals as environment; lindas as the receiving
// state's proxy of the same linda.  Library tables and C functions are not
// copied but found again by name in the receiving state (its own `string`,
// `string.format`, `morvex.pack`, ...); the globals table becomes the
// receiving state's globals.  Other userdata and coroutines cannot be copied.
#pragma once

#include <lua.hpp>
#include <string>

namespace morvex {
namespace lanes {

// Copies the n values of S's stack from index `first` onto D's stack, in
// order.  With allow_require, a library that D has not loaded is required
// there (only when D runs on the calling thread and is not the keeper).
// On failure D's stack is left as it was and *err says why.  S's stack is
// always left as it was.
bool copy_values(lua_State *S, int first, int n, lua_State *D, bool allow_require,
                 std::string *err);

}  // namespace lanes
}  // namespace morvex
