// profiler: logs every function call of a script state to a file.
//
//   profiler.start([file])   -- true and the file name; raises when the file
//                            -- cannot be made or a profile already runs
//   profiler.stop()          -- true once the log is complete; false when no
//                            -- profile runs; nil and a message on a write error
//
// The log (see call_log.h) holds a header line and then one tab-separated line
// per finished call: stack level, source, function name, line defined, the
// caller's current line, the time in the function itself and the time with
// its callees, in seconds of wall-clock time less the profiler's own time.
// Without a file name the log goes to a new file "lprof_XXXXXX.out" in the
// current directory.  A profile still running when the state closes is
// finished then.
//
// The hook is a state-wide one, so every coroutine of the state is profiled;
// the JIT compiler is switched off while a profile runs, because compiled
// code calls no hooks, and switched back on afterwards if it was on.

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <lua.hpp>
#include <string>

#include "call_log.h"

namespace {

// Registry key of the state's running profile.
char profile_key;

const char kProfileKind[] = "profiler*run";

struct Profile {
  FILE *file;
  morvex::CallLog *log;
  bool jit_was_on;
};

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The number of frames on L's stack, found by a doubling then halving search
// (each lua_getstack walks the frames, so a linear count would be quadratic).
int stack_depth(lua_State *L) {
  lua_Debug ar;
  int lo = 0, hi = 1;
  if (!lua_getstack(L, 0, &ar)) return 0;
  while (lua_getstack(L, hi, &ar)) {
    lo = hi;
    hi *= 2;
  }
  while (hi - lo > 1) {
    int mid = lo + (hi - lo) / 2;
    if (lua_getstack(L, mid, &ar)) lo = mid;
    else hi = mid;
  }
  return lo + 1;
}

Profile *running_profile(lua_State *L) {
  lua_pushlightuserdata(L, &profile_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  Profile *p = static_cast<Profile *>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return p && p->log ? p : nullptr;
}

void hook(lua_State *L, lua_Debug *ar) {
  double began = now();
  Profile *p = running_profile(L);
  if (!p) return;
  int depth = stack_depth(L);
  if (ar->event == LUA_HOOKCALL) {
    morvex::FrameInfo info;
    if (lua_getinfo(L, "Sn", ar)) {
      info.set_source(ar->short_src);
      if (ar->name) info.set_name(ar->name);
      else info.set_name(strcmp(ar->what, "main") == 0 ? "(main chunk)" : "(anonymous)");
      info.line_defined = ar->linedefined;
    }
    lua_Debug caller;
    if (lua_getstack(L, 1, &caller) && lua_getinfo(L, "l", &caller))
      info.current_line = caller.currentline;
    p->log->enter(L, depth, info, began);
  } else {
    p->log->leave(L, depth, began);
  }
  p->log->resume(began, now());
}

// Reads jit.status() of the state's jit library; false when there is none.
bool jit_is_on(lua_State *L) {
  lua_getglobal(L, "jit");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_getfield(L, -1, "status");
  bool on = false;
  if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0) on = lua_toboolean(L, -1);
  lua_pop(L, 2);
  return on;
}

// Ends the run: no more hook calls, open frames written, file closed.
// Returns false when writing the log failed.
bool end_profile(lua_State *L, Profile *p) {
  if (!p->log) return true;
  lua_sethook(L, nullptr, 0, 0);
  p->log->finish(now());
  delete p->log;
  p->log = nullptr;
  bool ok = !ferror(p->file);
  if (fclose(p->file) != 0) ok = false;
  p->file = nullptr;
  if (p->jit_was_on) luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_ON);
  return ok;
}

int profile_gc(lua_State *L) {
  end_profile(L, static_cast<Profile *>(luaL_checkudata(L, 1, kProfileKind)));
  return 0;
}

// Opens the log file: the given name, or a new unique one in the current
// directory.  Returns null with errno set on failure.
FILE *open_log(const char *path, std::string *name) {
  if (path) {
    *name = path;
    return fopen(path, "w");
  }
  char pattern[] = "lprof_XXXXXX.out";
  int fd = mkstemps(pattern, 4);
  if (fd < 0) {
    *name = "lprof_XXXXXX.out";
    return nullptr;
  }
  *name = pattern;
  FILE *f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}

int l_start(lua_State *L) {
  size_t path_len = 0;
  const char *path = luaL_optlstring(L, 1, nullptr, &path_len);
  // The log would be opened only up to the zero byte: another file than the
  // one named.
  if (path && strlen(path) != path_len) luaL_argerror(L, 1, "file name holds a zero byte");
  if (running_profile(L)) return luaL_error(L, "profiler: a profile is already running");
  std::string name;
  FILE *file = open_log(path, &name);
  if (!file)
    return luaL_error(L, "profiler: cannot open output file '%s': %s", name.c_str(),
                      strerror(errno));
  setvbuf(file, nullptr, _IOFBF, 1 << 16);
  Profile *p = static_cast<Profile *>(lua_newuserdata(L, sizeof(Profile)));
  p->file = file;
  p->log = nullptr;
  p->jit_was_on = false;
  luaL_getmetatable(L, kProfileKind);
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &profile_key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  p->log = new morvex::CallLog(file);
  p->jit_was_on = jit_is_on(L);
  if (p->jit_was_on) {
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
  }
  lua_sethook(L, hook, LUA_MASKCALL | LUA_MASKRET, 0);
  lua_pushboolean(L, 1);
  lua_pushstring(L, name.c_str());
  return 2;
}

int l_stop(lua_State *L) {
  Profile *p = running_profile(L);
  if (!p) {
    lua_pushboolean(L, 0);
    return 1;
  }
  // The call of stop itself is not part of the profile.
  lua_sethook(L, nullptr, 0, 0);
  p->log->discard(L, stack_depth(L));
  bool ok = end_profile(L, p);
  lua_pushlightuserdata(L, &profile_key);
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  if (!ok) {
    lua_pushnil(L);
    lua_pushliteral(L, "profiler: error writing the log");
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

const luaL_Reg functions[] = {
    {"start", l_start},
    {"stop", l_stop},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_profiler(lua_State *L) {
  if (luaL_newmetatable(L, kProfileKind)) {
    lua_pushcfunction(L, profile_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  lua_newtable(L);
  luaL_register(L, nullptr, functions);
  return 1;
}
