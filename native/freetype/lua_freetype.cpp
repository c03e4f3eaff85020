// morvex.freetype.core: font faces in "freetype*ptr" boxes.
//
// FreeType's failures are not raised: their codes reach scripts through
// `info` as `error`.  Bad arguments and emptied boxes raise errors.
#include <cstdlib>
#include <cstring>

#include "anchor.h"
#include "box.h"
#include "bytes.h"
#include "ftface.h"
#include "info.h"
#include "int32.h"
#include "lazy_lib.h"
#include "lua_grd.h"

namespace {

const char kKind[] = "freetype*ptr";
const char kEmpty[] = "bad freetype userdata";

// What the box points to: the face and the reference that keeps the bytes
// of a face loaded from memory alive for as long as FreeType reads them.
struct FaceRecord {
  ftface ft;
  int data_ref;
};

FaceRecord *check_face(lua_State *L) {
  return morvex::box_get<FaceRecord>(L, 1, kKind, kEmpty);
}

int l_create(lua_State *L) {
  // The box first, so that a failing allocation of it leaves nothing behind;
  // when the record cannot be made the box stays empty.
  void **slot = morvex::box_push(L, kKind, nullptr);
  auto *r = static_cast<FaceRecord *>(calloc(1, sizeof(FaceRecord)));
  if (r) {
    r->data_ref = LUA_NOREF;
    *slot = r;
  }
  return 1;
}

int l_load_file(lua_State *L) {
  FaceRecord *r = check_face(L);
  size_t len;
  const char *path = luaL_checklstring(L, 2, &len);
  if (strlen(path) != len) return luaL_argerror(L, 2, "file name holds a zero byte");
  ftface_load_file(&r->ft, path);
  morvex::unanchor(L, &r->data_ref);  // the old face is gone
  return 0;
}

int l_load_data(lua_State *L) {
  FaceRecord *r = check_face(L);
  morvex::Bytes bytes = morvex::check_bytes(L, 2);
  int ref = morvex::anchor(L, 2);
  ftface_load_data(&r->ft, bytes.data, bytes.size);
  morvex::unanchor(L, &r->data_ref);  // the old face is gone
  if (r->ft.face)
    r->data_ref = ref;
  else
    morvex::unanchor(L, &ref);
  return 0;
}

int l_destroy(lua_State *L) {
  void **slot = morvex::box_check(L, 1, kKind);
  auto *r = static_cast<FaceRecord *>(*slot);
  if (r) {
    ftface_clean(&r->ft);
    morvex::unanchor(L, &r->data_ref);
    free(r);
    *slot = nullptr;
  }
  return 0;
}

int l_size(lua_State *L) {
  FaceRecord *r = check_face(L);
  ftface_size(&r->ft, morvex::check_int32(L, 2), morvex::check_int32(L, 3));
  return 0;
}

int l_glyph(lua_State *L) {
  FaceRecord *r = check_face(L);
  ftface_glyph(&r->ft, morvex::check_int32(L, 2));
  return 0;
}

int l_render(lua_State *L) {
  FaceRecord *r = check_face(L);
  ftface_render(&r->ft, morvex::check_int32(L, 2));
  return 0;
}

int fail(lua_State *L, const char *msg) {
  lua_pushnil(L);
  lua_pushstring(L, msg);
  return 2;
}

int l_tab(lua_State *L) {
  FaceRecord *r = check_face(L);
  if (!r->ft.face) {
    lua_pushnil(L);
    return 1;
  }
  // The table is made at its full size before a converted copy of the
  // bitmap exists, so that filling it cannot raise and leak the copy.
  const FT_Bitmap &slot_bitmap = r->ft.face->glyph->bitmap;
  const uint64_t cells = uint64_t(slot_bitmap.rows) * slot_bitmap.width;
  lua_createtable(L, cells < uint64_t(INT32_MAX) ? int(cells) : 0, 0);
  ftface_bitmap bm;
  const char *msg = ftface_bitmap_open(&r->ft, &bm);
  if (msg) {
    ftface_bitmap_done(&r->ft, &bm);
    return fail(L, msg);
  }
  int n = 0;
  for (int32_t y = 0; y < bm.rows; ++y) {
    const uint8_t *row = bm.top + size_t(y) * size_t(bm.pitch);
    for (int32_t x = 0; x < bm.width; ++x) {
      lua_pushnumber(L, row[x]);
      lua_rawseti(L, -2, ++n);
    }
  }
  ftface_bitmap_done(&r->ft, &bm);
  return 1;
}

int l_grd(lua_State *L) {
  FaceRecord *r = check_face(L);
  grd *g = lua_grd_check(L, 2);
  if (!r->ft.face) {
    lua_pushnil(L);
    return 1;
  }
  const char *msg = ftface_to_grd(&r->ft, g);
  if (msg) return fail(L, msg);
  lua_pushvalue(L, 2);
  return 1;
}

void set_number(lua_State *L, int t, const char *name, lua_Number v) {
  lua_pushnumber(L, v);
  lua_setfield(L, t, name);
}

void set_string(lua_State *L, int t, const char *name, const char *s) {
  if (s)
    lua_pushstring(L, s);
  else
    lua_pushnil(L);
  lua_setfield(L, t, name);
}

int l_info(lua_State *L) {
  FaceRecord *r = check_face(L);
  int t = morvex::info_target(L, 2);
  ftface &ft = r->ft;
  if (!ft.face) {
    ft.error = -1;
  } else {
    const FT_Face face = ft.face;
    const FT_GlyphSlot slot = face->glyph;
    set_number(L, t, "num_glyphs", lua_Number(face->num_glyphs));
    set_string(L, t, "family_name", face->family_name);
    set_string(L, t, "style_name", face->style_name);
    lua_createtable(L, 0, 4);
    set_number(L, -2, "xmin", lua_Number(face->bbox.xMin / 64));
    set_number(L, -2, "xmax", lua_Number(face->bbox.xMax / 64));
    set_number(L, -2, "ymin", lua_Number(face->bbox.yMin / 64));
    set_number(L, -2, "ymax", lua_Number(face->bbox.yMax / 64));
    lua_setfield(L, t, "font_box");
    set_number(L, t, "bitmap_left", slot->bitmap_left);
    set_number(L, t, "bitmap_top", slot->bitmap_top);
    set_number(L, t, "bitmap_width", slot->bitmap.width);
    set_number(L, t, "bitmap_height", slot->bitmap.rows);
    set_number(L, t, "advance", lua_Number(slot->linearHoriAdvance) / 65536.0);
    set_number(L, t, "advance_vert", lua_Number(slot->linearVertAdvance) / 65536.0);
  }
  if (ft.error)
    lua_pushnumber(L, ft.error);
  else
    lua_pushnil(L);
  lua_setfield(L, t, "error");
  lua_settop(L, t);
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"create", l_create}, {"load_file", l_load_file}, {"load_data", l_load_data},
    {"destroy", l_destroy}, {"size", l_size}, {"glyph", l_glyph}, {"render", l_render},
    {"tab", l_tab}, {"grd", l_grd}, {"info", l_info}, {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_morvex_freetype_core(lua_State *L) {
  morvex::lazy_require(L, morvex::freetype_lib);
  morvex::box_register(L, kKind, l_destroy);
  lua_newtable(L);
  luaL_register(L, nullptr, kFunctions);
  return 1;
}
