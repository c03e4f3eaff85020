/*
 * Turns a short type text into a code and moves numbers to and from bytes by it. Storing reduces
 * the number to a 32-bit pattern and writes its low bytes one at a time; fetching gathers the
 * bytes into such a pattern and reads it by type. Shifts place the bytes, so the layout does not
 * depend on the host's byte order.
 */
#include "pack.h"

#include "float32.h"

#include <cstring>

#include "int32.h"

namespace morvex {
namespace pack {
namespace {

struct Name {
  const char *text;
  Type type;
  unsigned size;
};

const Name kNames[] = {
    {"u8", Type::kU8, 1},   {"s8", Type::kS8, 1},   {"u16", Type::kU16, 2}, {"s16", Type::kS16, 2},
    {"u32", Type::kU32, 4}, {"s32", Type::kS32, 4}, {"f32", Type::kF32, 4},
};

}  // namespace

Code parse_code(const char *text, size_t len) {
  if (len > 4) len = 4;
  Code code;
  const char *name = text;
  size_t name_len = len;
  if (len > 0 && (text[0] == '+' || text[0] == '-')) {
    code.big_endian = text[0] == '+';
    ++name;
    --name_len;
  }
  for (const Name &n : kNames) {
    if (strlen(n.text) == name_len && memcmp(n.text, name, name_len) == 0) {
      code.type = n.type;
      code.size = n.size;
      return code;
    }
  }
  // A fresh code, so a byte order already taken from the prefix is dropped.
  return Code{};
}

void store(unsigned char *dst, const Code &code, double value) {
  uint32_t bits;
  switch (code.type) {
    case Type::kU8:
    case Type::kU16:
    case Type::kU32:
      bits = to_uint32(value);
      break;
    case Type::kS8:
    case Type::kS16:
    case Type::kS32:
      bits = static_cast<uint32_t>(to_int32(value));
      break;
    case Type::kF32: {
      float f = to_float(value);
      memcpy(&bits, &f, sizeof bits);
      break;
    }
    default:
      return;
  }
  // 258 in two bytes is 0x0102: i = 0 takes 02, which goes to dst[1] when big-endian and to dst[0]
  // otherwise.
  for (unsigned i = 0; i < code.size; ++i) {
    unsigned char byte = static_cast<unsigned char>(bits >> (8 * i));
    dst[code.big_endian ? code.size - 1 - i : i] = byte;
  }
}

double fetch(const unsigned char *src, const Code &code) {
  uint32_t bits = 0;
  for (unsigned i = 0; i < code.size; ++i)
    bits |= static_cast<uint32_t>(src[code.big_endian ? code.size - 1 - i : i]) << (8 * i);
  switch (code.type) {
    case Type::kU8:
    case Type::kU16:
    case Type::kU32:
      return bits;
    case Type::kS8:
      // The cast takes bit 7 as the sign, so 0xFF gives -1.
      return static_cast<int8_t>(bits);
    case Type::kS16:
      return static_cast<int16_t>(bits);
    case Type::kS32:
      return static_cast<int32_t>(bits);
    case Type::kF32: {
      float f;
      memcpy(&f, &bits, sizeof f);
      return f;
    }
    default:
      return 0;
  }
}

}  // namespace pack
}  // namespace morvex
