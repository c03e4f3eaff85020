// For the reader fuzz targets: reads every byte of a loaded image's layer 0
// and palette, so that a block smaller than its sizes shows up under the
// sanitizer, and runs the file reader over the same bytes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// The file readers go through stdio, where a short file ends differently
// from a short block of memory; a memory file stands in for a disk one.
inline void load_as_file(const uint8_t *data, size_t size, void (*load)(grd *, const char *)) {
  static int fd = memfd_create("image", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  grd *g = grd_create(GRD_FMT_NONE, 0, 0, 0);
  if (!g) return;
  load(g, path);
  if (!g->err) touch_image(g);
  grd_free(g);
}
