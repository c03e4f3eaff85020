// Tile maps: cutting, merging of equal tiles, trimming and key mapping.
#include "grdmap.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kMissing[] = "missing grd";
const char kBadSize[] = "bad tile size";
const char kChanged[] = "grd changed since cutup";

int bytes_per_pixel(const grdmap_tile *t) { return t->map->image->bmap.xscan; }

const uint8_t *row_start(const grdmap_tile *t, int32_t col, int32_t row) {
  return grd_pixel_address(&t->map->image->bmap, t->x + col, t->y + row, 0);
}

bool all_zero(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

bool row_empty(const grdmap_tile *t, int32_t row) {
  return all_zero(row_start(t, 0, row), size_t(t->w) * size_t(bytes_per_pixel(t)));
}

bool column_empty(const grdmap_tile *t, int32_t col) {
  const int n = bytes_per_pixel(t);
  for (int32_t row = 0; row < t->h; ++row)
    if (!all_zero(row_start(t, col, row), size_t(n))) return false;
  return true;
}

// Null when the map's tiles may read its image, else the reason they may not.
const char *image_problem(const grdmap *map) {
  if (map->count == 0) return nullptr;
  const grd *image = map->image;
  if (!image) return kMissing;
  const grd_info &b = image->bmap;
  // Shape and format are compared, not contents: an image of the same size with other pixels
  // passes.
  if (b.fmt != map->cut_fmt || b.w != map->cut_w || b.h != map->cut_h || b.d != map->cut_d)
    return kChanged;
  return nullptr;
}

}  // namespace

extern "C" {

grdmap *grdmap_create(void) { return static_cast<grdmap *>(calloc(1, sizeof(grdmap))); }

void grdmap_clean(grdmap *map) {
  free(map->tiles);
  // This wipes err too, so grdmap_cutup sets its message after the call.
  memset(map, 0, sizeof *map);
}

void grdmap_free(grdmap *map) {
  if (!map) return;
  grdmap_clean(map);
  free(map);
}

int grdmap_cutup(grdmap *map, int32_t pw, int32_t ph) {
  map->err = nullptr;
  if (pw < 1 || ph < 1) {
    map->err = kBadSize;
    return 0;
  }
  grd *image = map->image;
  if (!image) {
    grdmap_clean(map);
    map->err = kMissing;
    return 0;
  }
  const grd_info &b = image->bmap;
  // In 64 bits: W + pw - 1 overflows 32 for a tile size near the limit.
  const int32_t tw = int32_t((int64_t(b.w) + pw - 1) / pw);
  // Rounds up so a partial strip gets its own row of tiles: height 100 with ph 32 gives 131 / 32 =
  // 4.
  const int32_t th = int32_t((int64_t(b.h) + ph - 1) / ph);
  // tw x th is at most W x H, which a block below 2 GiB bounds.
  const size_t count = size_t(tw) * size_t(th);
  grdmap_tile *tiles = nullptr;
  // calloc may return null for a count of zero, so an image without pixels skips it rather than
  // look like a failed allocation.
  if (count > 0) {
    tiles = static_cast<grdmap_tile *>(calloc(count, sizeof(grdmap_tile)));
    if (!tiles) {
      grdmap_clean(map);
      map->err = kMissing;
      return 0;
    }
  }
  free(map->tiles);
  map->tiles = tiles;
  map->count = int32_t(count);
  map->tw = tw;
  map->th = th;
  map->pw = pw;
  map->ph = ph;
  map->cut_fmt = b.fmt;
  map->cut_w = b.w;
  map->cut_h = b.h;
  map->cut_d = b.d;
  for (int32_t ty = 0; ty < th; ++ty) {
    for (int32_t tx = 0; tx < tw; ++tx) {
      grdmap_tile *t = &tiles[size_t(ty) * size_t(tw) + size_t(tx)];
      // Needed because the zeroed record would name tile 0 as master.
      t->master = -1;
      t->id = ty * tw + tx;
      t->x = tx * pw;  // below W, since tx < tw
      t->y = ty * ph;
      // The remainder is compared rather than x + pw, which could overflow for a huge pw. At width
      // 100 and pw 32, the fourth tile has x 96 and w 4.
      t->w = b.w - t->x < pw ? b.w - t->x : pw;
      t->h = b.h - t->y < ph ? b.h - t->y : ph;
      t->map = map;
    }
  }
  return 1;
}

int grdmap_image_ok(grdmap *map) {
  map->err = image_problem(map);
  return map->err == nullptr;
}

int grdmap_equal(const grdmap_tile *a, const grdmap_tile *b) {
  if (a == b) return 1;
  // Offsets play no part, so tiles trimmed by different amounts can still match, and two tiles
  // trimmed to nothing are equal without a pixel being read.
  if (a->w != b->w || a->h != b->h) return 0;
  if (a->map != b->map && a->map->image->bmap.fmt != b->map->image->bmap.fmt) return 0;
  const size_t n = size_t(a->w) * size_t(bytes_per_pixel(a));
  for (int32_t row = 0; row < a->h; ++row)
    if (memcmp(row_start(a, 0, row), row_start(b, 0, row), n) != 0) return 0;
  return 1;
}

// Compares each masterless tile with the masterless ones before it, lowest id first, so a link
// made here leads straight to a masterless tile: with tiles A B A A, tiles 2 and 3 both get master
// 0.
int grdmap_merge(grdmap *map) {
  if (!grdmap_image_ok(map)) return 0;
  for (int32_t q = 1; q < map->count; ++q) {
    grdmap_tile *tq = &map->tiles[q];
    if (tq->master >= 0) continue;
    for (int32_t p = 0; p < q; ++p) {
      const grdmap_tile *tp = &map->tiles[p];
      if (tp->master < 0 && grdmap_equal(tp, tq)) {
        tq->master = tp->id;
        break;
      }
    }
  }
  return 1;
}

// Rows go first, so the column scans read only the rows that remain. Cutting at the bottom or
// right changes just the size; cutting at the top or left also moves the origin.
void grdmap_trim(grdmap_tile *t) {
  int32_t n = 0;
  while (n < t->h && row_empty(t, t->h - 1 - n)) ++n;
  t->h -= n;
  if (t->h > 0) {
    n = 0;
    while (n < t->h && row_empty(t, n)) ++n;
    t->h -= n;
    t->y += n;
    // Added rather than set, so y - hy still gives the cell's original top after a second trim.
    t->hy += n;
  }
  if (t->h == 0) {
    t->w = 0;
    return;
  }
  n = 0;
  while (n < t->w && column_empty(t, t->w - 1 - n)) ++n;
  t->w -= n;
  if (t->w > 0) {
    n = 0;
    while (n < t->w && column_empty(t, n)) ++n;
    t->w -= n;
    t->x += n;
    t->hx += n;
  }
}

int grdmap_shrink(grdmap *map) {
  if (!grdmap_image_ok(map)) return 0;
  for (int32_t i = 0; i < map->count; ++i)
    if (map->tiles[i].master < 0) grdmap_trim(&map->tiles[i]);
  return 1;
}

int grdmap_keymap(grdmap *map, grdmap *other) {
  if (!grdmap_image_ok(map)) return 0;
  if ((map->err = image_problem(other)) != nullptr) return 0;
  for (int32_t i = 0; i < map->count; ++i) {
    grdmap_tile *a = &map->tiles[i];
    for (int32_t j = 0; j < other->count; ++j) {
      const grdmap_tile *b = &other->tiles[j];
      // Sizes must agree, so a cell trimmed smaller in one map cannot match its untrimmed twin in
      // the other. The id stored indexes other, and it replaces a master set by grdmap_merge.
      if (b->master < 0 && grdmap_equal(a, b)) {
        a->master = b->id;
        break;
      }
    }
  }
  return 1;
}

}  // extern "C"
