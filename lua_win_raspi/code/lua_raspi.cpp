// morvex.win.raspi.core: the Raspberry Pi window core's script binding.
//
// A window handle is a full userdata of kind "raspi*ptr" (the pointer-box
// convention) whose block holds the pointer and, right after it, the window
// record itself; destroy clears the pointer.
#include <cstring>
#include <string>

#include <lua.hpp>

#include "box.h"
#include "gl_arrays.h"
#include "int32.h"
#include "lazy_lib.h"
#include "raspi_window.h"

namespace {

// Both the metatable name and the kind that box_check compares, so registering, creating and
// checking must all use this one constant.
const char kKind[] = "raspi*ptr";
const char kDestroyed[] = "bad raspi userdata";

// ptr has to stay the first member, because the box functions treat the start of the block as a
// void pointer slot. The record sits in the same userdata, whose address Lua does not move, so the
// native_window address given to EGL holds as long as the handle lives.
struct Handle {
  raspi_window *ptr;
  raspi_window record;
};

raspi_window *check_window(lua_State *L) {
  return morvex::box_get<raspi_window>(L, 1, kKind, kDestroyed);
}

// An option that counts only when it is a number or a numeric string.
bool read_option(lua_State *L, int opts, const char *key, int32_t *out) {
  // When the field is absent or not numeric, *out is left alone and the default in raspi_options
  // survives. A width of "640" stores 640 and returns true; a width of true is ignored.
  lua_getfield(L, opts, key);
  bool given = lua_isnumber(L, -1) != 0;
  if (given) *out = morvex::to_int32(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return given;
}

int l_screen(lua_State *L) {
  uint32_t width = 0, height = 0;
  std::string message;
  bool ok = raspi_screen(&width, &height, &message);
  // The sizes are pushed even on failure, so a script then gets three results, with the message
  // third; without a display they are 0, 0 and the message.
  lua_pushnumber(L, width);
  lua_pushnumber(L, height);
  if (ok) return 2;
  lua_pushstring(L, message.c_str());
  return 3;
}

int l_create(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  raspi_options opts;
  read_option(L, 1, "r", &opts.r);
  read_option(L, 1, "g", &opts.g);
  read_option(L, 1, "b", &opts.b);
  read_option(L, 1, "a", &opts.a);
  read_option(L, 1, "depth", &opts.depth);
  read_option(L, 1, "x", &opts.x);
  read_option(L, 1, "y", &opts.y);
  opts.has_width = read_option(L, 1, "width", &opts.width);
  opts.has_height = read_option(L, 1, "height", &opts.height);
  opts.has_dest_width = read_option(L, 1, "dest_width", &opts.dest_width);
  opts.has_dest_height = read_option(L, 1, "dest_height", &opts.dest_height);

  auto *handle = static_cast<Handle *>(lua_newuserdata(L, sizeof(Handle)));
  // Zero is the starting state the window code relies on: no display to release, and joystick
  // slots not yet opened.
  memset(handle, 0, sizeof *handle);
  handle->ptr = &handle->record;
  luaL_getmetatable(L, kKind);
  lua_setmetatable(L, -2);

  std::string message;
  if (raspi_window_create(&handle->record, opts, &message)) {
    // The failed create has already released its objects; clearing the pointer makes a later
    // destroy of this handle do nothing.
    handle->ptr = nullptr;
    lua_pushnil(L);
    lua_pushstring(L, message.c_str());
    return 2;
  }
  return 1;
}

// The GL binding lets go of the strings and userdata the context's arrays
// pointed into.
int l_destroy(lua_State *L) {
  void **slot = morvex::box_check(L, 1, kKind);
  if (*slot) {
    raspi_window_destroy(static_cast<raspi_window *>(*slot));
    *slot = nullptr;
    morvex::gl_arrays::release_references(L);
  }
  return 0;
}

int l_info(lua_State *L) {
  raspi_window *w = check_window(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_pushnumber(L, w->width);
  lua_setfield(L, 2, "width");
  lua_pushnumber(L, w->height);
  lua_setfield(L, 2, "height");
  return 0;
}

// Nothing on success; nil and a message when EGL refused.
int l_context(lua_State *L) {
  raspi_window *w = check_window(L);
  std::string message;
  if (raspi_window_context(w, &message)) return 0;
  lua_pushnil(L);
  lua_pushstring(L, message.c_str());
  return 2;
}

int l_swap(lua_State *L) {
  raspi_window_swap(check_window(L));
  return 0;
}

int l_sleep(lua_State *L) {
  raspi_sleep(luaL_checknumber(L, 1));
  return 0;
}

int l_time(lua_State *L) {
  lua_pushnumber(L, raspi_time());
  return 1;
}

int l_getc(lua_State *L) {
  int c = raspi_getc();
  if (c < 0) return 0;
  lua_pushnumber(L, c);
  return 1;
}

int l_jread(lua_State *L) {
  raspi_window *w = check_window(L);
  int32_t n = morvex::check_int32(L, 2);
  char record[8];
  if (!raspi_joystick_read(w, n, record)) return 0;
  // The length is given explicitly because a record may hold zero bytes.
  lua_pushlstring(L, record, sizeof record);
  return 1;
}

int l_ioctl(lua_State *L) {
  int32_t fd = morvex::check_int32(L, 1);
  int32_t request = morvex::check_int32(L, 2);
  int32_t arg = morvex::check_int32(L, 3);
  lua_pushnumber(L, raspi_ioctl(fd, request, arg));
  return 1;
}

const luaL_Reg functions[] = {
    {"screen", l_screen}, {"create", l_create}, {"destroy", l_destroy},
    {"info", l_info},     {"context", l_context}, {"swap", l_swap},
    {"sleep", l_sleep},   {"time", l_time},     {"getc", l_getc},
    {"jread", l_jread},   {"ioctl", l_ioctl},
};

}  // namespace

// Returns a fresh table of the eleven functions; sets no global.
extern "C" int luaopen_morvex_win_raspi_core(lua_State *L) {
  morvex::lazy_require(L, morvex::egl_lib);
  morvex::box_register(L, kKind, l_destroy);
  lua_createtable(L, 0, sizeof functions / sizeof functions[0]);
  for (const luaL_Reg &f : functions) {
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  bcm_host_init();
  return 1;
}
