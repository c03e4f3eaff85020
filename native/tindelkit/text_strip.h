// The text batcher's data: the glyph metrics a font record mirrors into a
// native block, the font cursor's native copy, and the quads that a text
// becomes.  No Lua and no GL here; the binding feeds the quads to OpenGL ES.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvex {
namespace tindelkit {

// One glyph's quad: offset and size in font pixels, atlas coordinates of
// the top-left and bottom-right corners, and the advance.
struct FontChar {
  int32_t image;
  float add, x, y, w, h, u1, v1, u2, v2;
};

// A font's metrics by byte code; a code without a glyph holds a copy of
// the space.
struct FontData {
  float size;  // the pixel size the metrics are measured in
  FontChar chars[256];
};

static_assert(sizeof(FontChar) == 40, "a glyph entry is ten 32-bit fields");
static_assert(sizeof(FontData) == 4 + 256 * 40, "size, then 256 glyph entries");

// Which byte codes of a font put pixels on the screen: a glyph without ink
// (the space) only advances the pen and gets no quad.  `generation` names
// the metrics the font's block holds: a new one each time they are synced.
struct FontInk {
  uint8_t ink[256];
  uint64_t generation;
};

// The cursor: where the next text starts (the top-left of its cell), the
// drawn text height and the extra advance after every character; `ink`
// belongs to `font` (null: every glyph with a quad of some size has ink).
struct CanvasFont {
  const FontData *font;
  float x, y, size, add;
  const FontInk *ink;
};

// Each glyph is a quad of four vertices of x, y, u, v: top-left, top-right,
// bottom-left, bottom-right, drawn as two indexed triangles.
constexpr int kFloatsPerVertex = 4;
constexpr int kVerticesPerGlyph = 4;
constexpr int kIndicesPerGlyph = 6;
constexpr int kFloatsPerGlyph = kFloatsPerVertex * kVerticesPerGlyph;
constexpr int kVertexStride = kFloatsPerVertex * 4;
constexpr int kGlyphBytes = kFloatsPerGlyph * 4;

// The number of bytes drawn: up to the first zero byte or the end.
size_t text_length(const char *text, size_t len);

// Whether glyph `code` of the font gets a quad: it has ink and an area.
inline bool has_quad(const FontData &font, const FontInk *ink, unsigned char code) {
  const FontChar &g = font.chars[code];
  return g.w > 0 && g.h > 0 && (!ink || ink->ink[code]);
}

// Writes the quads of `count` bytes of text starting with the pen at (x, y)
// into `out` (kFloatsPerGlyph floats per glyph with a quad), at most
// `room` quads; `scale` multiplies the font's metrics, `add` is added
// unscaled after every glyph.  Returns the number of bytes used (less than
// `count` only when `room` ran out) and moves `*quads` on by the quads
// written and `*x` to the pen after the last byte used.
size_t write_quads(const FontData &font, const FontInk *ink, float scale, float add,
                   float *x, float y, const unsigned char *text, size_t count, float *out,
                   size_t room, size_t *quads);

// The indices of `glyphs` quads written by write_quads, starting at quad 0:
// the two triangles (top-right, top-left, bottom-left) and (top-right,
// bottom-left, bottom-right) of each, wound as a strip would wind them.
void write_quad_indices(uint16_t *out, size_t glyphs);

}  // namespace tindelkit
}  // namespace morvex
