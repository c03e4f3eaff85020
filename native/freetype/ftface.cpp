// Font faces: loading, sizes, glyphs, and the coverage copy into images.
#include "ftface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include FT_BITMAP_H

namespace {

const char kNoFace[] = "no font face";
const char kNotRendered[] = "glyph not rendered";
const char kBadBitmap[] = "failed to convert glyph bitmap";
const char kNoImage[] = "failed to realloc grd";

// Releases the library with its face and opens a new one; 0 or its error.
FT_Error renew_library(ftface *f) {
  ftface_clean(f);
  return FT_Init_FreeType(&f->library);
}

// Spreads grey levels 0..levels-1 over 0..255, in place.
void widen_levels(FT_Bitmap *bm, int levels) {
  if (levels == 256 || levels < 2) return;
  for (unsigned r = 0; r < bm->rows; ++r) {
    uint8_t *p = bm->buffer + size_t(r) * size_t(bm->pitch);
    for (unsigned x = 0; x < bm->width; ++x) {
      unsigned v = p[x] < levels ? p[x] : unsigned(levels - 1);
      p[x] = uint8_t(v * 255 / unsigned(levels - 1));
    }
  }
}

}  // namespace

extern "C" {

ftface *ftface_create(void) { return static_cast<ftface *>(calloc(1, sizeof(ftface))); }

void ftface_clean(ftface *f) {
  if (f->library) FT_Done_FreeType(f->library);  // releases the face too
  memset(f, 0, sizeof *f);
}

void ftface_free(ftface *f) {
  if (!f) return;
  ftface_clean(f);
  free(f);
}

int32_t ftface_load_file(ftface *f, const char *path) {
  f->error = renew_library(f);
  if (f->error == 0) f->error = FT_New_Face(f->library, path, 0, &f->face);
  if (f->error) f->face = nullptr;
  return f->error;
}

int32_t ftface_load_data(ftface *f, const void *data, size_t size) {
  f->error = renew_library(f);
  if (f->error == 0) {
    f->error = FT_New_Memory_Face(f->library, static_cast<const FT_Byte *>(data), FT_Long(size),
                                  0, &f->face);
  }
  if (f->error) f->face = nullptr;
  return f->error;
}

int32_t ftface_size(ftface *f, int32_t width, int32_t height) {
  if (!f->face) return f->error = FTFACE_NO_FACE;
  // FreeType takes the sizes unsigned: -1 would ask for a 65535-pixel em.
  if (width < 0 || height < 0) return f->error = FT_Err_Invalid_Pixel_Size;
  return f->error = FT_Set_Pixel_Sizes(f->face, FT_UInt(width), FT_UInt(height));
}

int32_t ftface_glyph(ftface *f, int32_t code) {
  if (!f->face) return f->error = FTFACE_NO_FACE;
  FT_UInt index = FT_Get_Char_Index(f->face, FT_ULong(code));
  return f->error = FT_Load_Glyph(f->face, index, FT_LOAD_DEFAULT);
}

int32_t ftface_render(ftface *f, int32_t code) {
  if (ftface_glyph(f, code) != 0) {
    printf("ERROR %d\n", int(f->error));
    return f->error;
  }
  return f->error = FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_NORMAL);
}

const char *ftface_bitmap_open(ftface *f, ftface_bitmap *out) {
  memset(out, 0, sizeof *out);
  FT_Bitmap_Init(&out->converted);
  if (!f->face) return kNoFace;
  const FT_GlyphSlot slot = f->face->glyph;
  const FT_Bitmap &src = slot->bitmap;
  if (src.width == 0 || src.rows == 0) return nullptr;  // no pixels (a space)
  // A glyph loaded but not rendered has its size in the bitmap and no buffer.
  if (slot->format != FT_GLYPH_FORMAT_BITMAP || !src.buffer) return kNotRendered;
  if (src.width > INT32_MAX || src.rows > INT32_MAX) return kBadBitmap;
  if (src.pixel_mode == FT_PIXEL_MODE_GRAY && src.num_grays == 256 && src.pitch > 0 &&
      unsigned(src.pitch) >= src.width) {
    out->width = int32_t(src.width);
    out->rows = int32_t(src.rows);
    out->pitch = src.pitch;
    out->top = src.buffer;
    return nullptr;
  }
  // Every other depth, and bitmaps stored bottom row first, go through
  // FreeType's conversion to one byte a pixel with the top row first.
  FT_Bitmap &dst = out->converted;
  if (FT_Bitmap_Convert(f->library, &src, &dst, 1) != 0 || dst.pitch <= 0 ||
      unsigned(dst.pitch) < dst.width || dst.width != src.width || dst.rows != src.rows ||
      !dst.buffer)
    return kBadBitmap;
  // The conversion keeps the source's levels (0 and 1 for a 1-bit bitmap).
  widen_levels(&dst, src.pixel_mode == FT_PIXEL_MODE_BGRA ? 256 : dst.num_grays);
  out->width = int32_t(dst.width);
  out->rows = int32_t(dst.rows);
  out->pitch = dst.pitch;
  out->top = dst.buffer;
  return nullptr;
}

void ftface_bitmap_done(ftface *f, ftface_bitmap *bm) {
  if (f->library) FT_Bitmap_Done(f->library, &bm->converted);
  memset(bm, 0, sizeof *bm);
}

const char *ftface_to_grd(ftface *f, grd *g) {
  ftface_bitmap bm;
  const char *msg = ftface_bitmap_open(f, &bm);
  if (!msg && !grd_setup(g, GRD_FMT_U8_ALPHA, bm.width, bm.rows, 1)) msg = kNoImage;
  if (!msg && bm.top) {
    for (int32_t r = 0; r < bm.rows; ++r)
      memcpy(grd_pixel_address(&g->bmap, 0, r, 0), bm.top + size_t(r) * size_t(bm.pitch),
             size_t(bm.width));
  }
  ftface_bitmap_done(f, &bm);
  return msg;
}

}  // extern "C"
