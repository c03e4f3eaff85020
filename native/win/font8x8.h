// The built-in 8x8 font: 96 glyphs for the codes 32 to 127.
//
// Stored as one bitmap 128 pixels wide and 48 rows high (16 bytes a row):
// six bands of 16 glyphs.  Code c lies in band (c - 32) / 16 at column
// c % 16; its row r (0 at the top) is the byte at band * 128 + r * 16 +
// column, with bit 7 as the leftmost pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvex {

constexpr size_t kFont8x8Bytes = 768;

// The 768-byte bitmap.
const uint8_t *font8x8_bitmap();

// Row r (0..7) of the glyph of code c (32..127).
uint8_t font8x8_row(int code, int row);

// The glyph for a character code as 8 rows of 8 RGBA pixels, top row first:
// FF FF FF FF for a set pixel, 00 00 00 00 for a clear one.  Codes outside
// 32..127 (and NaN) give the space.
void font8x8_glyph_rgba(double code, unsigned char out[256]);

}  // namespace morvex
