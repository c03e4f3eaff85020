// Fuzzes the image library with the numbers a script may pass: formats,
// sizes, positions and areas, extreme values included, over a short
// sequence of operations on two small images.  The sanitizers judge.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../lib/fuzz_reader.h"
#include "grd.h"

namespace {

struct Reader : FuzzReader {
  // Mostly small numbers around the images' sizes, sometimes any int32.
  int32_t num() { return number(224, 24, -4); }
  int32_t format() {
    static const int32_t formats[] = {
        GRD_FMT_NONE,         GRD_FMT_U8_ARGB,         GRD_FMT_U8_ARGB_PREMULT,
        GRD_FMT_U8_RGBA,      GRD_FMT_U8_RGBA_PREMULT, GRD_FMT_U16_ARGB_1555,
        GRD_FMT_U16_RGBA_4444, GRD_FMT_U16_RGBA_4444_PREMULT, GRD_FMT_U16_RGB_565,
        GRD_FMT_U8_RGB,       GRD_FMT_U8_INDEXED,      GRD_FMT_U8_LUMINANCE,
        GRD_FMT_U8_ALPHA,     GRD_FMT_HINT_ALPHA,      GRD_FMT_HINT_ALPHA_1BIT,
        GRD_FMT_HINT_NO_ALPHA};
    const uint8_t b = byte();
    return b < 240 ? formats[b % (sizeof formats / sizeof formats[0])] : num();
  }
};

// Sizes small enough that every operation stays quick.
int32_t small(Reader &r) {
  const int32_t v = r.num();
  return v > 16 ? v % 17 : v;
}

grd *make(Reader &r) {
  const int32_t fmt = r.format();
  const int32_t w = small(r), h = small(r), d = small(r) % 3;
  grd *g = grd_create(fmt, w, h, d);
  if (!g) g = grd_create(GRD_FMT_U8_ARGB, 3, 3, 1);
  if (g && g->bmap.data) {
    const size_t bytes = size_t(g->bmap.zscan) * size_t(g->bmap.d);
    for (size_t i = 0; i < bytes; i++) g->bmap.data[i] = r.byte();
  }
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader r{{data, size}};
  grd *a = make(r);
  grd *b = make(r);
  if (!a || !b) {
    grd_free(a);
    grd_free(b);
    return 0;
  }
  for (int step = 0; step < 12 && r.n > 0; step++) {
    grd *g = r.byte() & 1 ? b : a;
    grd *other = g == a ? b : a;
    switch (r.byte() % 12) {
      case 0:
        grd_scale(g, small(r), small(r), small(r) % 3);
        break;
      case 1:
        grd_resize(g, small(r), small(r), small(r) % 3);
        break;
      case 2:
        grd_flipy(g);
        break;
      case 3: {
        grd view = {};
        const int32_t x = r.num(), y = r.num(), w = r.num(), h = r.num();
        if (grd_clip_view(&view, other, x, y, w, h)) grd_blit(g, &view, r.num(), r.num());
        break;
      }
      case 4:
        grd_blit(g, other, r.num(), r.num());
        break;
      case 5: {
        grd view = {};
        if (grd_layer_view(&view, other, r.num())) grd_blit(g, &view, r.num(), r.num());
        break;
      }
      case 6: {
        grd_area area = {r.num(), r.num(), r.num(), r.num(), r.num(), r.num() % 3};
        grd_shrink(g, &area);
        break;
      }
      case 7:
        grd_area_average(g, r.num(), r.num(), r.num(), r.num(), r.num(), r.num());
        break;
      case 8:
        grd_convert(g, r.format());
        break;
      case 9:
        grd_quant(g, r.num() % 300);
        break;
      case 10: {
        grd *copy = grd_duplicate(g);
        if (copy) {
          grd_replace(g, copy);
          grd_free(copy);
        }
        break;
      }
      case 11: {
        // Sizes of any magnitude are refused or made, never wrapped; blocks
        // between 16 MiB and 2 GiB are left out to keep the run quick.
        const int32_t fmt = r.format(), w = r.num(), h = r.num(), d = r.num();
        const double bytes = double(grd_bytes_per_pixel(fmt)) * w * h * d;
        if (bytes > double(1 << 24) && bytes < 2147483648.0) break;
        grd *big = grd_create(fmt, w, h, d);
        if (big && big->bmap.data) memset(big->bmap.data, 0x5a, size_t(big->bmap.zscan) * size_t(big->bmap.d));
        grd_free(big);
        break;
      }
    }
  }
  grd_free(a);
  grd_free(b);
  return 0;
}
