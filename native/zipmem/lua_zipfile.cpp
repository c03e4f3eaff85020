// The read and lines methods of archive members (LuaZip's "lzipInternalFile"
// handles), in place of LuaZip's own.
//
// zziplib reports a damaged member (deflate data that does not inflate, a
// member that runs past the end of its archive) by returning -1 from a read.
// LuaZip's readers take that -1 for a byte count: a line read then never
// ends, and a read of a count or of "*a" moves its buffer before its start.
// These readers stop at the first failure instead: read returns nil and
// "damaged zip member", and a lines iterator raises that message.
//
// Otherwise they read as a Lua file does: "*l" (also with no format) is the
// next line without its "\n" (a last line without one too), nil at the end;
// "*a" is the rest, "" at the end; a count n is up to n bytes, nil at the
// end; 0 is "" before the end and nil there.  Several formats give several
// results, and reading stops at the first that finds nothing.
#include <cstdint>

#include "zipfile.h"

namespace morvex {
namespace {

const char kMemberMeta[] = "lzipInternalFile";  // LuaZip's member handle metatable
const char kClosed[] = "attempt to use a closed zip file";  // LuaZip's own text
const char kDamaged[] = "damaged zip member";

int damaged(lua_State *L) {
  lua_pushnil(L);
  lua_pushstring(L, kDamaged);
  return 2;
}

ZZIP_FILE *check_member(lua_State *L, int idx) {
  auto **f = static_cast<ZZIP_FILE **>(luaL_checkudata(L, idx, kMemberMeta));
  if (!*f) luaL_error(L, "%s", kClosed);
  return *f;
}

enum class Got { kData, kEnd, kDamaged };

// Up to n bytes (n == SIZE_MAX: all that is left) pushed as one string.
Got read_chars(lua_State *L, ZZIP_FILE *f, size_t n) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  size_t total = 0;
  while (n > 0) {
    size_t want = n < LUAL_BUFFERSIZE ? n : LUAL_BUFFERSIZE;
    char *p = luaL_prepbuffer(&b);
    zzip_ssize_t got = zzip_read(f, p, want);
    if (got < 0) {
      luaL_pushresult(&b);
      lua_pop(L, 1);
      return Got::kDamaged;
    }
    if (got == 0) break;
    luaL_addsize(&b, static_cast<size_t>(got));
    total += static_cast<size_t>(got);
    n -= static_cast<size_t>(got);
  }
  luaL_pushresult(&b);
  return total > 0 ? Got::kData : Got::kEnd;
}

// The next line without its "\n", pushed.  Bytes come one at a time: a
// member has no read-back, and its position must stay where the line ends.
Got read_line(lua_State *L, ZZIP_FILE *f) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  bool any = false;
  for (;;) {
    char c;
    zzip_ssize_t got = zzip_read(f, &c, 1);
    if (got < 0) {
      luaL_pushresult(&b);
      lua_pop(L, 1);
      return Got::kDamaged;
    }
    if (got == 0) break;
    any = true;
    if (c == '\n') break;
    luaL_addchar(&b, c);
  }
  luaL_pushresult(&b);
  return any ? Got::kData : Got::kEnd;
}

// "" before the end of the member, else nothing found.
Got test_end(lua_State *L, ZZIP_FILE *f) {
  ZZIP_STAT st;
  if (zzip_file_stat(f, &st) != 0) return Got::kDamaged;
  lua_pushliteral(L, "");
  return zzip_tell(f) < static_cast<zzip_off_t>(st.st_size) ? Got::kData : Got::kEnd;
}

Got read_format(lua_State *L, ZZIP_FILE *f, int arg) {
  if (lua_type(L, arg) == LUA_TNUMBER) {
    lua_Number v = lua_tonumber(L, arg);
    if (v == 0) return test_end(L, f);
    // A negative count reads the rest, as a Lua file's read does.
    size_t n = !(v > 0) || v >= 9007199254740992.0 ? SIZE_MAX : static_cast<size_t>(v);
    return read_chars(L, f, n);
  }
  const char *p = lua_tostring(L, arg);
  luaL_argcheck(L, p && p[0] == '*', arg, "invalid option");
  switch (p[1]) {
    case 'l':
      return read_line(L, f);
    case 'a': {
      Got got = read_chars(L, f, SIZE_MAX);
      return got == Got::kEnd ? Got::kData : got;  // "" at the end
    }
    default:
      luaL_argerror(L, arg, "invalid format");
      return Got::kEnd;
  }
}

// member:read(...)
int member_read(lua_State *L) {
  ZZIP_FILE *f = check_member(L, 1);
  int last = lua_gettop(L);
  if (last == 1) {
    Got got = read_line(L, f);
    if (got == Got::kDamaged) return damaged(L);
    if (got == Got::kEnd) {
      lua_pop(L, 1);
      lua_pushnil(L);
    }
    return 1;
  }
  luaL_checkstack(L, last + LUA_MINSTACK, "too many formats");
  int n = 0;
  for (int arg = 2; arg <= last; ++arg) {
    Got got = read_format(L, f, arg);
    if (got == Got::kDamaged) return damaged(L);
    ++n;
    if (got == Got::kEnd) {
      lua_pop(L, 1);
      lua_pushnil(L);
      break;
    }
  }
  return n;
}

int lines_next(lua_State *L) {
  auto **f = static_cast<ZZIP_FILE **>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!*f) return luaL_error(L, "file is already closed");
  Got got = read_line(L, *f);
  if (got == Got::kDamaged) return luaL_error(L, "%s", kDamaged);
  if (got == Got::kEnd) return 0;
  return 1;
}

// member:lines(): an iterator over the rest of the member's lines.
int member_lines(lua_State *L) {
  check_member(L, 1);
  lua_settop(L, 1);
  lua_pushcclosure(L, lines_next, 1);
  return 1;
}

}  // namespace

void zipfile_mend_methods(lua_State *L) {
  luaL_getmetatable(L, kMemberMeta);
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, member_read);
    lua_setfield(L, -2, "read");
    lua_pushcfunction(L, member_lines);
    lua_setfield(L, -2, "lines");
  }
  lua_pop(L, 1);
}

}  // namespace morvex
