// morvex.win.core: the built-in 8x8 font for scripts.
#include <lua.hpp>

#include "font8x8.h"

namespace {

// glyph_8x8(n): the glyph of character code n as a 256-byte RGBA string.
// A value that is no number counts as 0; codes outside 32..127 give the
// space, as the font holds nothing else.
int l_glyph_8x8(lua_State *L) {
  unsigned char glyph[256];
  morvex::font8x8_glyph_rgba(lua_tonumber(L, 1), glyph);
  lua_pushlstring(L, reinterpret_cast<const char *>(glyph), sizeof glyph);
  return 1;
}

}  // namespace

// Returns a fresh table with glyph_8x8; sets no global.
extern "C" int luaopen_morvex_win_core(lua_State *L) {
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, l_glyph_8x8);
  lua_setfield(L, -2, "glyph_8x8");
  return 1;
}
