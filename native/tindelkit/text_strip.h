// The text batcher's data: the glyph metrics a font record mirrors into a
// native block, the font cursor's native copy, and the triangle strip that
// a text becomes.  No Lua and no GL here; the binding feeds the batches to
// OpenGL ES.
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

// The cursor: where the next text starts (the top-left of its cell), the
// drawn text height and the extra advance after every character.
struct CanvasFont {
  const FontData *font;
  float x, y, size, add;
};

// Each glyph is six vertices of x, y, z, u, v: its quad's four corners with
// the first and last repeated, so degenerate triangles join the glyphs of a
// text into one strip.
constexpr int kFloatsPerVertex = 5;
constexpr int kVerticesPerGlyph = 6;
constexpr int kFloatsPerGlyph = kFloatsPerVertex * kVerticesPerGlyph;
constexpr int kVertexStride = kFloatsPerVertex * 4;
constexpr int kGlyphBytes = kFloatsPerGlyph * 4;

// The number of bytes drawn: up to the first zero byte or the end.
size_t text_length(const char *text, size_t len);

// Writes the strip of `count` bytes of text starting with the pen at `x`
// into `out` (kFloatsPerGlyph floats per byte); returns the pen's x after
// the last glyph.  `scale` multiplies the font's metrics, `add` is added
// unscaled after every glyph.
float write_strip(const FontData &font, float scale, float add, float x, float y,
                  const unsigned char *text, size_t count, float *out);

// Receives one batch of `glyphs` glyphs written at `vertices`.
using BatchSink = void (*)(void *ctx, const float *vertices, size_t glyphs);

// Cuts the text (up to its first zero byte) into batches of at most
// `block_glyphs` glyphs, writes each into `block` and hands it to `sink`, so
// a text of any length is drawn whole from a block of fixed size.  An empty
// text is handed over once as a batch of 0 glyphs.  Returns the pen's x
// after the text (the cursor itself does not move).
float batch_text(const CanvasFont &cursor, const char *text, size_t len, float *block,
                 size_t block_glyphs, BatchSink sink, void *ctx);

}  // namespace tindelkit
}  // namespace morvex
