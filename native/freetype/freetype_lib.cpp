// FreeType 2, opened on first use (see lazy_lib.h).
#include <ft2build.h>
// The declarations' default visibility would conflict with the hidden
// definitions here: FT_EXPORT is made without it before the API is declared.
#include <freetype/config/public-macros.h>
#undef FT_EXPORT
#define FT_EXPORT(x) extern x
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include "lazy_lib.h"

#define FREETYPE_FUNCTIONS(X) \
  X(FT_Error, FT_Bitmap_Convert, (FT_Library a0, const FT_Bitmap* a1, FT_Bitmap* a2, FT_Int a3), (a0, a1, a2, a3)) \
  X(FT_Error, FT_Bitmap_Done, (FT_Library a0, FT_Bitmap* a1), (a0, a1)) \
  X(void, FT_Bitmap_Init, (FT_Bitmap* a0), (a0)) \
  X(FT_Error, FT_Done_FreeType, (FT_Library a0), (a0)) \
  X(FT_UInt, FT_Get_Char_Index, (FT_Face a0, FT_ULong a1), (a0, a1)) \
  X(FT_Error, FT_Init_FreeType, (FT_Library* a0), (a0)) \
  X(FT_Error, FT_Load_Glyph, (FT_Face a0, FT_UInt a1, FT_Int32 a2), (a0, a1, a2)) \
  X(FT_Error, FT_New_Face, (FT_Library a0, const char* a1, FT_Long a2, FT_Face* a3), (a0, a1, a2, a3)) \
  X(FT_Error, FT_New_Memory_Face, (FT_Library a0, const FT_Byte* a1, FT_Long a2, FT_Long a3, FT_Face* a4), (a0, a1, a2, a3, a4)) \
  X(FT_Error, FT_Render_Glyph, (FT_GlyphSlot a0, FT_Render_Mode a1), (a0, a1)) \
  X(FT_Error, FT_Set_Pixel_Sizes, (FT_Face a0, FT_UInt a1, FT_UInt a2), (a0, a1, a2))

MORVEX_LAZY_LIB(freetype_lib, "libfreetype.so.6", FREETYPE_FUNCTIONS)
