/*
 * Converts doubles to and from packed 8-, 16- and 32-bit fields in either byte order. parse_code
 * turns a text into a Code, which the other entry points use to pick the conversion and the order.
 * store and fetch examine the code for one field, while store_run and fetch_run pick a template
 * instance once by order and type and then loop inside it. Both routes pass through a uint32_t
 * with the field in its low bytes and must agree, so a new type needs a case in each.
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

// Each size must equal the width given for that type in the run switches below: store and fetch
// step by code.size, the runs by their template argument.
const Name kNames[] = {
    {"u8", Type::kU8, 1},   {"s8", Type::kS8, 1},   {"u16", Type::kU16, 2}, {"s16", Type::kS16, 2},
    {"u32", Type::kU32, 4}, {"s32", Type::kS32, 4}, {"f32", Type::kF32, 4},
};

// The stored bits of each kind of code.
struct UnsignedBits {
  uint32_t operator()(double v) const { return to_uint32(v); }
};
struct SignedBits {
  // The cast keeps the two's complement pattern, so -2 becomes 0xFFFFFFFE and an s8 field keeps
  // its low byte 0xFE.
  uint32_t operator()(double v) const { return static_cast<uint32_t>(to_int32(v)); }
};
struct FloatBits {
  uint32_t operator()(double v) const {
    float f = to_float(v);
    uint32_t bits;
    // Copies the bit pattern, where a cast would convert the number: 1.0f gives 0x3F800000, not 1.
    memcpy(&bits, &f, sizeof bits);
    return bits;
  }
};

template <unsigned Size, bool Big, class Bits>
void put_run(unsigned char *dst, const double *values, size_t n) {
  Bits to_bits;
  for (size_t j = 0; j < n; ++j, dst += Size) {
    uint32_t bits = to_bits(values[j]);
    // Byte i of the value, lowest first, goes to the mirrored place when Big: 0x1234 in two bytes
    // puts 0x34 in dst[1] and 0x12 in dst[0].
    for (unsigned i = 0; i < Size; ++i)
      dst[Big ? Size - 1 - i : i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

template <unsigned Size, bool Big>
inline uint32_t get_bits(const unsigned char *src) {
  uint32_t bits = 0;
  for (unsigned i = 0; i < Size; ++i)
    bits |= static_cast<uint32_t>(src[Big ? Size - 1 - i : i]) << (8 * i);
  return bits;
}

// T does the sign extension: the byte 0xFF arrives as 255, and int8_t makes it -1 before it widens
// to double. Unsigned codes pass uint32_t, as the bits above the field are already zero.
template <unsigned Size, bool Big, class T>
void get_run(const unsigned char *src, double *values, size_t n) {
  for (size_t j = 0; j < n; ++j, src += Size)
    values[j] = static_cast<T>(get_bits<Size, Big>(src));
}

template <bool Big>
void get_float_run(const unsigned char *src, double *values, size_t n) {
  for (size_t j = 0; j < n; ++j, src += 4) {
    uint32_t bits = get_bits<4, Big>(src);
    float f;
    memcpy(&f, &bits, sizeof f);
    values[j] = f;
  }
}

template <bool Big>
void store_run_in_order(unsigned char *dst, Type type, const double *values, size_t n) {
  switch (type) {
    case Type::kU8: return put_run<1, Big, UnsignedBits>(dst, values, n);
    case Type::kS8: return put_run<1, Big, SignedBits>(dst, values, n);
    case Type::kU16: return put_run<2, Big, UnsignedBits>(dst, values, n);
    case Type::kS16: return put_run<2, Big, SignedBits>(dst, values, n);
    case Type::kU32: return put_run<4, Big, UnsignedBits>(dst, values, n);
    case Type::kS32: return put_run<4, Big, SignedBits>(dst, values, n);
    case Type::kF32: return put_run<4, Big, FloatBits>(dst, values, n);
    default: return;
  }
}

template <bool Big>
void fetch_run_in_order(const unsigned char *src, Type type, double *values, size_t n) {
  switch (type) {
    case Type::kU8: return get_run<1, Big, uint32_t>(src, values, n);
    case Type::kS8: return get_run<1, Big, int8_t>(src, values, n);
    case Type::kU16: return get_run<2, Big, uint32_t>(src, values, n);
    case Type::kS16: return get_run<2, Big, int16_t>(src, values, n);
    case Type::kU32: return get_run<4, Big, uint32_t>(src, values, n);
    case Type::kS32: return get_run<4, Big, int32_t>(src, values, n);
    case Type::kF32: return get_float_run<Big>(src, values, n);
    // The output is still filled for a code of no type, so the caller never reads unset values;
    // src is not touched.
    default:
      for (size_t j = 0; j < n; ++j) values[j] = 0;
      return;
  }
}

}  // namespace

void store_run(unsigned char *dst, const Code &code, const double *values, size_t n) {
  if (code.big_endian) {
    store_run_in_order<true>(dst, code.type, values, n);
  } else {
    store_run_in_order<false>(dst, code.type, values, n);
  }
}

void fetch_run(const unsigned char *src, const Code &code, double *values, size_t n) {
  if (code.big_endian) {
    fetch_run_in_order<true>(src, code.type, values, n);
  } else {
    fetch_run_in_order<false>(src, code.type, values, n);
  }
}

Code parse_code(const char *text, size_t len) {
  if (len > 4) len = 4;
  Code code;
  const char *name = text;
  size_t name_len = len;
  // The length test comes first so that an empty text is not read.
  if (len > 0 && (text[0] == '+' || text[0] == '-')) {
    code.big_endian = text[0] == '+';
    ++name;
    --name_len;
  }
  for (const Name &n : kNames) {
    // Equal lengths are required before the bytes are compared, so "u3" does not match "u32" and
    // memcmp stays inside both texts.
    if (strlen(n.text) == name_len && memcmp(n.text, name, name_len) == 0) {
      code.type = n.type;
      code.size = n.size;
      return code;
    }
  }
  // A fresh Code drops the byte order that a prefix may have set before the name failed to match.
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
      // Leaves before the byte loop, since bits has no value here.
      return;
  }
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
