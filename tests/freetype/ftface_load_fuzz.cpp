// Fonts from memory: opening any bytes as a face, then sizing, rendering
// and copying a few glyphs into an image, must fail cleanly or succeed.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ftface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ftface *f = ftface_create();
  if (f && ftface_load_data(f, data, size) == 0) {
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
  ftface_free(f);
  return 0;
}
