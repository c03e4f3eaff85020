// A lane's state is made and filled on the creating thread (libraries, the
// lane's globals, the function and its arguments, all copied), then handed to
// a thread of its own.  Once the thread has set `finished`, the state is
// still only read by the handle's owner, which copies the results out.
//
// The lane's stack while it runs: [1] error handler, [2] function, then its
// arguments; when it has ended: [1] error handler, then its results, or the
// error value and the traceback table.
#include "lane.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "copy.h"
#include "openlibs.h"
#include "universe.h"

namespace morvex {
namespace lanes {
namespace {

const char kLaneKind[] = "lanes.lane";
char finalizers_key;
char stack_key;

using LanePtr = std::shared_ptr<Lane>;
using Clock = std::chrono::steady_clock;

constexpr double kForever = 1e9;

// --- inside the lane ---------------------------------------------------------------

// The error handler: keeps a traceback of the failing lane as a table of
// lines (the third result of join), and the error value as it is.
int on_error(lua_State *L) {
  if (is_cancel_error(L, 1)) return 1;
  const char *msg = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
  luaL_traceback(L, L, msg, 1);
  const char *text = lua_tostring(L, -1);
  lua_pushlightuserdata(L, &stack_key);
  lua_newtable(L);
  int n = 0;
  for (const char *p = text; p && *p;) {
    const char *end = strchr(p, '\n');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    lua_pushlstring(L, p, len);
    lua_rawseti(L, -2, ++n);
    p = end ? end + 1 : p + len;
  }
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_settop(L, 1);
  return 1;
}

// cancel_test(): true once the lane has been asked to stop.
int g_cancel_test(lua_State *L) {
  lua_pushboolean(L, current_lane && current_lane->cancel.load());
  return 1;
}

// set_finalizer(f): f runs when the lane ends, however it ends; it gets the
// error value and traceback table when the lane failed.
int g_set_finalizer(lua_State *L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_pushlightuserdata(L, &finalizers_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &finalizers_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_pushvalue(L, 1);
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  return 0;
}

// set_debug_threadname(name): names the thread for debuggers (15 bytes kept).
int g_set_debug_threadname(lua_State *L) {
  char name[16];
  strncpy(name, luaL_checkstring(L, 1), sizeof name - 1);
  name[sizeof name - 1] = '\0';
  pthread_setname_np(pthread_self(), name);
  return 0;
}

// The instruction-count hook of a lane made with cancelstep.
void cancel_hook(lua_State *L, lua_Debug *) {
  if (current_lane && current_lane->cancel.load()) {
    push_cancel_error(L);
    lua_error(L);
  }
}

// Runs the finalizers, last set first.  Returns false (with the error value
// on top) when one fails.
bool run_finalizers(lua_State *L, bool failed) {
  lua_pushlightuserdata(L, &finalizers_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return true;
  }
  int list = lua_gettop(L);
  for (int i = static_cast<int>(lua_objlen(L, list)); i >= 1; i--) {
    lua_rawgeti(L, list, i);
    int nargs = 0;
    if (failed) {
      lua_pushvalue(L, 2);
      lua_pushlightuserdata(L, &stack_key);
      lua_rawget(L, LUA_REGISTRYINDEX);
      nargs = 2;
    }
    if (lua_pcall(L, nargs, 0, 1) != 0) {
      lua_remove(L, list);
      return false;
    }
  }
  lua_pop(L, 1);
  return true;
}

void close_lane(Lane *lane) {
  if (lane->L) lua_close(lane->L);
  lane->L = nullptr;
  unregister_lane(lane);
}

void run_lane(LanePtr lane) {
  current_lane = lane.get();
  lua_State *L = lane->L;
  Status final;
  if (lane->cancel) {
    final = Status::cancelled;
    lua_settop(L, 1);
  } else {
    lane->status = Status::running;
    int rc = lua_pcall(L, lane->nargs, LUA_MULTRET, 1);
    if (rc == 0) {
      final = Status::done;
      if (!run_finalizers(L, false)) {
        // A failing finalizer fails the lane.
        lua_insert(L, 2);
        final = Status::error;
      }
    } else {
      final = is_cancel_error(L, -1) ? Status::cancelled : Status::error;
      lua_settop(L, 2);
      if (!run_finalizers(L, final == Status::error)) {
        lua_insert(L, 2);
        final = Status::error;
      }
    }
    if (final == Status::error) {
      lua_settop(L, 2);
      lua_pushlightuserdata(L, &stack_key);
      lua_rawget(L, LUA_REGISTRYINDEX);
    }
  }
  current_lane = nullptr;
  {
    std::lock_guard<std::mutex> lk(lane->mu);
    lane->status = final;
    lane->finished = true;
    lane->done_cv.notify_all();
    if (!lane->detached) return;
  }
  // The handle has gone: nobody will read the results.
  close_lane(lane.get());
}

// --- making a lane ------------------------------------------------------------------

int open_lane_state(lua_State *L) {
  const char *libs = static_cast<const char *>(lua_touserdata(L, 1));
  luaG_openlibs(L, libs);
  lua_register(L, "cancel_test", g_cancel_test);
  lua_register(L, "set_finalizer", g_set_finalizer);
  lua_register(L, "set_debug_threadname", g_set_debug_threadname);
  return 0;
}

LanePtr *check_handle(lua_State *L, int idx) {
  return static_cast<LanePtr *>(luaL_checkudata(L, idx, kLaneKind));
}

Lane *check_lane(lua_State *L, int idx) {
  LanePtr *p = check_handle(L, idx);
  if (!*p) luaL_argerror(L, idx, "lane handle already released");
  return p->get();
}

// The box keeps its moved-from (empty) pointer, so a second call (by hand,
// then by the collector) finds nothing to release.
int handle_gc(lua_State *L) {
  LanePtr *p = check_handle(L, 1);
  LanePtr lane = std::move(*p);
  if (!lane) return 0;
  {
    std::lock_guard<std::mutex> lk(lane->mu);
    if (!lane->finished) {
      // Still running: it goes on alone and closes its own state at the end.
      lane->detached = true;
      return 0;
    }
  }
  close_lane(lane.get());
  return 0;
}

// The optional timeout at `idx` in seconds: `dflt` when absent (negative
// meaning for ever).
double opt_timeout(lua_State *L, int idx, double dflt) {
  if (lua_isnoneornil(L, idx)) return dflt;
  double secs = luaL_checknumber(L, idx);
  if (!(secs > 0)) return 0;  // also NaN
  return secs >= kForever ? -1 : secs;
}

// Waits until the lane has finished or `secs` (negative: for ever) have passed.
bool wait_finished(Lane *lane, double secs) {
  std::unique_lock<std::mutex> lk(lane->mu);
  auto done = [lane] { return lane->finished; };
  if (secs < 0) {
    lane->done_cv.wait(lk, done);
    return true;
  }
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(secs));
  return lane->done_cv.wait_until(lk, deadline, done);
}

void raise_bad_libs(lua_State *L, const char *libs) {
  std::string bad;
  if (!check_libs(libs, &bad)) luaL_error(L, "Bad library name: %s", bad.c_str());
}

}  // namespace

int lane_check_libs(lua_State *L) {
  raise_bad_libs(L, luaL_checkstring(L, 1));
  return 0;
}

int lane_new(lua_State *L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const char *libs = luaL_optstring(L, 2, nullptr);
  lua_Integer cancelstep = luaL_optinteger(L, 3, 0);
  lua_Integer priority = luaL_optinteger(L, 4, 0);
  luaL_argcheck(L, priority >= -2 && priority <= 2, 4, "priority must be from -2 to 2");
  luaL_argcheck(L, cancelstep >= 0, 3, "cancelstep must not be negative");
  if (!lua_isnoneornil(L, 5)) luaL_checktype(L, 5, LUA_TTABLE);
  int nargs = lua_gettop(L) > 5 ? lua_gettop(L) - 5 : 0;
  if (libs) raise_bad_libs(L, libs);
  lua_settop(L, 5 + nargs);

  lua_State *L2 = luaL_newstate();
  if (!L2) return luaL_error(L, "cannot make a lane: not enough memory");
  if (lua_cpcall(L2, open_lane_state, const_cast<char *>(libs)) != 0) {
    std::string msg = lua_tostring(L2, -1) ? lua_tostring(L2, -1) : "unknown error";
    lua_close(L2);
    return luaL_error(L, "cannot open the lane's libraries: %s", msg.c_str());
  }
  lua_settop(L2, 0);
  lua_pushcfunction(L2, on_error);

  // The globals, the function and the arguments in one copy, so what they
  // share stays shared in the lane: L2 gets [2] globals or nil, [3] the
  // function, then the arguments.
  lua_pushvalue(L, 1);
  lua_insert(L, 6);
  std::string err;
  if (!copy_values(L, 5, 2 + nargs, L2, true, &err)) {
    lua_close(L2);
    return luaL_error(L, "cannot pass the lane's function or arguments: %s", err.c_str());
  }
  if (lua_istable(L2, 2)) {
    lua_pushnil(L2);
    while (lua_next(L2, 2)) {
      lua_pushvalue(L2, -2);
      lua_insert(L2, -2);
      lua_settable(L2, LUA_GLOBALSINDEX);
    }
  }
  lua_remove(L2, 2);
  if (cancelstep > 0) {
    // Compiled code runs no hooks, so such a lane runs interpreted.
    luaJIT_setmode(L2, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(L2, cancel_hook, LUA_MASKCOUNT,
                static_cast<int>(cancelstep > 1000000000 ? 1000000000 : cancelstep));
  }

  LanePtr lane = std::make_shared<Lane>();
  lane->L = L2;
  lane->nargs = nargs;
  void *mem = lua_newuserdata(L, sizeof(LanePtr));
  LanePtr *box = new (mem) LanePtr(lane);
  luaL_getmetatable(L, kLaneKind);
  lua_setmetatable(L, -2);
  register_lane(lane);
  try {
    // The thread is never joined: its end is told by `finished`, and its
    // share of the lane keeps the record alive until it returns.
    std::thread(run_lane, lane).detach();
  } catch (const std::system_error &e) {
    box->reset();
    close_lane(lane.get());
    return luaL_error(L, "cannot start a thread for the lane: %s", e.what());
  }
  return 1;
}

// h:join([timeout]): the lane's results once it is done; nil, the error and
// the traceback table when it failed; nothing when it was cancelled; nil at
// the timeout.
int lane_join(lua_State *L) {
  Lane *lane = check_lane(L, 1);
  if (!wait_finished(lane, opt_timeout(L, 2, -1))) {
    lua_pushnil(L);
    return 1;
  }
  lua_settop(L, 1);
  lua_State *L2 = lane->L;
  std::string err;
  switch (lane->status.load()) {
    case Status::done: {
      int n = lua_gettop(L2) - 1;
      if (!lua_checkstack(L, n + 4)) return luaL_error(L, "too many lane results");
      if (!copy_values(L2, 2, n, L, true, &err))
        return luaL_error(L, "cannot take the lane's results: %s", err.c_str());
      return n;
    }
    case Status::error:
      lua_pushnil(L);
      if (!copy_values(L2, 2, 2, L, true, &err))
        return luaL_error(L, "cannot take the lane's error: %s", err.c_str());
      return 3;
    default:
      return 0;
  }
}

int lane_status(lua_State *L) {
  lua_pushstring(L, status_name(check_lane(L, 1)->status.load()));
  return 1;
}

// h:cancel([timeout [, force]]): asks the lane to stop at its next cancel
// point (a linda operation, cancel_test(), or every cancelstep instructions)
// and waits up to timeout seconds (default 0).  True when the lane has ended
// by then.  A lane is never killed: force is accepted and changes nothing.
int lane_cancel(lua_State *L) {
  Lane *lane = check_lane(L, 1);
  double secs = opt_timeout(L, 2, 0);
  request_cancel(lane);
  lua_pushboolean(L, wait_finished(lane, secs));
  return 1;
}

void register_lane_kind(lua_State *L) {
  if (luaL_newmetatable(L, kLaneKind)) {
    lua_pushcfunction(L, handle_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
}

}  // namespace lanes
}  // namespace morvex
