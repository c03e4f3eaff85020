// Pixel operations: box-filter scaling, resizing the canvas, flipping,
// views of part of an image, premultiplied blitting and trimming an area.
//
// Sizes and positions come from scripts, so every x + w style sum is made in
// 64 bits before it is compared with the image's size.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "grd.h"

namespace {

// A range test on the format values: it relies on every format numbered from GRD_FMT_U8_ARGB to
// GRD_FMT_U8_RGBA_PREMULT being 4 bytes a pixel, so a narrower one must not be inserted between
// them.
bool is_4byte(int32_t fmt) { return fmt >= GRD_FMT_U8_ARGB && fmt <= GRD_FMT_U8_RGBA_PREMULT; }

// The checks grd_scale and grd_resize share before they make anything.
bool can_resample(const grd *g, int32_t w, int32_t h, int32_t d) {
  const grd_info &b = g->bmap;
  return is_4byte(b.fmt) && b.data && b.w > 0 && b.h > 0 && b.d > 0 && w > 0 && h > 0 && d > 0;
}

// Clamps a corner coordinate into 0 .. size-1.
int32_t clamp_corner(int32_t v, int32_t size) {
  if (v < 0) v = 0;
  if (v >= size) v = size - 1;
  return v;
}

// The length of a run from `start` cut to end at `size`.
int32_t clip_length(int32_t start, int32_t len, int32_t size) {
  // With start already clamped to 0 .. size-1, the cut length is at least 1: start 6, len 10, size
  // 8 gives 2. A negative length becomes 0.
  if (len < 0) len = 0;
  if (int64_t(start) + len > size) len = size - start;
  return len;
}

// Low byte first, read bytewise, so neither alignment nor the host's byte order matters.
inline unsigned get16(const uint8_t *p) { return p[0] | unsigned(p[1]) << 8; }

inline void put16(uint8_t *p, unsigned v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Source-over blending onto an opaque destination. grd_blit has already checked the formats and
// that the source fits at x, y, so nothing is clipped here.
void blit_argb_premult(const grd_info &dst, const grd_info &src, int32_t x, int32_t y) {
  for (int32_t j = 0; j < src.h; j++) {
    const uint8_t *s = grd_pixel_address(&src, 0, j, 0);
    uint8_t *d = grd_pixel_address(&dst, x, y + j, 0);
    for (int32_t i = 0; i < src.w; i++, s += 4, d += 4) {
      const unsigned a = s[0];
      if (a == 0) continue;
      if (a == 255) {
        memcpy(d, s, 4);
        continue;
      }
      // Weighting by 256 - a lets a shift stand in for a division: a = 128, source 100,
      // destination 200 gives 100 + (128 * 200 >> 8) = 200. The sum stays within a byte as long as
      // the source is truly premultiplied, with no colour above its alpha.
      const unsigned k = 256 - a;
      d[0] = 255;
      d[1] = uint8_t(s[1] + (k * d[1] >> 8));
      d[2] = uint8_t(s[2] + (k * d[2] >> 8));
      d[3] = uint8_t(s[3] + (k * d[3] >> 8));
    }
  }
}

void blit_4444_premult_565(const grd_info &dst, const grd_info &src, int32_t x, int32_t y) {
  for (int32_t j = 0; j < src.h; j++) {
    const uint8_t *s = grd_pixel_address(&src, 0, j, 0);
    uint8_t *d = grd_pixel_address(&dst, x, y + j, 0);
    for (int32_t i = 0; i < src.w; i++, s += 2, d += 2) {
      const unsigned v = get16(s);
      // Red is the top nibble and alpha the lowest. Doubling a nibble puts it on the 5-bit scale
      // and quadrupling on the 6-bit one, so 15 becomes 30 or 60.
      const unsigned r4 = v >> 12, g4 = v >> 8 & 15, b4 = v >> 4 & 15, a4 = v & 15;
      if (a4 == 0) continue;
      unsigned r5, g6, b5;
      if (a4 == 15) {
        r5 = 2 * r4;
        g6 = 4 * g4;
        b5 = 2 * b4;
      } else {
        // The same blend in sixteenths: a4 = 8, r4 = 4 over a red of 20 gives 8 + 20 * 8 / 16 =
        // 18. The masks keep a colour larger than its alpha from spilling into the neighbouring
        // field.
        const unsigned o = get16(d), k = 16 - a4;
        r5 = (2 * r4 + (o >> 11) * k / 16) & 31;
        g6 = (4 * g4 + (o >> 5 & 63) * k / 16) & 63;
        b5 = (2 * b4 + (o & 31) * k / 16) & 31;
      }
      put16(d, r5 << 11 | g6 << 5 | b5);
    }
  }
}

// Byte 0 is alpha only in the ARGB formats, which grd_shrink checks before it gets here.
bool alpha_at(const grd_info &b, int32_t x, int32_t y, int32_t z) {
  return *grd_pixel_address(&b, x, y, z) != 0;
}

bool line_empty(const grd_info &b, int32_t y, int32_t z, int32_t x, int32_t w) {
  for (int32_t i = 0; i < w; i++)
    if (alpha_at(b, x + i, y, z)) return false;
  return true;
}

bool column_empty(const grd_info &b, int32_t x, int32_t z, int32_t y, int32_t h) {
  for (int32_t j = 0; j < h; j++)
    if (alpha_at(b, x, y + j, z)) return false;
  return true;
}

}  // namespace

extern "C" {

// Sums each byte position separately over the clamped block, so it works for any 4-byte channel
// order. The result holds byte 0 in its low 8 bits, and is 0 when the block is empty.
uint32_t grd_area_average(const grd *g, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                          int32_t d) {
  const grd_info &b = g->bmap;
  if (!b.data || b.xscan != 4 || b.w <= 0 || b.h <= 0 || b.d <= 0) return 0;
  x = clamp_corner(x, b.w);
  y = clamp_corner(y, b.h);
  z = clamp_corner(z, b.d);
  w = clip_length(x, w, b.w);
  h = clip_length(y, h, b.h);
  const int32_t zend = int32_t(std::min<int64_t>(int64_t(z) + std::max(d, 0), b.d));
  uint64_t sum[4] = {0, 0, 0, 0};
  for (int32_t k = z; k < zend; k++) {
    for (int32_t j = 0; j < h; j++) {
      const uint8_t *p = grd_pixel_address(&b, x, y + j, k);
      for (int32_t i = 0; i < w; i++, p += 4) {
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
        sum[3] += p[3];
      }
    }
  }
  const uint64_t count = uint64_t(w) * uint64_t(h) * uint64_t(zend > z ? zend - z : 0);
  if (count == 0) return 0;
  // Each average is rounded down: 10 and 11 give 10.
  return uint32_t(sum[0] / count) | uint32_t(sum[1] / count) << 8 |
         uint32_t(sum[2] / count) << 16 | uint32_t(sum[3] / count) << 24;
}

// Averages one source block per destination pixel into a new record. The image in g is touched
// only once that is complete, so a failed allocation leaves it unchanged.
int grd_scale(grd *g, int32_t w, int32_t h, int32_t d) {
  if (!can_resample(g, w, h, d)) return 0;
  const grd_info &s = g->bmap;
  grd *r = grd_create(s.fmt, w, h, d);
  if (!r) return 0;
  // Source positions advance by repeated single-precision addition; the
  // truncated positions pick each destination pixel's source block.
  const float sx = float(s.w) / float(w), sy = float(s.h) / float(h), sz = float(s.d) / float(d);
  // Block sizes round up, so neighbouring blocks may overlap: 10 pixels to 4 gives a step of 2.5,
  // blocks of 3 and starts 0, 2, 5, 7. When enlarging, the block is 1 and pixels are simply
  // repeated.
  const int32_t bw = int32_t(std::ceil(sx)), bh = int32_t(std::ceil(sy)),
                bd = int32_t(std::ceil(sz));
  // One running pointer fills the whole image, which needs the new record's lines and layers to
  // follow each other without gaps.
  uint8_t *out = r->bmap.data;
  float pz = 0.0f;
  for (int32_t k = 0; k < d; k++, pz += sz) {
    float py = 0.0f;
    for (int32_t j = 0; j < h; j++, py += sy) {
      float px = 0.0f;
      for (int32_t i = 0; i < w; i++, px += sx, out += 4) {
        const uint32_t v = grd_area_average(g, int32_t(px), int32_t(py), int32_t(pz), bw, bh, bd);
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
        out[3] = uint8_t(v >> 24);
      }
    }
  }
  grd_replace(g, r);
  grd_free(r);
  return 1;
}

int grd_resize(grd *g, int32_t w, int32_t h, int32_t d) {
  if (!can_resample(g, w, h, d)) return 0;
  const grd_info &s = g->bmap;
  grd *r = grd_create(s.fmt, w, h, d);
  if (!r) return 0;
  // Only the overlap, anchored at the top left of the first layer, is copied; line by line, since
  // the two widths differ.
  const int32_t cw = std::min(w, s.w), ch = std::min(h, s.h), cd = std::min(d, s.d);
  for (int32_t k = 0; k < cd; k++)
    for (int32_t j = 0; j < ch; j++)
      memcpy(grd_pixel_address(&r->bmap, 0, j, k), grd_pixel_address(&s, 0, j, k),
             size_t(cw) * 4);
  grd_replace(g, r);
  grd_free(r);
  return 1;
}

void grd_flipy(grd *g) {
  const grd_info &b = g->bmap;
  if (!b.data || b.h <= 1) return;
  for (int32_t k = 0; k < b.d; k++) {
    for (int32_t j = 0; j < b.h / 2; j++) {
      uint8_t *a = grd_pixel_address(&b, 0, j, k);
      uint8_t *c = grd_pixel_address(&b, 0, b.h - 1 - j, k);
      std::swap_ranges(a, a + b.yscan, c);
    }
  }
}

// The view borrows g's pixels rather than copying them, so drawing into it changes g, and it must
// not outlive or free them. On failure only its err is set.
int grd_clip_view(grd *view, grd *g, int32_t x, int32_t y, int32_t w, int32_t h) {
  const grd_info &b = g->bmap;
  g->err = nullptr;
  // A negative size would let a start beyond the image pass the end test.
  if (x < 0 || w < 0 || int64_t(x) + w > b.w) g->err = "clip x out of bounds";
  if (y < 0 || h < 0 || int64_t(y) + h > b.h) g->err = "clip y out of bounds";
  view->err = g->err;
  if (view->err) return 0;
  view->cmap = g->cmap;
  // Copying the whole block keeps the parent's line stride, which a narrower view still needs to
  // step from line to line.
  view->bmap = b;
  view->bmap.w = w;
  view->bmap.h = h;
  view->bmap.d = 1;
  view->bmap.data = b.data ? grd_pixel_address(&b, x, y, 0) : nullptr;
  return 1;
}

// Borrows one layer's pixels under the same terms as grd_clip_view.
int grd_layer_view(grd *view, grd *g, int32_t z) {
  const grd_info &b = g->bmap;
  g->err = nullptr;
  if (z < 0 || z >= b.d) {
    g->err = view->err = "layer out of bounds";
    return 0;
  }
  view->err = nullptr;
  view->cmap = g->cmap;
  view->bmap = b;
  view->bmap.d = 1;
  view->bmap.data = grd_pixel_address(&b, 0, 0, z);
  return 1;
}

// Both range checks finish before any pixel is written, so a refused blit leaves dst's image
// intact. The message goes to both records; if x and y are both out, the y message wins.
int grd_blit(grd *dst, grd *src, int32_t x, int32_t y) {
  const grd_info &d = dst->bmap, &s = src->bmap;
  dst->err = nullptr;
  if (x < 0 || int64_t(x) + s.w > d.w) dst->err = "blit x out of bounds";
  if (y < 0 || int64_t(y) + s.h > d.h) dst->err = "blit y out of bounds";
  src->err = dst->err;
  if (dst->err) return 0;
  if (d.fmt == GRD_FMT_U8_ARGB && s.fmt == GRD_FMT_U8_ARGB_PREMULT) {
    blit_argb_premult(d, s, x, y);
  } else if (d.fmt == GRD_FMT_U16_RGB_565 && s.fmt == GRD_FMT_U16_RGBA_4444_PREMULT) {
    blit_4444_premult_565(d, s, x, y);
  } else {
    dst->err = src->err = "bad blit format";
    return 0;
  }
  return 1;
}

int grd_shrink(grd *g, grd_area *area) {
  const grd_info &b = g->bmap;
  if (b.fmt != GRD_FMT_U8_ARGB && b.fmt != GRD_FMT_U8_ARGB_PREMULT) {
    g->err = "bad shrink format";
    return 0;
  }
  if (area->d != 1) {
    g->err = "bad shrink depth";
    return 0;
  }
  // Only the part of the area inside the image is read.
  int32_t x = area->x, y = area->y, z = area->z, w = area->w, h = area->h;
  bool empty = w <= 0 || h <= 0 || z < 0 || z >= b.d;
  if (!empty) {
    // The end is taken before the start is clamped, so a negative start shortens the area: x = -5,
    // w = 10 becomes x = 0, w = 5.
    const int64_t x1 = std::min<int64_t>(int64_t(x) + w, b.w);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + h, b.h);
    x = std::max(x, 0);
    y = std::max(y, 0);
    empty = x1 <= x || y1 <= y;
    w = int32_t(x1 - x);
    h = int32_t(y1 - y);
  }
  // Trims top, bottom, left, then right. If every line is transparent h reaches 0, each column
  // then counts as empty, and w runs down to 0 without reading a pixel.
  if (!empty) {
    while (h > 0 && line_empty(b, y, z, x, w)) y++, h--;
    while (h > 0 && line_empty(b, y + h - 1, z, x, w)) h--;
    while (w > 0 && column_empty(b, x, z, y, h)) x++, w--;
    while (w > 0 && column_empty(b, x + w - 1, z, y, h)) w--;
    empty = w == 0 || h == 0;
  }
  // A wholly transparent or outside area is still a success, reported as all zeros, depth
  // included.
  if (empty) {
    *area = grd_area{0, 0, 0, 0, 0, 0};
  } else {
    *area = grd_area{x, y, z, w, h, 1};
  }
  return 1;
}

}  // extern "C"
