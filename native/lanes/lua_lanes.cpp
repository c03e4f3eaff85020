// lua51-lanes: the native core of the "lanes" script module.
//
//   thread_new(func, libs, cancelstep, priority, globals, ...)  a lane handle
//   thread_join(h [, timeout]), thread_status(h), thread_cancel(h [, timeout [, force]])
//   linda()          a new linda (methods send, receive, set, get, limit, deep)
//   check_libs(text) raises "Bad library name: %s" for a text gen would refuse
//   now_secs()       seconds since the epoch, with a fraction
//   cancel_error     the value a cancelled lane's cancel points raise
#include <sys/time.h>

#include <lua.hpp>

#include "lane.h"
#include "linda.h"
#include "universe.h"

namespace {

using namespace morvex::lanes;

int l_now_secs(lua_State *L) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  lua_pushnumber(L, static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6);
  return 1;
}

const luaL_Reg functions[] = {
    {"thread_new", lane_new},
    {"thread_join", lane_join},
    {"thread_status", lane_status},
    {"thread_cancel", lane_cancel},
    {"linda", linda_new},
    {"check_libs", lane_check_libs},
    {"now_secs", l_now_secs},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_lua51_lanes(lua_State *L) {
  register_lane_kind(L);
  lua_newtable(L);
  luaL_register(L, nullptr, functions);
  push_cancel_error(L);
  lua_setfield(L, -2, "cancel_error");
  return 1;
}
