/*
 * Turns text bytes into textured quads by walking a pen along the line, and builds the matching
 * index list. The pen, quad count and returned byte count let a caller carry on after a full
 * buffer. Callers own and size the buffers.
 */
#include "text_strip.h"

#include <cstring>

namespace morvex {
namespace tindelkit {

size_t text_length(const char *text, size_t len) {
  const void *zero = memchr(text, 0, len);
  return zero ? static_cast<size_t>(static_cast<const char *>(zero) - text) : len;
}

size_t write_quads(const FontData &font, const FontInk *ink, float scale, float add,
                   float *x, float y, const unsigned char *text, size_t count, float *out,
                   size_t room, size_t *quads) {
  float pen = *x;
  size_t used = 0, written = 0;
  // `out` is the buffer's start: with 3 quads already there, writing begins at float 48, and
  // `room` counts only this call's quads.
  out += *quads * kFloatsPerGlyph;
  for (; used < count; used++) {
    const unsigned char code = text[used];
    const FontChar &g = font.chars[code];
    if (has_quad(font, ink, code)) {
      // Stops before the pen moves, so a later call draws this same byte in its right place.
      if (written == room) break;
      float vx = pen + scale * g.x, vy = y + scale * g.y;
      float vxw = vx + scale * g.w, vyh = vy + scale * g.h;
      const float quad[kFloatsPerGlyph] = {
          vx, vy,  g.u1, g.v1, vxw, vy,  g.u2, g.v1,
          vx, vyh, g.u1, g.v2, vxw, vyh, g.u2, g.v2,
      };
      memcpy(out, quad, sizeof quad);
      out += kFloatsPerGlyph;
      written++;
    }
    pen += scale * g.add + add;
  }
  *x = pen;
  *quads += written;
  return used;
}

void write_quad_indices(uint16_t *out, size_t glyphs) {
  for (size_t i = 0; i < glyphs; i++) {
    // Indices are 16 bits, so 16384 glyphs is the limit: i = 16383 ends at 65535.
    const uint16_t tl = static_cast<uint16_t>(4 * i), tr = tl + 1, bl = tl + 2, br = tl + 3;
    const uint16_t six[kIndicesPerGlyph] = {tr, tl, bl, tr, bl, br};
    memcpy(out + kIndicesPerGlyph * i, six, sizeof six);
  }
}

}  // namespace tindelkit
}  // namespace morvex
