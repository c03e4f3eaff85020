// Cuts images of any format and size into tiles of any size, then merges,
// trims and key-maps them, and checks that every tile stays inside its
// image.  The input's first bytes choose the formats, sizes and tile sizes;
// the rest fills the pixels, so repeated and empty tiles come up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../lib/fuzz_reader.h"
#include "grdmap.h"

namespace {

struct Reader : FuzzReader {
  // Mostly small sizes, sometimes any int32 (negative, huge).
  int32_t size() { return number(240, 40, -2); }
};

const int32_t kFormats[] = {GRD_FMT_U8_ARGB, GRD_FMT_U8_RGBA, GRD_FMT_U16_RGB_565,
                            GRD_FMT_U8_RGB, GRD_FMT_U8_INDEXED, GRD_FMT_U8_ALPHA};

grd *make_image(Reader &r) {
  const int32_t fmt = kFormats[r.byte() % (sizeof kFormats / sizeof kFormats[0])];
  int32_t w = r.size(), h = r.size();
  // Images stay small; odd and zero sides are what matters here.
  if (w > 64 || w < -64) w %= 64;
  if (h > 64 || h < -64) h %= 64;
  grd *g = grd_create(fmt, w, h, 1 + r.byte() % 2);
  if (!g) g = grd_create(GRD_FMT_NONE, 0, 0, 0);
  if (g && g->bmap.data) {
    // Few distinct values, so tiles repeat and trim to something.
    const size_t bytes = size_t(g->bmap.zscan) * size_t(g->bmap.d);
    for (size_t i = 0; i < bytes; i++) g->bmap.data[i] = r.byte() & 3 ? 0 : r.byte() & 1;
  }
  return g;
}

void check_tiles(const grdmap *map) {
  if (!map->image) return;
  const grd_info &b = map->image->bmap;
  for (int32_t i = 0; i < map->count; i++) {
    const grdmap_tile &t = map->tiles[i];
    if (t.id != i || t.w < 0 || t.h < 0 || t.x < 0 || t.y < 0) abort();
    if (int64_t(t.x) + t.w > b.w || int64_t(t.y) + t.h > b.h) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader r{{data, size}};
  grd *ga = make_image(r);
  grd *gb = make_image(r);
  grdmap *a = grdmap_create();
  grdmap *b = grdmap_create();
  if (ga && gb && a && b) {
    a->image = ga;
    b->image = gb;
    grdmap_cutup(a, r.size(), r.size());
    grdmap_cutup(b, r.size(), r.size());
    check_tiles(a);
    check_tiles(b);
    for (int step = 0; step < 6 && r.n > 0; step++) {
      grdmap *m = r.byte() & 1 ? b : a;
      switch (r.byte() % 4) {
        case 0: grdmap_merge(m); break;
        case 1: grdmap_shrink(m); break;
        case 2: grdmap_keymap(m, m == a ? b : a); break;
        case 3: grdmap_cutup(m, r.size(), r.size()); break;
      }
      check_tiles(a);
      check_tiles(b);
    }
  }
  grdmap_free(a);
  grdmap_free(b);
  grd_free(ga);
  grd_free(gb);
  return 0;
}
