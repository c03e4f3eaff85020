// morvex.ogg.core: the push/pull Ogg Vorbis decoder for scripts.

#include <lua.hpp>

#include "box.h"
#include "info.h"
#include "dogg.h"
#include "lazy_lib.h"

namespace morvex {
namespace {

const char kKind[] = "dogg*ptr";

dogg *check_dogg(lua_State *L) { return box_get<dogg>(L, 1, kKind, "dogg is null"); }

// Pushing and pulling need an opened stream; a closed decoder holds no
// library state to work on.
dogg *check_open(lua_State *L) {
  dogg *d = check_dogg(L);
  if (!d->open) luaL_error(L, "dogg is not open");
  return d;
}

int l_create(lua_State *L) {
  dogg *d = dogg_create();
  if (!d) return 0;
  box_push(L, kKind, d);
  return 1;
}

int l_destroy(lua_State *L) {
  // This uses box_check rather than check_dogg because the collector also runs it on a box already
  // emptied by hand; the null in the slot then reaches dogg_destroy, which ignores it.
  void **slot = box_check(L, 1, kKind);
  dogg_destroy(static_cast<dogg *>(*slot));
  *slot = nullptr;
  return 0;
}

int l_open(lua_State *L) {
  // Opening an open decoder restarts it: dogg_open closes the stream first, then zeroes the whole
  // record, err included.
  dogg_open(check_dogg(L));
  return 0;
}

int l_close(lua_State *L) {
  dogg_close(check_dogg(L));
  return 0;
}

int l_push(lua_State *L) {
  dogg *d = check_open(L);
  size_t size = 0;
  const char *bytes = nullptr;
  // A number is pushed as its text, so 12 adds two bytes. Other types leave size at 0, and the
  // push then only clears err.
  if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER)
    bytes = lua_tolstring(L, 2, &size);
  if (!dogg_push(d, bytes, size)) luaL_error(L, "dogg cannot buffer that many bytes");
  return 0;
}

int l_pull(lua_State *L) {
  dogg *d = check_open(L);
  int n = dogg_pull(d);
  if (n == 0) return 0;
  // n counts samples over all channels, not frames: 100 stereo frames give n = 200 and a string of
  // 400 bytes. Samples from the stream's last page arrive with err already set to "end", so a
  // script must use them before it stops.
  lua_pushlstring(L, reinterpret_cast<const char *>(d->samples), n * sizeof(int16_t));
  return 1;
}

int l_info(lua_State *L) {
  dogg *d = check_dogg(L);
  info_target(L, 2);
  lua_pushnumber(L, dogg_channels(d));
  lua_setfield(L, 2, "channels");
  lua_pushnumber(L, static_cast<lua_Number>(dogg_rate(d)));
  lua_setfield(L, 2, "rate");
  // Nil removes the field, so a table reused across calls keeps no old message.
  if (d->err)
    lua_pushstring(L, d->err);
  else
    lua_pushnil(L);
  lua_setfield(L, 2, "err");
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"create", l_create}, {"destroy", l_destroy}, {"open", l_open}, {"close", l_close},
    {"push", l_push},     {"pull", l_pull},       {"info", l_info}, {nullptr, nullptr},
};

}  // namespace
}  // namespace morvex

extern "C" int luaopen_morvex_ogg_core(lua_State *L) {
  morvex::lazy_require(L, morvex::ogg_lib);
  morvex::lazy_require(L, morvex::vorbis_lib);
  // The kind is registered before the function table is handed out, so it exists by the time
  // create pushes a box.
  morvex::box_register(L, morvex::kKind, morvex::l_destroy);
  lua_newtable(L);
  luaL_register(L, nullptr, morvex::kFunctions);
  return 1;
}
