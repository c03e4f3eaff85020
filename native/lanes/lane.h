// Lanes: Lua functions running on threads of their own, each in a state of
// its own opened by luaG_openlibs.
#pragma once

#include <lua.hpp>

namespace morvex {
namespace lanes {

// core.thread_new(func, libs, cancelstep, priority, globals, args...): starts
// a lane and returns its handle (see lua_lanes.cpp for the handle methods).
int lane_new(lua_State *L);

// Handle methods: join(timeout), status(), cancel(timeout, force).
int lane_join(lua_State *L);
int lane_status(lua_State *L);
int lane_cancel(lua_State *L);

// Creates the handle metatable in L (once).
void register_lane_kind(lua_State *L);

// core.check_libs(text): raises "Bad library name: %s" as gen does.
int lane_check_libs(lua_State *L);

}  // namespace lanes
}  // namespace morvex
