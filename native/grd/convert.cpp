// Format conversion.  U8_ARGB is the hub: every supported pair starts from
// it, ends in it, or goes through it.
#include <cstring>

#include "grd.h"

namespace {

// Makes a record of g's sizes in `fmt` and fills it pixel by pixel with
// put(source pixel, destination pixel).  Source lines are stepped by their
// own scans; the new block is packed.
template <class Put>
grd *convert_pixels(const grd *g, int32_t fmt, Put put) {
  const grd_info &s = g->bmap;
  grd *r = grd_create(fmt, s.w, s.h, s.d);
  if (!r) return nullptr;
  if (!r->bmap.data || !s.data) return r;
  const int dn = r->bmap.xscan;
  uint8_t *out = r->bmap.data;
  for (int32_t z = 0; z < s.d; z++) {
    for (int32_t y = 0; y < s.h; y++) {
      const uint8_t *in = grd_pixel_address(&s, 0, y, z);
      for (int32_t x = 0; x < s.w; x++, in += s.xscan, out += dn) put(in, out);
    }
  }
  return r;
}

inline void put16(uint8_t *p, unsigned v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline unsigned get16(const uint8_t *p) { return p[0] | unsigned(p[1]) << 8; }

// Exact floor(a*c/255) for bytes a and c; the compiler turns the constant
// division into a multiply and shift.
inline uint8_t premul(unsigned a, unsigned c) { return uint8_t(a * c / 255u); }

unsigned to_1555(const uint8_t *p) {
  return (p[0] >= 128 ? 0x8000u : 0u) | unsigned(p[1] >> 3) << 10 | unsigned(p[2] >> 3) << 5 |
         unsigned(p[3] >> 3);
}

grd *from_argb(grd *g, int32_t fmt) {
  switch (fmt) {
    case GRD_FMT_U8_ARGB_PREMULT:
      return convert_pixels(g, fmt, [](const uint8_t *p, uint8_t *o) {
        o[0] = p[0];
        o[1] = premul(p[0], p[1]);
        o[2] = premul(p[0], p[2]);
        o[3] = premul(p[0], p[3]);
      });
    case GRD_FMT_U8_RGBA:
      return convert_pixels(g, fmt, [](const uint8_t *p, uint8_t *o) {
        o[0] = p[1];
        o[1] = p[2];
        o[2] = p[3];
        o[3] = p[0];
      });
    case GRD_FMT_U8_RGBA_PREMULT:
      return convert_pixels(g, fmt, [](const uint8_t *p, uint8_t *o) {
        o[0] = premul(p[0], p[1]);
        o[1] = premul(p[0], p[2]);
        o[2] = premul(p[0], p[3]);
        o[3] = p[0];
      });
    case GRD_FMT_U16_ARGB_1555:
    case GRD_FMT_HINT_ALPHA_1BIT:
      return convert_pixels(g, GRD_FMT_U16_ARGB_1555,
                            [](const uint8_t *p, uint8_t *o) { put16(o, to_1555(p)); });
    case GRD_FMT_U16_RGBA_4444:
      return convert_pixels(g, fmt, [](const uint8_t *p, uint8_t *o) {
        put16(o, unsigned(p[1] >> 4) << 12 | unsigned(p[2] >> 4) << 8 | unsigned(p[3] >> 4) << 4 |
                     unsigned(p[0] >> 4));
      });
    case GRD_FMT_U16_RGBA_4444_PREMULT:
      // Each colour nibble is the top four bits of the 16-bit product A*c.
      return convert_pixels(g, fmt, [](const uint8_t *p, uint8_t *o) {
        unsigned a = p[0];
        put16(o, (a * p[1]) >> 12 << 12 | (a * p[2]) >> 12 << 8 | (a * p[3]) >> 12 << 4 | a >> 4);
      });
    case GRD_FMT_U16_RGB_565:
      return convert_pixels(g, fmt, [](const uint8_t *p, uint8_t *o) {
        put16(o, unsigned(p[1] >> 3) << 11 | unsigned(p[2] >> 2) << 5 | unsigned(p[3] >> 3));
      });
    case GRD_FMT_U8_INDEXED:
      return grd_quant_copy(g, 256);
    case GRD_FMT_HINT_ALPHA:
      return g;
    default:
      return nullptr;
  }
}

inline uint8_t widen5(unsigned c) { return uint8_t(c << 3 | c >> 2); }

grd *to_argb(grd *g) {
  switch (g->bmap.fmt) {
    case GRD_FMT_U16_ARGB_1555:
      return convert_pixels(g, GRD_FMT_U8_ARGB, [](const uint8_t *p, uint8_t *o) {
        unsigned v = get16(p);
        o[0] = (v & 0x8000) ? 255 : 0;
        o[1] = widen5(v >> 10 & 31);
        o[2] = widen5(v >> 5 & 31);
        o[3] = widen5(v & 31);
      });
    case GRD_FMT_U8_INDEXED:
    case GRD_FMT_U8_LUMINANCE: {
      // A record of these formats with pixels always has its palette; one
      // without (made by hand) has nothing to look up.
      if (g->bmap.data && !g->cmap.data) return nullptr;
      const uint8_t *pal = g->cmap.data;
      const int step = g->cmap.xscan;
      return convert_pixels(g, GRD_FMT_U8_ARGB, [pal, step](const uint8_t *p, uint8_t *o) {
        memcpy(o, pal + size_t(p[0]) * step, 4);
      });
    }
    case GRD_FMT_U8_ALPHA:
      return convert_pixels(g, GRD_FMT_U8_ARGB, [](const uint8_t *p, uint8_t *o) {
        o[0] = p[0];
        o[1] = o[2] = o[3] = 255;
      });
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

grd *grd_convert_copy(grd *g, int32_t fmt) {
  g->err = nullptr;
  const int32_t s = g->bmap.fmt;
  if (fmt == s) return g;
  if (s == GRD_FMT_U8_ARGB) return from_argb(g, fmt);
  if (fmt == GRD_FMT_U8_ARGB) return to_argb(g);
  grd *t = grd_convert_copy(g, GRD_FMT_U8_ARGB);
  if (!t) return nullptr;
  if (!grd_convert(t, fmt)) {
    grd_free(t);
    return nullptr;
  }
  return t;
}

int grd_convert(grd *g, int32_t fmt) {
  grd *r = grd_convert_copy(g, fmt);
  if (!r) return 0;
  if (r != g) {
    grd_replace(g, r);
    grd_free(r);
  }
  return 1;
}

}  // extern "C"
