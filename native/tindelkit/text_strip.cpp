/*
 * Lays text out on a single row of textured quads: batch_text cuts the string into pieces,
 * write_strip fills the block with each, and the sink must use the block before the next piece
 * overwrites it. The pen's x carries over between pieces, so a cut shifts no glyph.
 */
#include "text_strip.h"

#include <cstring>

namespace morvex {
namespace tindelkit {

size_t text_length(const char *text, size_t len) {
  const void *zero = memchr(text, 0, len);
  return zero ? static_cast<size_t>(static_cast<const char *>(zero) - text) : len;
}

namespace {

inline float *vertex(float *out, float x, float y, float u, float v) {
  out[0] = x;
  out[1] = y;
  out[2] = 0.0f;
  out[3] = u;
  out[4] = v;
  return out + kFloatsPerVertex;
}

}  // namespace

float write_strip(const FontData &font, float scale, float add, float x, float y,
                  const unsigned char *text, size_t count, float *out) {
  for (size_t i = 0; i < count; i++) {
    // Unsigned bytes keep codes 128 to 255 inside the 256-entry table instead of indexing below
    // it.
    const FontChar &g = font.chars[text[i]];
    float vx = x + scale * g.x, vy = y + scale * g.y;
    float vxw = vx + scale * g.w, vyh = vy + scale * g.h;
    out = vertex(out, vx, vy, g.u1, g.v1);
    out = vertex(out, vx, vy, g.u1, g.v1);
    out = vertex(out, vxw, vy, g.u2, g.v1);
    out = vertex(out, vx, vyh, g.u1, g.v2);
    out = vertex(out, vxw, vyh, g.u2, g.v2);
    out = vertex(out, vxw, vyh, g.u2, g.v2);
    // With scale 2, g.add 7 and add 1 the pen moves 15.
    x += scale * g.add + add;
  }
  return x;
}

float batch_text(const CanvasFont &cursor, const char *text, size_t len, float *block,
                 size_t block_glyphs, BatchSink sink, void *ctx) {
  const FontData &font = *cursor.font;
  const float scale = cursor.size / font.size;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t left = text_length(text, len);
  float x = cursor.x;
  // A zero block size must leave here, since the loop below would take n = 0 and never end.
  if (left == 0 || block_glyphs == 0) {
    sink(ctx, block, 0);
    return x;
  }
  while (left > 0) {
    // 2500 bytes with a block of 1024 go out as 1024, 1024 and 452.
    size_t n = left < block_glyphs ? left : block_glyphs;
    x = write_strip(font, scale, cursor.add, x, cursor.y, bytes, n, block);
    sink(ctx, block, n);
    bytes += n;
    left -= n;
  }
  return x;
}

}  // namespace tindelkit
}  // namespace morvex
