// Binary record codes: the type codes "u8", "s8", "u16", "s16", "u32",
// "s32" and "f32", each with an optional byte-order prefix ("+" most
// significant byte first, "-" or none least significant first), and the
// conversions between Lua numbers and their stored bytes.  No Lua here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvex {
namespace pack {

enum class Type : uint8_t { kNone, kU8, kS8, kU16, kS16, kU32, kS32, kF32 };

struct Code {
  Type type = Type::kNone;
  bool big_endian = false;
  unsigned size = 0;  // bytes; 0 for a text that is no code
};

// Only the first four characters of the text count: "+u32..." is "+u32",
// while "u32" followed by anything is no code.
Code parse_code(const char *text, size_t len);

// Stores `value` at dst in code.size bytes.  Integer codes truncate toward
// zero and saturate at the 32-bit limits (NaN stores 0), then keep the low
// bits; "f32" rounds to the nearest single-precision value.
void store(unsigned char *dst, const Code &code, double value);

// Reads the value stored at src (unsigned codes zero-extend, signed ones
// sign-extend).  A code of no type reads 0.
double fetch(const unsigned char *src, const Code &code);

// store and fetch over n fields of one code laid end to end, with the code
// looked at once for the whole run.
void store_run(unsigned char *dst, const Code &code, const double *values, size_t n);
void fetch_run(const unsigned char *src, const Code &code, double *values, size_t n);

}  // namespace pack
}  // namespace morvex
