// morvex.speak.core: speech synthesis for scripts.  One voice serves the
// whole process; setup installs its model vectors once.
//
// flite keeps the voice, its feature settings and its error jump point in
// process-wide state, so lanes that speak at the same time would garble one
// another's lines: every call into the voice holds one lock.

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "anchor.h"
#include "bytes.h"
#include "float32.h"
#include "lazy_lib.h"
#include "speech.h"

namespace {

using morvex::Bytes;
namespace speak = morvex::speak;

const char kNotSetUp[] = "speech is not set up (setup has not run)";

std::mutex voice_lock;

bool set_up() {
  std::lock_guard<std::mutex> hold(voice_lock);
  return speak::is_set_up();
}

void check_set_up(lua_State *L) {
  if (!set_up()) luaL_error(L, kNotSetUp);
}

// __gc of the sentinel that setup leaves in the registry: it runs only when
// the state that set up closes (a lane that ends, or the process's state at
// exit), while the data it anchored is still there to be copied.
int l_state_closing(lua_State *L) {
  std::lock_guard<std::mutex> hold(voice_lock);
  speak::copy_model_data();
  return 0;
}

// setup(data, idx): installs the voice model files' bytes once per process.
// The voice reads the data in place, so it stays referenced from this
// state's registry; should the state close before the process ends, the
// voice takes a copy of its own first.
int l_setup(lua_State *L) {
  if (set_up()) return 0;
  Bytes data = morvex::check_bytes(L, 1);
  Bytes idx = morvex::check_bytes(L, 2);
  std::string err;  // the message lives in a buffer that the lock guards
  {
    std::lock_guard<std::mutex> hold(voice_lock);
    // Another lane may have set up meanwhile; this call then changes nothing.
    if (speak::is_set_up()) return 0;
    if (const char *msg = speak::setup(data.data, data.size, idx.data, idx.size)) err = msg;
  }
  if (!err.empty()) return luaL_error(L, "%s", err.c_str());
  morvex::anchor(L, 1);
  lua_newuserdata(L, 0);
  lua_newtable(L);
  lua_pushcfunction(L, l_state_closing);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  morvex::anchor(L, -1);
  lua_pop(L, 1);
  return 0;
}

// The field `name` of the options table at index 1 as a number (or a
// string that reads as one), else `fallback`.
float option(lua_State *L, const char *name, float fallback) {
  lua_getfield(L, 1, name);
  float v = lua_isnumber(L, -1) ? morvex::to_float(lua_tonumber(L, -1)) : fallback;
  lua_pop(L, 1);
  return v;
}

// The largest duration stretch taken.  flite's work and output grow with
// the stretch (a line at 100 is a hundred times as long), a stretch of
// thousands runs for minutes and one of NaN crashes it.
const float kMaxStretch = 100;

// voice([{mean, stddev, stretch}]): pitch mean and spread in Hz and the
// duration stretch; missing or unreadable values take 100, 10 and 1.
int l_voice(lua_State *L) {
  check_set_up(L);
  float mean = 100, stddev = 10, stretch = 1;
  if (lua_istable(L, 1)) {
    mean = option(L, "mean", mean);
    stddev = option(L, "stddev", stddev);
    stretch = option(L, "stretch", stretch);
  }
  if (!(stretch <= kMaxStretch))
    return luaL_argerror(L, 1, "stretch must be a number no larger than 100");
  std::lock_guard<std::mutex> hold(voice_lock);
  speak::set_voice(mean, stddev, stretch);
  return 0;
}

// text(s) -> userdata of 16-bit mono samples at 16000 Hz, its size in
// bytes; nil and a message when flite makes no wave.
int l_text(lua_State *L) {
  const char *s = luaL_checkstring(L, 1);
  check_set_up(L);
  std::vector<int16_t> samples;
  bool made;
  {
    std::lock_guard<std::mutex> hold(voice_lock);
    made = speak::speak(s, &samples);
  }
  if (!made) {
    lua_pushnil(L);
    lua_pushliteral(L, "speech synthesis failed");
    return 2;
  }
  size_t size = samples.size() * sizeof(int16_t);
  memcpy(lua_newuserdata(L, size), samples.data(), size);
  lua_pushnumber(L, lua_Number(size));
  return 2;
}

}  // namespace

extern "C" int luaopen_morvex_speak_core(lua_State *L) {
  morvex::lazy_require(L, morvex::flite_lib);
  morvex::lazy_require(L, morvex::flite_slt_lib);
  lua_newtable(L);
  lua_pushcfunction(L, l_setup);
  lua_setfield(L, -2, "setup");
  lua_pushcfunction(L, l_voice);
  lua_setfield(L, -2, "voice");
  lua_pushcfunction(L, l_text);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, "text");
  lua_setfield(L, -2, "test");
  return 1;
}
