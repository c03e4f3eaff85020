// morvex.sod.core: sound-data records and WAV loading for scripts.

#include <cstring>
#include <lua.hpp>

#include "box.h"
#include "info.h"
#include "sod.h"

namespace morvex {
namespace {

const char kKind[] = "sod*ptr";

sod *check_sod(lua_State *L) { return box_get<sod>(L, 1, kKind, "sod is null"); }

// The box on success, else nil and the message.
int load_result(lua_State *L, sod *s, bool ok) {
  // The box is still argument 1, so a successful load hands back the same object.
  if (ok) {
    lua_pushvalue(L, 1);
    return 1;
  }
  lua_pushnil(L);
  lua_pushstring(L, s->err);
  return 2;
}

int l_create(lua_State *L) {
  sod *s = sod_create();
  if (!s) return 0;
  box_push(L, kKind, s);
  return 1;
}

int l_destroy(lua_State *L) {
  // An emptied box must pass here, because the collector calls this again after a destroy by hand.
  void **slot = box_check(L, 1, kKind);
  sod_destroy(static_cast<sod *>(*slot));
  *slot = nullptr;
  return 0;
}

int l_load_file(lua_State *L) {
  sod *s = check_sod(L);
  size_t len;
  const char *path = luaL_checklstring(L, 2, &len);
  // The C path ends at its first zero byte: "a.wav", a zero and "x" have len 7 but strlen 5, and
  // would open "a.wav".
  if (strlen(path) != len) luaL_argerror(L, 2, "path holds a zero byte");
  return load_result(L, s, sod_load_file(s, path));
}

int l_load_data(lua_State *L) {
  sod *s = check_sod(L);
  size_t size;
  const char *bytes = luaL_checklstring(L, 2, &size);
  // The length goes along, so zero bytes in the data are fine. The reader copies the samples, so
  // the record doesn't depend on the Lua string afterwards.
  return load_result(L, s, sod_load_data(s, bytes, size));
}

// Expects the target table at index 2, where info_target leaves it; lua_setfield pops the number,
// so the table is on top again.
void set_number(lua_State *L, const char *name, lua_Number v) {
  lua_pushnumber(L, v);
  lua_setfield(L, 2, name);
}

int l_info(lua_State *L) {
  sod *s = check_sod(L);
  info_target(L, 2);
  set_number(L, "fmt", s->fmt);
  set_number(L, "sample_size", s->sample_size);
  set_number(L, "samples", s->samples);
  set_number(L, "chanels", s->chanels);
  set_number(L, "data_sizeof", s->data_sizeof);
  set_number(L, "freq", s->freq);
  // A borrowed address: destroying the record or loading another sample chunk frees these bytes.
  // With nothing loaded it is a null light userdata, not nil.
  lua_pushlightuserdata(L, s->data);
  lua_setfield(L, 2, "data");
  if (s->err)
    lua_pushstring(L, s->err);
  else
    lua_pushnil(L);
  lua_setfield(L, 2, "err");
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"create", l_create},       {"destroy", l_destroy}, {"load_file", l_load_file},
    {"load_data", l_load_data}, {"info", l_info},       {nullptr, nullptr},
};

}  // namespace
}  // namespace morvex

extern "C" int luaopen_morvex_sod_core(lua_State *L) {
  // The metatable must exist before the first create, since box_push looks it up by kind.
  morvex::box_register(L, morvex::kKind, morvex::l_destroy);
  lua_newtable(L);
  luaL_register(L, nullptr, morvex::kFunctions);
  return 1;
}
