// morvex.grd.core: image records in "grd*ptr" boxes, with the image
// library's operations as functions on boxes, pixel and palette access from
// tables of numbers and from raw byte strings, and loading and saving
// through the PNG and JPEG files.
//
// Numbers are truncated toward zero to 32-bit integers (a missing number is
// 0).  Library failures come back as nil or false and a message; bad
// arguments raise errors.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "box.h"
#include "bytes.h"
#include "grd_file.h"
#include "int32.h"
#include "lazy_lib.h"
#include "lua_grd.h"

namespace {

using morvex::opt_int32;

const char kKind[] = "grd*ptr";
const char kEmpty[] = "bad grd userdata";

grd **check_box(lua_State *L, int idx) {
  return reinterpret_cast<grd **>(morvex::box_check(L, idx, kKind));
}

void push_box(lua_State *L, grd *g) { morvex::box_push(L, kKind, g); }

// Returns the first argument, as every function that answers with its box.
int return_box(lua_State *L) {
  lua_pushvalue(L, 1);
  return 1;
}

int return_failure(lua_State *L, int first, const char *msg) {
  if (first == LUA_TBOOLEAN) {
    lua_pushboolean(L, 0);
  } else {
    lua_pushnil(L);
  }
  lua_pushstring(L, msg ? msg : "");
  return 2;
}

// ---- Records ------------------------------------------------------------------

int l_create(lua_State *L) {
  grd *g;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    g = grd_create(opt_int32(L, 1), opt_int32(L, 2), opt_int32(L, 3), opt_int32(L, 4));
  } else {
    g = grd_create(GRD_FMT_NONE, 0, 0, 0);
  }
  push_box(L, g);
  return 1;
}

int l_destroy(lua_State *L) {
  grd **box = check_box(L, 1);
  grd_free(*box);
  *box = nullptr;
  return 0;
}

int l_info(lua_State *L) {
  grd *g = lua_grd_check(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  const grd_info &b = g->bmap;
  lua_pushstring(L, "data");
  lua_pushlightuserdata(L, b.data);
  lua_rawset(L, 2);
  struct {
    const char *name;
    int32_t value;
  } fields[] = {{"format", b.fmt}, {"width", b.w}, {"height", b.h}, {"depth", b.d}};
  for (const auto &f : fields) {
    lua_pushstring(L, f.name);
    lua_pushnumber(L, f.value);
    lua_rawset(L, 2);
  }
  lua_pushstring(L, "err");
  if (g->err) {
    lua_pushstring(L, g->err);
  } else {
    lua_pushnil(L);
  }
  lua_rawset(L, 2);
  return 0;
}

int l_reset(lua_State *L) {
  grd **box = check_box(L, 1);
  grd *g = grd_create(opt_int32(L, 2), opt_int32(L, 3), opt_int32(L, 4), opt_int32(L, 5));
  if (g) {
    grd_free(*box);
    *box = g;
  }
  return return_box(L);
}

int l_duplicate(lua_State *L) {
  push_box(L, grd_duplicate(lua_grd_check(L, 1)));
  return 1;
}

int l_duplicate_convert(lua_State *L) {
  grd *g = lua_grd_check(L, 1);
  grd *r = grd_convert_copy(g, opt_int32(L, 2));
  if (!r) return return_failure(L, LUA_TNIL, "failed to convert");
  // No pixel work was needed: the copy is a plain duplicate.
  if (r == g) r = grd_duplicate(g);
  push_box(L, r);
  return 1;
}

// ---- Files --------------------------------------------------------------------

int l_load(lua_State *L) {
  grd **box = check_box(L, 1);
  if (!lua_istable(L, 2)) luaL_error(L, "grd load needs options table");
  lua_getfield(L, 2, "fmt");
  const int32_t hint = lua_type(L, -1) == LUA_TNUMBER ? opt_int32(L, -1) : 0;
  lua_getfield(L, 2, "filename");
  const char *filename = nullptr;
  if (lua_type(L, -1) == LUA_TSTRING) {
    size_t len;
    filename = lua_tolstring(L, -1, &len);
    // The reader would open the name only up to its zero byte.
    if (strlen(filename) != len) luaL_error(L, "file name holds a zero byte");
  }
  lua_getfield(L, 2, "data");
  morvex::Bytes data;
  const bool have_data = morvex::to_bytes(L, -1, &data);
  if (!filename && lua_type(L, -1) == LUA_TLIGHTUSERDATA)
    luaL_error(L, "grd load data has no length (a light userdata)");

  grd *r = nullptr;
  if (filename) {
    r = grd_load_file(filename, hint);
  } else if (have_data) {
    r = grd_load_data(data.data, data.size);
  }
  if (!r) return return_box(L);
  if (r->err) {
    const char *msg = r->err;
    grd_free(r);
    return return_failure(L, LUA_TNIL, msg);
  }
  grd_free(*box);
  *box = r;
  return return_box(L);
}

int l_save(lua_State *L) {
  grd *g = lua_grd_check(L, 1);
  if (!lua_isstring(L, 2)) luaL_error(L, "no file name specified");
  size_t len;
  const char *filename = lua_tolstring(L, 2, &len);
  // The system's calls read a name up to its first zero byte: a name that
  // holds one would save to another file than the one it spells.
  if (strlen(filename) != len) luaL_argerror(L, 2, "file name holds a zero byte");
  if (g->bmap.w <= 0) luaL_error(L, "image has 0 width");
  if (g->bmap.h <= 0) luaL_error(L, "image has 0 height");
  if (g->bmap.d <= 0) luaL_error(L, "image has 0 depth");
  if (!grd_save(g, filename)) return return_failure(L, LUA_TNIL, "failed to save");
  return return_box(L);
}

// ---- Whole-image operations -----------------------------------------------------

int l_convert(lua_State *L) {
  if (!grd_convert(lua_grd_check(L, 1), opt_int32(L, 2)))
    return return_failure(L, LUA_TNIL, "failed to convert");
  return return_box(L);
}

int l_quant(lua_State *L) {
  grd *g = lua_grd_check(L, 1);
  int32_t n = opt_int32(L, 2);
  if (n < 2) n = 2;
  if (n > 256) n = 256;
  grd_quant(g, n);
  return return_box(L);
}

int l_scale(lua_State *L) {
  grd_scale(lua_grd_check(L, 1), opt_int32(L, 2), opt_int32(L, 3), opt_int32(L, 4));
  return return_box(L);
}

int l_resize(lua_State *L) {
  grd_resize(lua_grd_check(L, 1), opt_int32(L, 2), opt_int32(L, 3), opt_int32(L, 4));
  return return_box(L);
}

int l_flipy(lua_State *L) {
  grd_flipy(lua_grd_check(L, 1));
  return return_box(L);
}

int l_blit(lua_State *L) {
  grd *dst = lua_grd_check(L, 1);
  grd *src = lua_grd_check(L, 2);
  const int32_t x = opt_int32(L, 3), y = opt_int32(L, 4);
  grd view;
  memset(&view, 0, sizeof view);
  if (lua_type(L, 5) == LUA_TNUMBER) {
    if (!grd_clip_view(&view, src, opt_int32(L, 5), opt_int32(L, 6), opt_int32(L, 7),
                       opt_int32(L, 8)))
      return return_failure(L, LUA_TBOOLEAN, view.err);
    src = &view;
  }
  if (!grd_blit(dst, src, x, y)) return return_failure(L, LUA_TBOOLEAN, dst->err);
  return return_box(L);
}

int l_shrink(lua_State *L) {
  grd *g = lua_grd_check(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  static const char *const names[] = {"x", "y", "z", "w", "h", "d"};
  int32_t v[6];
  for (int i = 0; i < 6; i++) {
    lua_getfield(L, 2, names[i]);
    v[i] = opt_int32(L, -1);
    lua_pop(L, 1);
  }
  grd_area area{v[0], v[1], v[2], v[3], v[4], v[5]};
  if (!grd_shrink(g, &area)) return return_failure(L, LUA_TBOOLEAN, g->err);
  const int32_t out[6] = {area.x, area.y, area.z, area.w, area.h, area.d};
  for (int i = 0; i < 6; i++) {
    lua_pushnumber(L, out[i]);
    lua_setfield(L, 2, names[i]);
  }
  return return_box(L);
}

// ---- Pixel and palette access ---------------------------------------------------

// A box of pixels of one block, its sizes checked against the block.
struct Rect {
  int64_t x, y, z, w, h, d;
};

// Raises the first range message that applies.  The corner lies inside the
// block; a size of 0 is an empty rectangle, a negative size is refused.
void check_rect(lua_State *L, const grd_info &b, const Rect &r) {
  const char *msg = nullptr;
  if (r.x < 0) msg = "x<0";
  else if (r.x >= b.w) msg = "x>width";
  else if (r.y < 0) msg = "y<0";
  else if (r.y >= b.h) msg = "y>height";
  else if (r.z < 0) msg = "z<0";
  else if (r.z >= b.d) msg = "z>depth";
  else if (r.w < 0) msg = "w<1";
  else if (r.x + r.w > b.w) msg = "w>width";
  else if (r.h < 0) msg = "h<1";
  else if (r.y + r.h > b.h) msg = "h>height";
  else if (r.d < 0) msg = "d<1";
  else if (r.z + r.d > b.d) msg = "d>depth";
  if (msg) luaL_error(L, "%s", msg);
}

// Numbers written into pixels become bytes as single-precision floats do:
// above 255 is 255, 0 to 255 its integer part, anything else 0.
uint8_t number_to_byte(lua_Number v) {
  if (!(v >= 0)) return 0;  // negatives and NaN
  if (v > 255) return 255;
  const float f = float(v);
  return f > 255.0f ? 255 : uint8_t(f);
}

// How a format's pixels read as numbers: `count` numbers a pixel; an RGB
// pixel reads as 255, R, G, B.
struct NumberLayout {
  int count;
  bool rgb;
};

bool number_layout(int32_t fmt, NumberLayout *out) {
  switch (fmt) {
    case GRD_FMT_U8_ARGB:
    case GRD_FMT_U8_ARGB_PREMULT:
    case GRD_FMT_U8_RGBA:
    case GRD_FMT_U8_RGBA_PREMULT:
      *out = {4, false};
      return true;
    case GRD_FMT_U8_RGB:
      *out = {4, true};
      return true;
    case GRD_FMT_U8_INDEXED:
    case GRD_FMT_U8_LUMINANCE:
      *out = {1, false};
      return true;
    default:
      return false;
  }
}

int read_numbers(lua_State *L, const grd_info &b, const Rect &r, const NumberLayout &lay) {
  const int64_t total = r.w * r.h * r.d * lay.count;
  lua_createtable(L, total <= INT_MAX ? int(total) : 0, 0);
  int64_t n = 0;
  for (int64_t k = r.z; k < r.z + r.d; k++) {
    for (int64_t j = r.y; j < r.y + r.h; j++) {
      const uint8_t *p = grd_pixel_address(&b, int32_t(r.x), int32_t(j), int32_t(k));
      for (int64_t i = 0; i < r.w; i++, p += b.xscan) {
        if (lay.rgb) {
          const uint8_t argb[4] = {255, p[0], p[1], p[2]};
          for (int c = 0; c < 4; c++) {
            lua_pushnumber(L, argb[c]);
            lua_rawseti(L, -2, int(++n));
          }
        } else {
          for (int c = 0; c < lay.count; c++) {
            lua_pushnumber(L, p[c]);
            lua_rawseti(L, -2, int(++n));
          }
        }
      }
    }
  }
  return 1;
}

void write_numbers(lua_State *L, int t, const grd_info &b, const Rect &r,
                   const NumberLayout &lay) {
  int64_t n = 0;
  auto next = [&]() {
    lua_rawgeti(L, t, int(++n));
    const uint8_t v = number_to_byte(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
  };
  for (int64_t k = r.z; k < r.z + r.d; k++) {
    for (int64_t j = r.y; j < r.y + r.h; j++) {
      uint8_t *p = grd_pixel_address(&b, int32_t(r.x), int32_t(j), int32_t(k));
      for (int64_t i = 0; i < r.w; i++, p += b.xscan) {
        if (lay.rgb) {
          next();  // the alpha an RGB pixel does not hold
          for (int c = 0; c < 3; c++) p[c] = next();
        } else {
          for (int c = 0; c < lay.count; c++) p[c] = next();
        }
      }
    }
  }
}

// Pushes the string a light userdata's RawString describes; run under
// lua_pcall, so that no memory error skips the release of the block.
struct RawString {
  const char *bytes;
  size_t size;
};

int push_raw_string(lua_State *L) {
  const RawString *s = static_cast<const RawString *>(lua_touserdata(L, 1));
  lua_pushlstring(L, s->bytes, s->size);
  return 1;
}

// The rectangle's bytes line by line: the lines of one layer are contiguous
// in memory when the rectangle spans the block's full width; otherwise they
// are gathered in a temporary block first.
int read_raw(lua_State *L, const grd_info &b, const Rect &r) {
  const size_t line = size_t(b.xscan) * size_t(r.w);
  const size_t total = line * size_t(r.h) * size_t(r.d);
  if (total == 0) {  // an empty rectangle
    lua_pushliteral(L, "");
    return 1;
  }
  if (r.d == 1 && r.w == b.w) {
    lua_pushlstring(L, reinterpret_cast<const char *>(grd_pixel_address(
                           &b, int32_t(r.x), int32_t(r.y), int32_t(r.z))),
                    total);
    return 1;
  }
  RawString s{nullptr, total};
  lua_pushcfunction(L, push_raw_string);
  lua_pushlightuserdata(L, &s);
  uint8_t *block = static_cast<uint8_t *>(malloc(total));
  if (!block) luaL_error(L, "grd info alloc fail");
  uint8_t *out = block;
  for (int64_t k = r.z; k < r.z + r.d; k++) {
    for (int64_t j = r.y; j < r.y + r.h; j++, out += line)
      memcpy(out, grd_pixel_address(&b, int32_t(r.x), int32_t(j), int32_t(k)), line);
  }
  s.bytes = reinterpret_cast<const char *>(block);
  const int status = lua_pcall(L, 1, 1, 0);
  free(block);
  if (status != 0) lua_error(L);
  return 1;
}

void write_raw(lua_State *L, const grd_info &b, const Rect &r, const char *s, size_t len) {
  const size_t line = size_t(b.xscan) * size_t(r.w);
  if (len < line * size_t(r.h) * size_t(r.d)) luaL_error(L, "data string too short");
  for (int64_t k = r.z; k < r.z + r.d; k++) {
    for (int64_t j = r.y; j < r.y + r.h; j++, s += line)
      memcpy(grd_pixel_address(&b, int32_t(r.x), int32_t(j), int32_t(k)), s, line);
  }
}

// Reads or writes the rectangle of block b by the data argument at
// `data_idx`: none gives a table of numbers, a table writes numbers, an
// empty string gives the raw bytes and a non-empty string writes them.
int access(lua_State *L, const grd_info &b, const Rect &r, int data_idx) {
  check_rect(L, b, r);
  const int t = lua_type(L, data_idx);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    size_t len;
    const char *s = lua_tolstring(L, data_idx, &len);
    if (len == 0) return read_raw(L, b, r);
    write_raw(L, b, r, s, len);
    return 0;
  }
  NumberLayout lay{};
  if (!number_layout(b.fmt, &lay)) luaL_error(L, "unsuported format");
  if (t == LUA_TTABLE) {
    write_numbers(L, data_idx, b, r, lay);
    return 0;
  }
  return read_numbers(L, b, r, lay);
}

int l_pixels(lua_State *L) {
  grd *g = lua_grd_check(L, 1);
  Rect r{opt_int32(L, 2), opt_int32(L, 3), 0, 1, 1, 1};
  int data_idx;
  if (lua_type(L, 7) == LUA_TNUMBER) {
    r.z = opt_int32(L, 4);
    r.w = opt_int32(L, 5);
    r.h = opt_int32(L, 6);
    r.d = opt_int32(L, 7);
    data_idx = 8;
  } else if (lua_type(L, 5) == LUA_TNUMBER) {
    r.w = opt_int32(L, 4);
    r.h = opt_int32(L, 5);
    data_idx = 6;
  } else {
    data_idx = 4;
  }
  return access(L, g->bmap, r, data_idx);
}

int l_palette(lua_State *L) {
  grd *g = lua_grd_check(L, 1);
  Rect r{opt_int32(L, 2), 0, 0, opt_int32(L, 3), 1, 1};
  return access(L, g->cmap, r, 4);
}

const luaL_Reg functions[] = {
    {"create", l_create},
    {"destroy", l_destroy},
    {"info", l_info},
    {"reset", l_reset},
    {"load", l_load},
    {"save", l_save},
    {"convert", l_convert},
    {"quant", l_quant},
    {"pixels", l_pixels},
    {"palette", l_palette},
    {"scale", l_scale},
    {"resize", l_resize},
    {"flipy", l_flipy},
    {"blit", l_blit},
    {"shrink", l_shrink},
    {"duplicate", l_duplicate},
    {"duplicate_convert", l_duplicate_convert},
    {nullptr, nullptr},
};

}  // namespace

extern "C" {

grd *lua_grd_check(lua_State *L, int idx) {
  return morvex::box_get<grd>(L, idx, kKind, kEmpty);
}

int luaopen_morvex_grd_core(lua_State *L) {
  morvex::lazy_require(L, morvex::png_lib);
  morvex::lazy_require(L, morvex::jpeg_lib);
  morvex::box_register(L, kKind, l_destroy);
  lua_newtable(L);
  luaL_register(L, nullptr, functions);
  return 1;
}

}  // extern "C"
