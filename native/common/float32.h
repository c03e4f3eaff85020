// Lua numbers to single precision, defined for every double: values beyond
// the float range become the infinity of their sign (as IEEE rounding gives),
// NaN stays NaN.
#pragma once

#include <cfloat>
#include <cmath>

namespace morvex {

inline float to_float(double v) {
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(v);
}

}  // namespace morvex
