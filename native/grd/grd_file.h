// Image files: the PNG reader and writer, the JPEG reader, and the load and
// save entry points that pick between them.
//
// Every reader takes an empty record, sets it up itself with grd_setup and
// reports through the record's `err`: null after success, one of its fixed
// messages after a failure (the record may then hold part of an image, which
// the caller discards).  No library error ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grd.h"

extern "C" {

// ---- PNG (png.cpp) ----------------------------------------------------------

// Reads a PNG file: palette files give U8_INDEXED with the file's palette
// and transparency, grey files U8_LUMINANCE, every other type U8_ARGB.
void grd_png_load_file(grd *g, const char *filename);

// The same from `size` bytes in memory, read in place.
void grd_png_load_data(grd *g, const void *data, size_t size);

// Writes layer 0 of a U8_INDEXED image as an 8-bit palette PNG, or of a
// U8_ARGB or U8_ARGB_PREMULT image as 8-bit RGBA.  The file is written under
// a temporary name in the same folder and renamed over `filename` only once
// it is complete, so a failure leaves an existing file as it was.  Where a
// rename would change more than the bytes (the folder is not writable, the
// file has other links or another owner) the whole image is encoded first
// and then written into the file itself; a pipe or device is written as the
// image is encoded (save_way.h).
void grd_png_save(grd *g, const char *filename);

// ---- JPEG (jpeg.cpp) --------------------------------------------------------

// Reads a JPEG file (greyscale, YCbCr or RGB) as U8_ARGB with alpha 255.
void grd_jpg_load_file(grd *g, const char *filename);

// The same from `size` bytes in memory, read in place.
void grd_jpg_load_data(grd *g, const void *data, size_t size);

// JPEG is read only: writes nothing and sets err to "jpg save disabled".
void grd_jpg_save(grd *g);

// ---- Entry points (load.cpp) ------------------------------------------------

// A new record filled by the JPEG file reader when `hint` is
// GRD_FMT_HINT_JPG, else by the PNG file reader.  Null only when no record
// can be allocated; a reading failure leaves its message in err.
grd *grd_load_file(const char *filename, int32_t hint);

// A new record filled by the PNG reader when bytes 1 to 3 are "PNG", else by
// the JPEG reader; err as for grd_load_file.
grd *grd_load_data(const void *data, size_t size);

// Writes g as a PNG file: g when err ends null, else null.
grd *grd_save(grd *g, const char *filename);

}  // extern "C"
