// Lua numbers to single precision, defined for every double and rounded to
// the nearest as IEEE arithmetic does: values from FLT_MAX up to half a unit
// above it give FLT_MAX, larger ones the infinity of their sign; NaN stays NaN.
#pragma once

#include <cfloat>
#include <cmath>

namespace morvex {

inline float to_float(double v) {
  const double overflow = 0x1.ffffffp+127;  // FLT_MAX plus half a unit: a tie, to even
  if (v >= overflow) return HUGE_VALF;
  if (v <= -overflow) return -HUGE_VALF;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

}  // namespace morvex
