// Fuzz input read as a stream of choices: bytes (0 once the input ends) and
// numbers that are mostly small but sometimes any 32-bit value.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzReader {
  const uint8_t *p;
  size_t n;

  uint8_t byte() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }

  // A byte below `cut` gives low + byte % span; any other byte is followed
  // by the four bytes of the number itself.
  int32_t number(uint8_t cut, int32_t span, int32_t low) {
    const uint8_t b = byte();
    if (b < cut) return low + int32_t(b % span);
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | byte();
    return int32_t(v);
  }
};
