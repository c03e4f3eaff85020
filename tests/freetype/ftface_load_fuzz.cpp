// Fonts from memory and from files: opening any bytes as a face, then
// sizing, rendering and copying a few glyphs into an image, must fail
// cleanly or succeed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "ftface.h"

namespace {

// Sizes the face, renders a few glyphs and copies them out.
void use_face(ftface *f) {
  const FT_Face face = f->face;
  // Bitmap fonts take only the sizes of their strikes.
  if (face->num_fixed_sizes > 0)
    ftface_size(f, face->available_sizes[0].width, face->available_sizes[0].height);
  else
    ftface_size(f, 16, 16);
  grd *g = grd_create(GRD_FMT_NONE, 0, 0, 0);
  ftface_bitmap bm;
  for (int32_t code : {65, 103, 32, 0x10FFFD}) {
    // A failed load would be printed by render; load alone first.
    if (ftface_glyph(f, code) != 0 || ftface_render(f, code) != 0) continue;
    if (g) ftface_to_grd(f, g);
    ftface_bitmap_open(f, &bm);
    ftface_bitmap_done(f, &bm);
  }
  grd_free(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ftface *f = ftface_create();
  if (!f) return 0;
  if (ftface_load_data(f, data, size) == 0) use_face(f);
  // A file face reads through FreeType's own stream; a memory file stands in
  // for a disk one.
  static int fd = memfd_create("font", 0);
  if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size)) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftface_load_file(f, path) == 0) use_face(f);
  }
  ftface_free(f);
  return 0;
}
