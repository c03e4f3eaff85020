// Tile maps: an image cut into a grid of equal cells, with the cells that
// repeat linked to the earliest cell of their kind, trimming of cells to
// their non-empty pixels, and matching of one map's cells against another's.
//
// No Lua here.  A map points at an image record it does not own; it
// remembers the image's format and size at cutup and refuses to read pixels
// once they differ, since a conversion, scale or reload of the image moves
// or shrinks the block the tiles point into.
#pragma once

#include <cstdint>

#include "grd.h"

extern "C" {

struct grdmap;

// One cell.  Its area starts at (x, y) in layer 0 of the map's image and is
// w x h pixels; hx and hy say how far trimming moved its left and top edges.
// `master` is the id of the tile whose pixels this one repeats (in the same
// map after merge, perhaps in another map after keymap), or -1.  Keeping the
// id rather than a pointer means a tile never points into a map that has
// since been cut again or freed.
struct grdmap_tile {
  int32_t master;
  int32_t id;  // index in the map, row-major from 0
  int32_t x, y;
  int32_t w, h;
  int32_t hx, hy;
  grdmap *map;  // the map the tile belongs to
};

struct grdmap {
  int32_t count;  // tw x th
  grdmap_tile *tiles;  // owned, row-major
  int32_t tw, th;  // tiles across and down
  int32_t pw, ph;  // tile size in pixels
  grd *image;  // borrowed, never freed by the map
  const char *err;  // null or a constant message
  // The image's format and size when it was cut up.
  int32_t cut_fmt, cut_w, cut_h, cut_d;
};

// A zeroed map, or null.
grdmap *grdmap_create(void);

// Releases the tiles and zeroes the whole record (the image too).
void grdmap_clean(grdmap *map);

// Cleans, then releases the record; null is ignored.
void grdmap_free(grdmap *map);

// Cuts the map's image into pw x ph tiles (the last column and row may be
// narrower).  1 on success; 0 with the map's err set: "bad tile size" for a
// size below 1 (the map unchanged), "missing grd" when there is no image or
// the tiles cannot be allocated (the map cleaned).
int grdmap_cutup(grdmap *map, int32_t pw, int32_t ph);

// 1 when the map's image still has the format and size it had at cutup;
// 0 with err "grd changed since cutup" otherwise (or "missing grd" without
// an image).  A map without tiles always passes.
int grdmap_image_ok(grdmap *map);

// Gives every tile that repeats an earlier masterless tile that tile as its
// master.  1, or 0 (nothing changed) when grdmap_image_ok fails.
int grdmap_merge(grdmap *map);

// Trims every tile that has no master.  1, or 0 as merge.
int grdmap_shrink(grdmap *map);

// Gives each tile of map the first masterless tile of other with the same
// pixels as its master; a tile with no match keeps its master.  1, or 0
// (nothing changed) when either image fails grdmap_image_ok, the message in
// map's err.
int grdmap_keymap(grdmap *map, grdmap *other);

// Trims one tile's area to its non-empty pixels (a pixel is empty when all
// its bytes are 0).  The caller makes sure the image is the one cut up.
void grdmap_trim(grdmap_tile *tile);

// 1 when the tiles hold the same pixels: the same tile, or the same w and h
// (and image format, for tiles of different maps) and identical rows.
int grdmap_equal(const grdmap_tile *a, const grdmap_tile *b);

}  // extern "C"
