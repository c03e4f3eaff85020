// morvex.grdmap.core: tile maps in "grdmap*ptr" boxes.
//
// A map's box keeps the image box it was given referenced, so the image
// lives as long as the map may read it, and the record is taken from that
// box again before every operation that reads pixels (loading or resetting
// an image puts a new record into its box).  The library then refuses to
// read when the image's format or size differs from what was cut up.
#include <cstdlib>

#include "anchor.h"
#include "box.h"
#include "grdmap.h"
#include "info.h"
#include "int32.h"
#include "lua_grd.h"

namespace {

const char kKind[] = "grdmap*ptr";
const char kEmpty[] = "bad grdmap userdata";

// What the box points to: the map and the reference to its image box.
struct MapRecord {
  grdmap map;
  int image_ref;
};

MapRecord *check_map(lua_State *L, int idx) {
  return morvex::box_get<MapRecord>(L, idx, kKind, kEmpty);
}

void drop_image(lua_State *L, MapRecord *m) {
  morvex::unanchor(L, &m->image_ref);
  m->map.image = nullptr;
}

// The record the map's image box holds now (null when the map has none).
// Raises "bad grd userdata" when that box has been emptied since.
grd *current_image(lua_State *L, MapRecord *m) {
  if (m->image_ref == LUA_NOREF) return nullptr;
  lua_rawgeti(L, LUA_REGISTRYINDEX, m->image_ref);
  grd *g = lua_grd_check(L, lua_gettop(L));
  lua_pop(L, 1);
  return g;
}

// Points the map at its image before an operation that reads the tiles'
// pixels; a map without tiles reads nothing and needs no live image.
void attach_image(lua_State *L, MapRecord *m) {
  if (m->map.count > 0) m->map.image = current_image(L, m);
}

int return_box(lua_State *L) {
  lua_pushvalue(L, 1);
  return 1;
}

// The box, or the map's error text raised.
int finish(lua_State *L, MapRecord *m, int ok) {
  if (!ok) return luaL_error(L, "%s", m->map.err ? m->map.err : "grdmap failed");
  return return_box(L);
}

int l_create(lua_State *L) {
  // The box first, so that a failing allocation of it leaves nothing behind.
  void **slot = morvex::box_push(L, kKind, nullptr);
  auto *m = static_cast<MapRecord *>(calloc(1, sizeof(MapRecord)));
  if (!m) {
    lua_pushnil(L);
    lua_pushliteral(L, "failed to alloc grdmap");
    return 2;
  }
  m->image_ref = LUA_NOREF;
  *slot = m;
  return 1;
}

int l_gc(lua_State *L) {
  void **slot = morvex::box_check(L, 1, kKind);
  auto *m = static_cast<MapRecord *>(*slot);
  if (m) {
    grdmap_clean(&m->map);
    morvex::unanchor(L, &m->image_ref);
    free(m);
    *slot = nullptr;
  }
  return 0;
}

int l_setup(lua_State *L) {
  MapRecord *m = check_map(L, 1);
  grd *g = lua_grd_check(L, 2);
  drop_image(L, m);
  m->image_ref = morvex::anchor(L, 2);
  m->map.image = g;
  return return_box(L);
}

int l_info(lua_State *L) {
  MapRecord *m = check_map(L, 1);
  int t = morvex::info_target(L, 2);
  const grdmap &map = m->map;
  const struct {
    const char *name;
    int32_t value;
  } fields[] = {{"tw", map.tw}, {"th", map.th}, {"pw", map.pw}, {"ph", map.ph}};
  for (const auto &f : fields) {
    lua_pushnumber(L, f.value);
    lua_setfield(L, t, f.name);
  }
  if (map.err)
    lua_pushstring(L, map.err);
  else
    lua_pushnil(L);
  lua_setfield(L, t, "err");
  return 0;
}

int l_cutup(lua_State *L) {
  MapRecord *m = check_map(L, 1);
  if (m->image_ref == LUA_NOREF) return luaL_error(L, "missing grd in grdmap");
  m->map.image = current_image(L, m);
  int ok = grdmap_cutup(&m->map, morvex::opt_int32(L, 2), morvex::opt_int32(L, 3));
  if (!m->map.image) drop_image(L, m);  // a failed cutup cleans the map
  return finish(L, m, ok);
}

void set_int(lua_State *L, const char *name, int32_t v) {
  lua_pushnumber(L, v);
  lua_setfield(L, -2, name);
}

int l_tile(lua_State *L) {
  MapRecord *m = check_map(L, 1);
  const grdmap &map = m->map;
  int64_t index;
  if (lua_type(L, 3) == LUA_TNUMBER) {
    index = int64_t(morvex::check_int32(L, 2)) +
            int64_t(morvex::check_int32(L, 3)) * int64_t(map.tw);
  } else {
    index = morvex::check_int32(L, 2);
  }
  if (index < 0 || index >= map.count) return luaL_error(L, "tile out of range");
  const grdmap_tile &t = map.tiles[index];
  lua_createtable(L, 0, 8);
  set_int(L, "id", t.id);
  set_int(L, "x", t.x);
  set_int(L, "y", t.y);
  set_int(L, "w", t.w);
  set_int(L, "h", t.h);
  set_int(L, "hx", t.hx);
  set_int(L, "hy", t.hy);
  if (t.master >= 0) set_int(L, "master", t.master);
  return 1;
}

int l_merge(lua_State *L) {
  MapRecord *m = check_map(L, 1);
  attach_image(L, m);
  return finish(L, m, grdmap_merge(&m->map));
}

int l_shrink(lua_State *L) {
  MapRecord *m = check_map(L, 1);
  attach_image(L, m);
  return finish(L, m, grdmap_shrink(&m->map));
}

int l_keymap(lua_State *L) {
  MapRecord *m = check_map(L, 1);
  MapRecord *other = check_map(L, 2);
  attach_image(L, m);
  attach_image(L, other);
  return finish(L, m, grdmap_keymap(&m->map, &other->map));
}

const luaL_Reg kFunctions[] = {
    {"create", l_create}, {"setup", l_setup}, {"info", l_info},     {"cutup", l_cutup},
    {"tile", l_tile},     {"merge", l_merge}, {"shrink", l_shrink}, {"keymap", l_keymap},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_morvex_grdmap_core(lua_State *L) {
  morvex::box_register(L, kKind, l_gc);
  lua_newtable(L);
  luaL_register(L, nullptr, kFunctions);
  return 1;
}
