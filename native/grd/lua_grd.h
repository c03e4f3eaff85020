// The image box check, for the bindings that take images as arguments (tile
// maps, font glyphs).  Link mod_grd to use it.
#pragma once

#include <lua.hpp>

#include "grd.h"

extern "C" {

// The record in the "grd*ptr" box at `idx`.  Raises the standard
// wrong-argument error naming "grd*ptr" for any other value, and
// "bad grd userdata" for a box that has been emptied.
grd *lua_grd_check(lua_State *L, int idx);

}  // extern "C"
