// morvex.tindelkit.core: the framework's native text batcher.
//
// fontdata_sync mirrors a font record's glyph metrics into a block kept at
// the record's [0]; canvas_font_sync mirrors the canvas's font cursor into a
// block kept at the cursor's [0], which also keeps the font's block alive;
// canvas_font_draw turns a text into quads (or takes those it made when
// the same text was drawn with the same font, size and place, text_cache.h)
// and adds them to this thread's batch, drawn with OpenGL ES 2.0 through
// the program, uniforms, texture and array buffer the caller made current
// when the batch began.
//
// The batch is a held draw (held_draw.h): it grows across texts, and
// across draws of the caller, for as long as no GL call is made, and is
// drawn, in one indexed draw, before the next function of the GL binding,
// a buffer swap or a change of context.  So texts drawn one after another
// with one font, colour and transform cost one upload and one draw, and a
// script's own GL call still sees every text drawn before it.  Code that
// reaches GL by other ways (ffi) calls flush() first.
#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>
#include <lua.hpp>
#include <memory>

#include "float32.h"
#include "gl_arrays.h"
#include "held_draw.h"
#include "int32.h"
#include "lazy_lib.h"
#include "text_cache.h"
#include "text_strip.h"

namespace {

using morvex::to_float;
using morvex::tindelkit::CanvasFont;
using morvex::tindelkit::FontChar;
using morvex::tindelkit::FontData;
using morvex::tindelkit::FontInk;
namespace ts = morvex::tindelkit;

constexpr char kFontDataKind[] = "morvex.tindelkit.fontdata";
constexpr char kCanvasFontKind[] = "morvex.tindelkit.canvas_font";

// Glyphs a batch holds before it is drawn: a frame of text is a few
// batches at most.
constexpr size_t kBlockGlyphs = 1024;

// Glyphs per draw call within a batch, each call with the arrays pointed
// at its first glyph and the same indices.  A draw of at most 1024
// indices from vertex 0 whose vertices are no more than its indices is
// shaded by Mesa's software vertex stage once per vertex straight from the
// arrays; a larger one goes through a vertex cache at about twice the
// cost.  128 glyphs are 512 vertices and 768 indices.
constexpr size_t kDrawGlyphs = 128;
static_assert(kBlockGlyphs % kDrawGlyphs == 0, "whole draws in a batch");
static_assert(kDrawGlyphs * ts::kVerticesPerGlyph <= 65536, "16-bit indices");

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

// A glyph block keeps its ink flags in its environment, at [1].
void make_fontdata(lua_State *L) {
  lua_createtable(L, 1, 0);
  void *ink = lua_newuserdata(L, sizeof(FontInk));
  memset(ink, 1, sizeof(FontInk));
  lua_rawseti(L, -2, 1);
  lua_setfenv(L, -2);
}

// The ink flags of the glyph block at `idx`.
FontInk *ink_of(lua_State *L, int idx) {
  lua_getfenv(L, idx);
  lua_rawgeti(L, -1, 1);
  FontInk *ink = static_cast<FontInk *>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return ink;
}

// The glyph table at the top of the stack has ink unless its `ink` is false.
bool read_ink(lua_State *L) {
  lua_getfield(L, -1, "ink");
  bool ink = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
  lua_pop(L, 1);
  return ink;
}

// fontdata_sync(record): the record's size and glyphs into its block.
int l_fontdata_sync(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  FontData *fd = block_at_zero<FontData>(L, 1, kFontDataKind, make_fontdata);
  FontInk *ink = ink_of(L, lua_gettop(L));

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
  bool space_ink = true;
  lua_rawgeti(L, chars, 32);
  if (lua_istable(L, -1)) {
    read_char(L, image, &space);
    space_ink = read_ink(L);
  }
  space.image = morvex::to_int32(image);
  lua_pop(L, 1);

  ink->generation = ts::new_font_generation();
  for (int code = 0; code < 256; code++) {
    lua_rawgeti(L, chars, code);
    if (lua_istable(L, -1)) {
      read_char(L, image, &fd->chars[code]);
      ink->ink[code] = read_ink(L);
    } else {
      fd->chars[code] = space;
      ink->ink[code] = space_ink;
    }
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
  const FontInk *ink = nullptr;
  lua_getfenv(L, block);
  int env = lua_gettop(L);
  lua_getfield(L, 1, "dat");
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 0);
    font = static_cast<const FontData *>(to_block(L, -1, kFontDataKind));
    if (font) ink = ink_of(L, lua_gettop(L));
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
  cf->ink = ink;
  cf->x = float_field(L, 1, "x");
  cf->y = float_field(L, 1, "y");
  cf->size = float_field(L, 1, "size");
  cf->add = float_field(L, 1, "add");
  return 0;
}

// This thread's batch: the quads of the texts drawn since it began, and
// the GL state they are drawn with.
struct Batch {
  bool open = false;
  GLuint buffer = 0;  // the array buffer bound when it began, where drawn arrays are left
  GLuint a_vertex = 0, a_texcoord = 0;
  lua_Number key = NAN;  // the caller's name for its state (canvas_font_batched)
  size_t glyphs = 0;
  std::unique_ptr<float[]> quads;  // kBlockGlyphs quads; never moves while GL may point at it
};

thread_local Batch batch;

// This thread's laid-out texts, made when it first draws a text (a few
// hundred kilobytes, which no other thread should carry).
thread_local std::unique_ptr<ts::TextCache> text_cache;

// Whether the batch is open and was last added to under `key`.
bool batched_under(lua_Number key) { return batch.open && batch.key == key; }

const uint16_t *quad_indices() {
  static const auto indices = [] {
    std::unique_ptr<uint16_t[]> out(new uint16_t[kDrawGlyphs * ts::kIndicesPerGlyph]);
    ts::write_quad_indices(out.get(), kDrawGlyphs);
    return out;
  }();
  return indices.get();
}

// Draws the quads gathered so far; the batch stays open.  GL is given them
// from the batch's own memory, so no array buffer may be bound meanwhile:
// an upload into a buffer would cost GL a new store, and its pages, for
// every draw.
void draw_quads(Batch &b) {
  if (b.glyphs == 0) return;
  if (b.buffer) glBindBuffer(GL_ARRAY_BUFFER, 0);
  const char *base = reinterpret_cast<const char *>(b.quads.get());
  glEnableVertexAttribArray(b.a_vertex);
  glEnableVertexAttribArray(b.a_texcoord);
  // The indices come from client memory, which a bound element buffer
  // would turn into an offset.
  GLint elements = 0;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
  if (elements) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const uint16_t *indices = quad_indices();
  for (size_t first = 0; first < b.glyphs; first += kDrawGlyphs) {
    const size_t n = b.glyphs - first < kDrawGlyphs ? b.glyphs - first : kDrawGlyphs;
    const char *at = base + first * ts::kGlyphBytes;
    glVertexAttribPointer(b.a_vertex, 2, GL_FLOAT, GL_FALSE, ts::kVertexStride, at);
    glVertexAttribPointer(b.a_texcoord, 2, GL_FLOAT, GL_FALSE, ts::kVertexStride,
                          at + 2 * sizeof(float));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * ts::kIndicesPerGlyph), GL_UNSIGNED_SHORT,
                   indices);
  }
  if (elements) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elements));
  // Left pointing into the block, the two arrays would have GL read it
  // again for a later draw that gives no arrays of its own, as far as that
  // draw goes.  They are turned off and pointed into the buffer that was
  // bound when the batch began, which GL reads only within its store; with
  // none, at nothing, as in a new context.  The GL binding's record of the
  // context's arrays is told, so that it checks a later draw against them.
  glDisableVertexAttribArray(b.a_vertex);
  glDisableVertexAttribArray(b.a_texcoord);
  if (b.buffer) glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
  glVertexAttribPointer(b.a_vertex, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  glVertexAttribPointer(b.a_texcoord, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  morvex::gl_arrays::attrib_set(b.a_vertex, false, b.buffer, nullptr);
  morvex::gl_arrays::attrib_set(b.a_texcoord, false, b.buffer, nullptr);
  b.glyphs = 0;
}

// The held draw: the batch drawn and closed.  It leaves no array buffer
// bound, as every draw of the canvas does.
void flush_batch() {
  Batch &b = batch;
  draw_quads(b);
  if (b.buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    morvex::gl_arrays::array_buffer_bound(0);
  }
  b.open = false;
  b.key = NAN;
}

// Adds the quads of a text at the cursor to this thread's batch, opening
// the batch with the GL state current now when none is open.
void add_text(const CanvasFont &cf, const char *text, size_t len, GLuint a_vertex,
              GLuint a_texcoord, lua_Number key) {
  Batch &b = batch;
  if (!b.quads) b.quads.reset(new float[kBlockGlyphs * ts::kFloatsPerGlyph]);
  if (!b.open) {
    // The buffer bound now is where the drawn arrays are left pointing.
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    b.buffer = static_cast<GLuint>(bound);
    b.a_vertex = a_vertex;
    b.a_texcoord = a_texcoord;
    b.open = true;
    morvex::hold_draw(flush_batch);
  } else if (b.a_vertex != a_vertex || b.a_texcoord != a_texcoord) {
    draw_quads(b);
    b.a_vertex = a_vertex;
    b.a_texcoord = a_texcoord;
  }
  b.key = key;

  const FontData &font = *cf.font;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t left = ts::text_length(text, len);
  // A text laid out before with this font, size, extra advance and place
  // is copied as it was; one not to keep (too long, or past the cache's
  // bound) is laid out into the batch.
  if (cf.ink) {
    const ts::TextKey k = {cf.ink->generation, cf.x, cf.y, cf.size, cf.add, bytes, left};
    size_t n = 0;
    if (!text_cache) text_cache.reset(new ts::TextCache);
    if (const float *q = text_cache->quads(k, font, cf.ink, &n)) {
      for (;;) {
        const size_t room = kBlockGlyphs - b.glyphs, now = n < room ? n : room;
        memcpy(b.quads.get() + b.glyphs * ts::kFloatsPerGlyph, q, now * ts::kGlyphBytes);
        b.glyphs += now;
        q += now * ts::kFloatsPerGlyph;
        n -= now;
        if (n == 0) return;
        draw_quads(b);
      }
    }
  }
  const float scale = cf.size / font.size;
  float x = cf.x;
  for (;;) {
    size_t used = ts::write_quads(font, cf.ink, scale, cf.add, &x, cf.y, bytes, left,
                                  b.quads.get(), kBlockGlyphs - b.glyphs, &b.glyphs);
    bytes += used;
    left -= used;
    if (left == 0) break;
    draw_quads(b);
  }
}

// canvas_font_draw(cursor, text, a_vertex, a_texcoord [, key])
int l_canvas_font_draw(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  size_t len;
  const char *text = luaL_checklstring(L, 2, &len);
  GLuint a_vertex = static_cast<GLuint>(morvex::check_int32(L, 3));
  GLuint a_texcoord = static_cast<GLuint>(morvex::check_int32(L, 4));
  lua_Number key = luaL_optnumber(L, 5, NAN);

  lua_rawgeti(L, 1, 0);
  const CanvasFont *cf = static_cast<const CanvasFont *>(to_block(L, -1, kCanvasFontKind));
  if (!cf) return luaL_error(L, "font cursor was never synced (canvas_font_sync)");
  if (!cf->font) return luaL_error(L, "font cursor holds no synced font record");
  add_text(*cf, text, len, a_vertex, a_texcoord, key);
  return 0;
}

// canvas_font_batched(key): whether this thread's batch is open and was
// last added to under `key`.  Nothing has been drawn through GL since, so
// a caller whose state `key` names may add to it without making any of
// that state current again.
int l_canvas_font_batched(lua_State *L) {
  lua_Number key = luaL_checknumber(L, 1);
  lua_pushboolean(L, batched_under(key));
  return 1;
}

// flush(): draws this thread's batch now.
int l_flush(lua_State *) {
  morvex::flush_held_draw();
  return 0;
}

}  // namespace

// The canvas's calls for every text, reached through the engine's ffi: the
// engine compiles an ffi call into the trace of the script's drawing loop,
// where a call through the Lua C API ends the trace.  `cursor` is the
// cursor block at the canvas's own font cursor's [0], which the canvas
// alone passes.
extern "C" {

// The cursor block's x and y, as canvas_font_sync would write them.
void morvex_tindelkit_font_xy(void *cursor, double x, double y) {
  CanvasFont *cf = static_cast<CanvasFont *>(cursor);
  cf->x = to_float(x);
  cf->y = to_float(y);
}

// canvas_font_draw of a string: 0 when it was added, 1 when the cursor
// holds no synced font record.
int morvex_tindelkit_font_draw(const void *cursor, const char *text, size_t len, int32_t a_vertex,
                               int32_t a_texcoord, double key) {
  const CanvasFont *cf = static_cast<const CanvasFont *>(cursor);
  if (!cf->font) return 1;
  add_text(*cf, text, len, static_cast<GLuint>(a_vertex), static_cast<GLuint>(a_texcoord), key);
  return 0;
}

// canvas_font_batched(key).
int morvex_tindelkit_batched(double key) { return batched_under(key) ? 1 : 0; }
}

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
      {"canvas_font_batched", l_canvas_font_batched},
      {"flush", l_flush},
      {nullptr, nullptr},
  };
  lua_newtable(L);
  luaL_register(L, nullptr, functions);
  return 1;
}
