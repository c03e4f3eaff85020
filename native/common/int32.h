// Conversions from Lua numbers to fixed-size integers, defined for every
// double: truncation toward zero, saturation at the type's limits, NaN as 0.
#pragma once

#include <cstdint>
#include <lua.hpp>

namespace morvex {

inline int32_t to_int32(double v) {
  if (!(v == v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

inline uint32_t to_uint32(double v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

inline int64_t to_int64(double v) {
  if (!(v == v)) return 0;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  return static_cast<int64_t>(v);
}

// The number at `idx` as int32 (a missing or non-number value counts as 0).
inline int32_t opt_int32(lua_State *L, int idx) {
  return to_int32(lua_tonumber(L, idx));
}

// A required number argument as int32 (the standard argument error otherwise).
inline int32_t check_int32(lua_State *L, int idx) {
  return to_int32(luaL_checknumber(L, idx));
}

}  // namespace morvex
