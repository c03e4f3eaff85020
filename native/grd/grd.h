// The image library: one plain record per image (a palette block and a pixel
// block plus an error text), the numbered pixel formats, and the operations
// on records: setup, conversion, palette quantization and pixel work.
//
// No Lua here.  The image readers, the glyph copy, the tile maps and the
// script binding all work on `grd` records through this header.
#pragma once

#include <cstdint>

// Pixel formats.  Bytes are listed in memory order; the 16-bit formats are
// little-endian 16-bit words.  A premultiplied colour holds colour*alpha/255.
// The script face reads these lines as text, so each constant stays one
// "#define GRD_FMT_<name> <value>" line and nothing else here is defined
// with the GRD_ prefix.
#define GRD_FMT_NONE                  0x0000  // no pixels
#define GRD_FMT_U8_ARGB               0x0001  // A, R, G, B: the working format
#define GRD_FMT_U8_ARGB_PREMULT       0x0002  // A, R, G, B premultiplied
#define GRD_FMT_U8_RGBA               0x0003  // R, G, B, A
#define GRD_FMT_U8_RGBA_PREMULT       0x0004  // R, G, B, A premultiplied
#define GRD_FMT_U16_ARGB_1555         0x0021  // bit 15 A, 10-14 R, 5-9 G, 0-4 B
#define GRD_FMT_U16_ARGB_1555_PREMULT 0x0022  // code only
#define GRD_FMT_U16_RGBA_4444         0x0023  // 12-15 R, 8-11 G, 4-7 B, 0-3 A
#define GRD_FMT_U16_RGBA_4444_PREMULT 0x0024  // as 4444, premultiplied
#define GRD_FMT_U16_RGB_565           0x0025  // 11-15 R, 5-10 G, 0-4 B
#define GRD_FMT_F16_ARGB_PREMULT      0x0041  // code only
#define GRD_FMT_F32_ARGB_PREMULT      0x0062  // code only
#define GRD_FMT_F64_ARGB_PREMULT      0x0083  // code only
#define GRD_FMT_U8_RGB                0x00a1  // R, G, B
#define GRD_FMT_U8_INDEXED            0x00c1  // palette index
#define GRD_FMT_U8_LUMINANCE          0x00e1  // grey level (grey-ramp palette)
#define GRD_FMT_U8_ALPHA              0x00e2  // alpha only
#define GRD_FMT_HINT_NO_ALPHA         0x0101  // hint: colour without alpha
#define GRD_FMT_HINT_ALPHA_1BIT       0x0102  // hint: one-bit alpha (gives 1555)
#define GRD_FMT_HINT_ALPHA            0x0103  // hint: colour with alpha
#define GRD_FMT_HINT_ONLY_ALPHA       0x0104  // hint: alpha only
#define GRD_FMT_HINT_PNG              0x0105  // hint: read or write PNG
#define GRD_FMT_HINT_JPG              0x0106  // hint: read as JPEG
#define GRD_FMT_MAX                   0x0107  // one past the last code

extern "C" {

// One block of pixels, packed tightly: pixel (x, y, z) starts at
// data + x*xscan + y*yscan + z*zscan.  `data` is owned by the info and null
// when the block holds no pixels (then the sizes and scans are all zero).
struct grd_info {
  int32_t fmt;
  int32_t w;
  int32_t h;
  int32_t d;  // layers
  int32_t xscan;  // bytes per pixel
  int32_t yscan;  // bytes per line
  int32_t zscan;  // bytes per layer
  uint8_t *data;
};

// One image.  `cmap` is the palette (256 x 1 x 1 U8_ARGB) of the indexed and
// luminance formats, all zero for every other format.  `err` points to a
// constant message text or is null; it is never owned.
struct grd {
  grd_info cmap;
  grd_info bmap;
  const char *err;
};

// A box of pixels of one image, as the trim operation reads and writes it.
struct grd_area {
  int32_t x, y, z, w, h, d;
};

// ---- Record and formats ---------------------------------------------------

// 4, 3, 2 or 1 for the formats that have a layout; 0 for every other value.
int grd_bytes_per_pixel(int32_t fmt);

// Gives `info` a new zero-filled block of w x h x d pixels of `fmt`, releasing
// the old one first.  When w*h*d is not above 0 the info records the format
// alone.  Returns info, or null (info all zero) for a format without a
// layout, a negative size, a block of 2 GiB or more, or no memory.
grd_info *grd_info_alloc(grd_info *info, int32_t fmt, int32_t w, int32_t h, int32_t d);

// Releases the block and zeroes every field.
void grd_info_free(grd_info *info);

// The address of pixel (x, y, z).  No bounds check: callers check first.
uint8_t *grd_pixel_address(const grd_info *info, int32_t x, int32_t y, int32_t z);

// Gives `g` a new pixel block and the palette its format needs (a zero
// palette for U8_INDEXED, the grey ramp for U8_LUMINANCE, none otherwise).
// Returns g, or null on failure.
grd *grd_setup(grd *g, int32_t fmt, int32_t w, int32_t h, int32_t d);

// A new record, or null.  A width of 0 gives an empty record (GRD_FMT_NONE).
grd *grd_create(int32_t fmt, int32_t w, int32_t h, int32_t d);

// Releases both blocks and the record; null is ignored.
void grd_free(grd *g);

// Moves other's blocks and message into g (releasing g's own blocks) and
// leaves other with none, so that grd_free(other) releases only its shell.
grd *grd_replace(grd *g, grd *other);

// A new record with copies of g's pixels and palette, or null.
grd *grd_duplicate(const grd *g);

// ---- Format conversion ----------------------------------------------------

// g's image in format `fmt`: g itself when no pixel work is needed, a new
// record otherwise, null when the pair is not supported or memory runs out.
// Clears g's err; never changes g's pixels.
grd *grd_convert_copy(grd *g, int32_t fmt);

// Converts g in place: 1 on success (g keeps its address, its pixel block is
// new), 0 with g unchanged.
int grd_convert(grd *g, int32_t fmt);

// ---- Palette quantization -------------------------------------------------

// A new U8_INDEXED record of g's sizes with an n-colour palette (n from 2 to
// 256), or null: g must be in a 4-byte format, its pixels read as A, R, G, B.
// An image without pixels gives the empty record grd_create makes for its
// sizes.  g is not changed.  The quantizer's tables belong to the calling
// thread, so threads may quantize at the same time.
grd *grd_quant_copy(grd *g, int n);

// Quantizes g in place: 1 on success, 0 with g unchanged.  err ends null.
int grd_quant(grd *g, int n);

// ---- Pixel operations -----------------------------------------------------

// The average of each byte over the box (clamped to the image) as a 4-byte
// pixel value, byte 0 in bits 0-7; 0 for an empty box.  Any 4-byte format.
uint32_t grd_area_average(const grd *g, int32_t x, int32_t y, int32_t z,
                          int32_t w, int32_t h, int32_t d);

// Box-filter resampling to w x h x d.  1 on success; 0 (g unchanged, no
// message) unless g is a 4-byte format with pixels and the sizes are above 0.
int grd_scale(grd *g, int32_t w, int32_t h, int32_t d);

// A w x h x d canvas with g at its top left and zeros elsewhere; refused as
// grd_scale refuses.
int grd_resize(grd *g, int32_t w, int32_t h, int32_t d);

// Reverses the order of the lines in every layer.  Any format.
void grd_flipy(grd *g);

// Makes `view` describe the w x h rectangle at (x, y) of g's layer 0.  The
// view owns nothing and is valid while g is unchanged.  1, or 0 with the
// message in both records.
int grd_clip_view(grd *view, grd *g, int32_t x, int32_t y, int32_t w, int32_t h);

// Makes `view` describe layer z of g.  1, or 0 with the message in both.
int grd_layer_view(grd *view, grd *g, int32_t z);

// Draws src over dst with src's top left at (x, y): U8_ARGB_PREMULT onto
// U8_ARGB, or U16_RGBA_4444_PREMULT onto U16_RGB_565.  1, or 0 with the
// message in both records.
int grd_blit(grd *dst, grd *src, int32_t x, int32_t y);

// Trims the area (clipped to the image first, depth 1) to its pixels with a
// non-zero alpha byte; an area left without pixels becomes all zero.  g must
// be U8_ARGB or U8_ARGB_PREMULT.  1, or 0 with the message in g.
int grd_shrink(grd *g, grd_area *area);

}  // extern "C"
