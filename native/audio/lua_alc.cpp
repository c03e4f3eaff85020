// alc.core: opening OpenAL's default output device, creating a context on
// it and making a context current.

#include <AL/alc.h>

#include <lua.hpp>

#include "box.h"
#include "lazy_lib.h"

namespace morvex {
namespace {

const char kDevice[] = "alc*device*ptr";
const char kContext[] = "alc*context*ptr";
const char kNull[] = "alc device is null";

// Registry key of a weak-keyed table: context box -> its device (a light
// userdata).  Closing a device destroys its contexts, so their boxes must
// be emptied then, or a later release would reach a freed (or reused)
// context.
char contexts_key;

void push_contexts(lua_State *L) {
  lua_pushlightuserdata(L, &contexts_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &contexts_key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

int l_open_device(lua_State *L) {
  ALCdevice *device = alcOpenDevice(nullptr);
  if (!device) return 0;
  box_push(L, kDevice, device);
  return 1;
}

// Destroys the contexts still open on `device` and empties their boxes.
void destroy_contexts_of(lua_State *L, ALCdevice *device) {
  push_contexts(L);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    if (lua_touserdata(L, -1) == device) {
      void **slot = static_cast<void **>(lua_touserdata(L, -2));
      if (*slot) alcDestroyContext(static_cast<ALCcontext *>(*slot));
      *slot = nullptr;
      lua_pushvalue(L, -2);
      lua_pushnil(L);
      lua_rawset(L, -5);  // clearing an existing key is allowed while walking
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

int l_close_device(lua_State *L) {
  void **slot = box_check(L, 1, kDevice);
  if (!*slot) return 0;
  ALCdevice *device = static_cast<ALCdevice *>(*slot);
  destroy_contexts_of(L, device);
  alcCloseDevice(device);
  *slot = nullptr;
  return 0;
}

int l_create_context(lua_State *L) {
  ALCdevice *device = box_get<ALCdevice>(L, 1, kDevice, kNull);
  ALCcontext *context = alcCreateContext(device, nullptr);
  if (!context) return 0;
  push_contexts(L);
  box_push(L, kContext, context);
  lua_pushvalue(L, -1);
  lua_pushlightuserdata(L, device);
  lua_rawset(L, -4);
  return 1;
}

int l_destroy_context(lua_State *L) {
  void **slot = box_check(L, 1, kContext);
  if (!*slot) return 0;
  alcDestroyContext(static_cast<ALCcontext *>(*slot));
  *slot = nullptr;
  return 0;
}

int l_make_context_current(lua_State *L) {
  ALCcontext *context = nullptr;
  if (lua_isuserdata(L, 1)) context = box_get<ALCcontext>(L, 1, kContext, kNull);
  alcMakeContextCurrent(context);
  return 0;
}

int l_get_error(lua_State *L) {
  ALCdevice *device = box_get<ALCdevice>(L, 1, kDevice, kNull);
  lua_pushnumber(L, alcGetError(device));
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"OpenDevice", l_open_device},
    {"CloseDevice", l_close_device},
    {"CreateContext", l_create_context},
    {"DestroyContext", l_destroy_context},
    {"MakeContextCurrent", l_make_context_current},
    {"GetError", l_get_error},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace morvex

extern "C" int luaopen_alc_core(lua_State *L) {
  morvex::lazy_require(L, morvex::openal_lib);
  morvex::box_register(L, morvex::kDevice, morvex::l_close_device);
  morvex::box_register(L, morvex::kContext, morvex::l_destroy_context);
  lua_newtable(L);
  luaL_register(L, nullptr, morvex::kFunctions);
  return 1;
}
