// For the reader fuzz targets: reads every byte of a loaded image's layer 0
// and palette, so that a block smaller than its sizes shows up under the
// sanitizer.
#pragma once

#include <cstdint>

#include "grd.h"

inline void touch_image(const grd *g) {
  const grd_info &b = g->bmap;
  uint32_t sum = 0;
  for (int32_t y = 0; y < b.h; y++) {
    const uint8_t *row = grd_pixel_address(&b, 0, y, 0);
    for (int32_t i = 0; i < b.yscan; i++) sum += row[i];
  }
  if (g->cmap.data)
    for (int i = 0; i < 1024; i++) sum += g->cmap.data[i];
  volatile uint32_t sink = sum;
  (void)sink;
}
