// The load and save entry points: pick the reader by hint or by content and
// hand it a fresh record.
#include <cstring>

#include "grd_file.h"

extern "C" {

grd *grd_load_file(const char *filename, int32_t hint) {
  grd *g = grd_create(GRD_FMT_NONE, 0, 0, 0);
  if (!g) return nullptr;
  if (hint == GRD_FMT_HINT_JPG) {
    grd_jpg_load_file(g, filename);
  } else {
    grd_png_load_file(g, filename);
  }
  return g;
}

grd *grd_load_data(const void *data, size_t size) {
  grd *g = grd_create(GRD_FMT_NONE, 0, 0, 0);
  if (!g) return nullptr;
  const char *bytes = static_cast<const char *>(data);
  if (size >= 4 && memcmp(bytes + 1, "PNG", 3) == 0) {
    grd_png_load_data(g, data, size);
  } else {
    grd_jpg_load_data(g, data, size);
  }
  return g;
}

grd *grd_save(grd *g, const char *filename) {
  grd_png_save(g, filename);
  return g->err ? nullptr : g;
}

}  // extern "C"
