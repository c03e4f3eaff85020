// al.core: sources, buffers, the listener, state and errors of OpenAL's
// current context.  One script call makes one library call with one object
// and reports nothing itself; errors stay with the library for GetError.

#include <AL/al.h>

#include <cstdint>
#include <lua.hpp>

#include "bytes.h"
#include "float32.h"
#include "int32.h"
#include "lazy_lib.h"

namespace morvex {
namespace {

// Most values one parameter carries (the listener's orientation).
const int kMaxValues = 6;

enum class Kind { kInteger, kFloat, kString };

struct Param {
  Kind kind;
  int count;
};

// Kind and count of every parameter; one integer for any the table does
// not name.
Param lookup(ALenum p) {
  switch (p) {
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
    case AL_PITCH:
    case AL_GAIN:
    case AL_MIN_GAIN:
    case AL_MAX_GAIN:
    case AL_REFERENCE_DISTANCE:
    case AL_ROLLOFF_FACTOR:
    case AL_CONE_OUTER_GAIN:
    case AL_MAX_DISTANCE:
    case AL_SEC_OFFSET:
    case AL_DOPPLER_FACTOR:
    case AL_SPEED_OF_SOUND:
      return {Kind::kFloat, 1};
    case AL_POSITION:
    case AL_DIRECTION:
    case AL_VELOCITY:
      return {Kind::kFloat, 3};
    case AL_ORIENTATION:
      return {Kind::kFloat, 6};
    case AL_VENDOR:
    case AL_VERSION:
    case AL_RENDERER:
    case AL_EXTENSIONS:
      return {Kind::kString, 1};
    default:
      return {Kind::kInteger, 1};
  }
}

ALuint check_name(lua_State *L, int idx) { return static_cast<ALuint>(check_int32(L, idx)); }

ALenum check_param(lua_State *L, int idx) { return check_int32(L, idx); }

// The values of a setter, from argument `first` on.
struct Values {
  ALint i[kMaxValues] = {};
  ALfloat f[kMaxValues] = {};
};

void read_values(lua_State *L, int first, const Param &p, Values *v) {
  for (int k = 0; k < p.count; ++k) {
    if (p.kind == Kind::kFloat)
      v->f[k] = to_float(luaL_checknumber(L, first + k));
    else
      v->i[k] = check_int32(L, first + k);
  }
}

int push_values(lua_State *L, const Param &p, const Values &v) {
  for (int k = 0; k < p.count; ++k)
    lua_pushnumber(L, p.kind == Kind::kFloat ? static_cast<lua_Number>(v.f[k]) : v.i[k]);
  return p.count;
}

int l_get(lua_State *L) {
  ALenum param = check_param(L, 1);
  Param p = lookup(param);
  Values v;
  switch (p.kind) {
    case Kind::kString: {
      const ALchar *s = alGetString(param);
      if (s)
        lua_pushstring(L, s);
      else
        lua_pushnil(L);
      return 1;
    }
    case Kind::kFloat:
      alGetFloatv(param, v.f);
      break;
    case Kind::kInteger:
      alGetIntegerv(param, v.i);
      break;
  }
  return push_values(L, p, v);
}

int l_get_error(lua_State *L) {
  lua_pushnumber(L, alGetError());
  return 1;
}

// The setters and getters of the listener, sources and buffers share one
// procedure; the listener has no object, so its parameter is argument 1.
using SetF = void (*)(ALuint, ALenum, const ALfloat *);
using SetI = void (*)(ALuint, ALenum, const ALint *);
using GetF = void (*)(ALuint, ALenum, ALfloat *);
using GetI = void (*)(ALuint, ALenum, ALint *);

int set_param(lua_State *L, bool object, SetF fv, SetI iv) {
  ALuint name = object ? check_name(L, 1) : 0;
  int at = object ? 2 : 1;
  ALenum param = check_param(L, at);
  Param p = lookup(param);
  if (p.kind == Kind::kString) return 0;
  Values v;
  read_values(L, at + 1, p, &v);
  if (p.kind == Kind::kFloat)
    fv(name, param, v.f);
  else
    iv(name, param, v.i);
  return 0;
}

int get_param(lua_State *L, bool object, GetF fv, GetI iv) {
  ALuint name = object ? check_name(L, 1) : 0;
  ALenum param = check_param(L, object ? 2 : 1);
  Param p = lookup(param);
  if (p.kind == Kind::kString) return 0;
  Values v;
  if (p.kind == Kind::kFloat)
    fv(name, param, v.f);
  else
    iv(name, param, v.i);
  return push_values(L, p, v);
}

int l_listener(lua_State *L) {
  return set_param(
      L, false, [](ALuint, ALenum p, const ALfloat *v) { alListenerfv(p, v); },
      [](ALuint, ALenum p, const ALint *v) { alListeneriv(p, v); });
}

int l_get_listener(lua_State *L) {
  return get_param(
      L, false, [](ALuint, ALenum p, ALfloat *v) { alGetListenerfv(p, v); },
      [](ALuint, ALenum p, ALint *v) { alGetListeneriv(p, v); });
}

int l_source(lua_State *L) { return set_param(L, true, alSourcefv, alSourceiv); }
int l_get_source(lua_State *L) { return get_param(L, true, alGetSourcefv, alGetSourceiv); }
int l_buffer(lua_State *L) { return set_param(L, true, alBufferfv, alBufferiv); }
int l_get_buffer(lua_State *L) { return get_param(L, true, alGetBufferfv, alGetBufferiv); }

// GenSource and GenBuffer; DeleteSource and DeleteBuffer: one name each.
template <void (*gen)(ALsizei, ALuint *)>
int l_gen(lua_State *L) {
  ALuint name = 0;
  gen(1, &name);
  lua_pushnumber(L, static_cast<ALint>(name));
  return 1;
}

template <void (*del)(ALsizei, const ALuint *)>
int l_delete(lua_State *L) {
  ALuint name = check_name(L, 1);
  del(1, &name);
  return 0;
}

template <void (*play)(ALuint)>
int l_source_op(lua_State *L) {
  play(check_name(L, 1));
  return 0;
}

int l_source_queue_buffer(lua_State *L) {
  ALuint s = check_name(L, 1);
  ALuint b = check_name(L, 2);
  alSourceQueueBuffers(s, 1, &b);
  return 0;
}

int l_source_unqueue_buffer(lua_State *L) {
  ALuint s = check_name(L, 1);
  // The library leaves the name untouched when it unqueues nothing, and
  // never hands out this one.
  const ALuint kNone = 0xFFFFFFFFu;
  ALuint b = kNone;
  alSourceUnqueueBuffers(s, 1, &b);
  lua_pushnumber(L, b == kNone ? -1 : static_cast<ALint>(b));
  return 1;
}

// BufferData(buffer, format, data, size, freq).  A string (or number) or a
// full userdata brings its length, and the size may not exceed it; a light
// userdata is an address whose caller vouches for the size.
int l_buffer_data(lua_State *L) {
  ALuint b = check_name(L, 1);
  ALenum format = check_int32(L, 2);
  const void *data = nullptr;
  size_t have = 0;
  bool bounded = true;
  if (lua_type(L, 3) == LUA_TNUMBER) {
    data = lua_tolstring(L, 3, &have);
  } else if (lua_type(L, 3) == LUA_TLIGHTUSERDATA) {
    data = lua_touserdata(L, 3);
    bounded = false;
  } else {
    Bytes bytes = check_bytes(L, 3);
    data = bytes.data;
    have = bytes.size;
  }
  ALsizei size = check_int32(L, 4);
  ALsizei freq = check_int32(L, 5);
  if (bounded && size > 0 && static_cast<size_t>(size) > have)
    luaL_argerror(L, 4, lua_pushfstring(L, "size %d is larger than the data (%d bytes)",
                                        static_cast<int>(size), static_cast<int>(have)));
  alBufferData(b, format, data, size, freq);
  return 0;
}

const luaL_Reg kFunctions[] = {
    {"Get", l_get},
    {"GetError", l_get_error},
    {"Listener", l_listener},
    {"GetListener", l_get_listener},
    {"GenSource", l_gen<alGenSources>},
    {"DeleteSource", l_delete<alDeleteSources>},
    {"Source", l_source},
    {"GetSource", l_get_source},
    {"SourcePlay", l_source_op<alSourcePlay>},
    {"SourcePause", l_source_op<alSourcePause>},
    {"SourceRewind", l_source_op<alSourceRewind>},
    {"SourceStop", l_source_op<alSourceStop>},
    {"SourceQueueBuffer", l_source_queue_buffer},
    {"SourceUnqueueBuffer", l_source_unqueue_buffer},
    {"GenBuffer", l_gen<alGenBuffers>},
    {"DeleteBuffer", l_delete<alDeleteBuffers>},
    {"Buffer", l_buffer},
    {"GetBuffer", l_get_buffer},
    {"BufferData", l_buffer_data},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace morvex

extern "C" int luaopen_al_core(lua_State *L) {
  morvex::lazy_require(L, morvex::openal_lib);
  lua_newtable(L);
  luaL_register(L, nullptr, morvex::kFunctions);
  return 1;
}
