// morvex.tindelkit.core: the framework's native text batcher.
//
// fontdata_sync mirrors a font record's glyph metrics into a block kept at
// the record's [0]; canvas_font_sync mirrors the canvas's font cursor into a
// block kept at the cursor's [0], which also keeps the font's block alive;
// canvas_font_draw turns a whole text into one triangle strip and draws it
// with OpenGL ES 2.0 through the program, uniforms, texture and array
// buffer the caller has made current.
//
// The vertex block belongs to the drawing thread (one per thread, made on
// its first draw).  A text longer than the block is drawn in batches of the
// block, each one upload and one draw.
#include <GLES2/gl2.h>

#include <cstring>
#include <lua.hpp>
#include <vector>

#include "float32.h"
#include "int32.h"
#include "lazy_lib.h"
#include "text_strip.h"

namespace {

using morvex::to_float;
using morvex::tindelkit::CanvasFont;
using morvex::tindelkit::FontChar;
using morvex::tindelkit::FontData;
namespace ts = morvex::tindelkit;

constexpr char kFontDataKind[] = "morvex.tindelkit.fontdata";
constexpr char kCanvasFontKind[] = "morvex.tindelkit.canvas_font";

// Glyphs per batch: texts of console lines and tracebacks fit in one.
constexpr size_t kBlockGlyphs = 1024;

// The userdata at `idx` when it is a block of `kind`, else null.
void *to_block(lua_State *L, int idx, const char *kind) {
  void *p = lua_touserdata(L, idx);
  if (!p || lua_islightuserdata(L, idx) || !lua_getmetatable(L, idx)) return nullptr;
  luaL_getmetatable(L, kind);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same ? p : nullptr;
}

// The block of `kind` at t[0] for the table at `t`, made and stored there
// when t[0] holds none; `make` sets up a new one.  Leaves the block on the
// stack.
template <class T>
T *block_at_zero(lua_State *L, int t, const char *kind, void (*make)(lua_State *L)) {
  lua_rawgeti(L, t, 0);
  if (T *p = static_cast<T *>(to_block(L, -1, kind))) return p;
  lua_pop(L, 1);
  T *p = static_cast<T *>(lua_newuserdata(L, sizeof(T)));
  memset(p, 0, sizeof(T));
  luaL_getmetatable(L, kind);
  lua_setmetatable(L, -2);
  if (make) make(L);
  lua_pushvalue(L, -1);
  lua_rawseti(L, t, 0);
  return p;
}

float float_field(lua_State *L, int t, const char *name) {
  lua_getfield(L, t, name);
  float v = to_float(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return v;
}

// The glyph table at the top of the stack into `g` (missing values read 0).
void read_char(lua_State *L, float image, FontChar *g) {
  int t = lua_gettop(L);
  g->image = morvex::to_int32(image);
  g->add = float_field(L, t, "add");
  g->x = float_field(L, t, "x");
  g->y = float_field(L, t, "y");
  g->w = float_field(L, t, "w");
  g->h = float_field(L, t, "h");
  g->u1 = float_field(L, t, "u1");
  g->v1 = float_field(L, t, "v1");
  g->u2 = float_field(L, t, "u2");
  g->v2 = float_field(L, t, "v2");
}

// fontdata_sync(record): the record's size and glyphs into its block.
int l_fontdata_sync(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  FontData *fd = block_at_zero<FontData>(L, 1, kFontDataKind, nullptr);

  lua_getfield(L, 1, "images");
  float image = 0;
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    image = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  fd->size = float_field(L, 1, "size");

  lua_getfield(L, 1, "chars");
  if (!lua_istable(L, -1)) return luaL_error(L, "font record has no chars table");
  int chars = lua_gettop(L);

  FontChar space = {};
  lua_rawgeti(L, chars, 32);
  if (lua_istable(L, -1)) read_char(L, image, &space);
  space.image = morvex::to_int32(image);
  lua_pop(L, 1);

  for (int code = 0; code < 256; code++) {
    lua_rawgeti(L, chars, code);
    if (lua_istable(L, -1))
      read_char(L, image, &fd->chars[code]);
    else
      fd->chars[code] = space;
    lua_pop(L, 1);
  }
  return 0;
}

// A cursor block keeps the font block it points at in its environment.
void make_canvas_font(lua_State *L) {
  lua_createtable(L, 1, 0);
  lua_setfenv(L, -2);
}

// canvas_font_sync(cursor): the cursor's font, x, y, size and add into its
// block.  A font record that was never synced leaves the block without a
// font, which the draw refuses.
int l_canvas_font_sync(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  CanvasFont *cf = block_at_zero<CanvasFont>(L, 1, kCanvasFontKind, make_canvas_font);
  int block = lua_gettop(L);

  const FontData *font = nullptr;
  lua_getfenv(L, block);
  int env = lua_gettop(L);
  lua_getfield(L, 1, "dat");
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 0);
    font = static_cast<const FontData *>(to_block(L, -1, kFontDataKind));
    if (!font) {
      lua_pop(L, 1);
      lua_pushnil(L);
    }
  } else {
    lua_pushnil(L);
  }
  lua_rawseti(L, env, 1);  // keeps the font block alive with the cursor's
  lua_settop(L, block);

  cf->font = font;
  cf->x = float_field(L, 1, "x");
  cf->y = float_field(L, 1, "y");
  cf->size = float_field(L, 1, "size");
  cf->add = float_field(L, 1, "add");
  return 0;
}

struct DrawTarget {
  bool client_memory;
};

void draw_batch(void *ctx, const float *vertices, size_t glyphs) {
  const DrawTarget *t = static_cast<const DrawTarget *>(ctx);
  GLsizei count = static_cast<GLsizei>(glyphs * ts::kVerticesPerGlyph);
  if (!t->client_memory)
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(glyphs * ts::kGlyphBytes), vertices,
                 GL_DYNAMIC_DRAW);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
}

// canvas_font_draw(cursor, text, a_vertex, a_texcoord)
int l_canvas_font_draw(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  size_t len;
  const char *text = luaL_checklstring(L, 2, &len);
  GLuint a_vertex = static_cast<GLuint>(morvex::check_int32(L, 3));
  GLuint a_texcoord = static_cast<GLuint>(morvex::check_int32(L, 4));

  lua_rawgeti(L, 1, 0);
  const CanvasFont *cf = static_cast<const CanvasFont *>(to_block(L, -1, kCanvasFontKind));
  if (!cf) return luaL_error(L, "font cursor was never synced (canvas_font_sync)");
  if (!cf->font) return luaL_error(L, "font cursor holds no synced font record");

  static thread_local std::vector<float> block;
  if (block.empty()) block.resize(kBlockGlyphs * ts::kFloatsPerGlyph);

  // With no array buffer bound the vertices are drawn from the block itself:
  // offsets into no buffer would be read as addresses.
  GLint bound = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  DrawTarget target = {bound == 0};
  const char *base = target.client_memory ? reinterpret_cast<const char *>(block.data()) : nullptr;
  glVertexAttribPointer(a_vertex, 3, GL_FLOAT, GL_FALSE, ts::kVertexStride, base);
  glEnableVertexAttribArray(a_vertex);
  glVertexAttribPointer(a_texcoord, 2, GL_FLOAT, GL_FALSE, ts::kVertexStride,
                        base + 3 * sizeof(float));
  glEnableVertexAttribArray(a_texcoord);

  ts::batch_text(*cf, text, len, block.data(), kBlockGlyphs, draw_batch, &target);
  return 0;
}

}  // namespace

extern "C" int luaopen_morvex_tindelkit_core(lua_State *L) {
  morvex::lazy_require(L, morvex::gles2_lib);
  luaL_newmetatable(L, kFontDataKind);
  lua_pop(L, 1);
  luaL_newmetatable(L, kCanvasFontKind);
  lua_pop(L, 1);
  static const luaL_Reg functions[] = {
      {"fontdata_sync", l_fontdata_sync},
      {"canvas_font_sync", l_canvas_font_sync},
      {"canvas_font_draw", l_canvas_font_draw},
      {nullptr, nullptr},
  };
  lua_newtable(L);
  luaL_register(L, nullptr, functions);
  return 1;
}
