// Font faces over FreeType 2: a face loaded from a file or from bytes in
// memory, its pixel size, and the glyph of one character code at a time,
// loaded and rendered into FreeType's glyph slot of the face.
//
// No Lua here.  Each record has a FreeType library of its own, so records
// used by different threads share no FreeType state.
#pragma once

#include <cstddef>
#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "grd.h"

extern "C" {

// One face.  A zeroed record is empty: no library, no face, error 0.
struct ftface {
  int32_t error;  // FreeType's code from the last call made (0 = none)
  FT_Library library;  // made by each load, owned by the record
  FT_Face face;  // face 0 of the loaded font, owned by the library
};

// Error code stored when a call needs a face and the record has none.
enum { FTFACE_NO_FACE = FT_Err_Invalid_Face_Handle };

// A zeroed record, or null.
ftface *ftface_create(void);

// Releases the library (with its face) and zeroes the record.
void ftface_clean(ftface *f);

// Cleans, then releases the record; null is ignored.
void ftface_free(ftface *f);

// Release what the record holds, make a new library and open face 0 of the
// font.  A memory face reads `data` in place: the bytes must stay unchanged
// for as long as the face exists.  Both store and return the error code.
int32_t ftface_load_file(ftface *f, const char *path);
int32_t ftface_load_data(ftface *f, const void *data, size_t size);

// FT_Set_Pixel_Sizes; stores and returns the error code.  A negative size
// is refused with FreeType's invalid-pixel-size code.
int32_t ftface_size(ftface *f, int32_t width, int32_t height);

// Loads the glyph of a character code (a code the font lacks loads glyph 0,
// its missing-glyph shape); stores and returns the error code.
int32_t ftface_glyph(ftface *f, int32_t code);

// Loads the glyph as ftface_glyph does and renders it to 8-bit coverage.
// A failed load prints "ERROR <code>" on standard output and renders nothing.
int32_t ftface_render(ftface *f, int32_t code);

// The glyph slot's bitmap as one coverage byte (0-255) per pixel, top row
// first.  A slot bitmap in another depth (1-bit bitmaps of X11 fonts and of
// bitmap strikes, 2- and 4-bit grey) is converted into `converted`, which
// the caller releases with ftface_bitmap_done.
struct ftface_bitmap {
  int32_t width, rows;
  int32_t pitch;  // bytes from one row to the next, at least width
  const uint8_t *top;  // the first byte of the top row; null when empty
  FT_Bitmap converted;
};

// Fills `out`; null on success, else a constant message (no face, a glyph
// that has not been rendered, a bitmap that cannot be converted).  Release
// `out` with ftface_bitmap_done in either case.
const char *ftface_bitmap_open(ftface *f, ftface_bitmap *out);
void ftface_bitmap_done(ftface *f, ftface_bitmap *bm);

// Sets image g up as U8_ALPHA, the bitmap's width x rows x 1, and copies the
// coverage into it.  Null on success, else a constant message; g keeps its
// old pixels when the bitmap cannot be read, and is left as grd_setup
// leaves it when it cannot be set up ("failed to realloc grd").
const char *ftface_to_grd(ftface *f, grd *g);

}  // extern "C"
