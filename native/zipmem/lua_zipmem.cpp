// The "zip" module: Debian's LuaZip with zip.open_mem added, which opens an
// archive held in a Lua string or a full userdata (a raw buffer).
//
// The handle open_mem returns is LuaZip's own kind of archive handle (a
// userdata holding one ZZIP_DIR pointer, with the registry metatable
// "lzipFile"), so every LuaZip method works on it.  zziplib reads the bytes
// in place, so the value holding them is kept referenced until zziplib closes
// the archive, which may be after the handle is gone (an open member keeps
// the archive open).
#include <cstdlib>
#include <cstring>

#include "anchor.h"
#include "bytes.h"
#include "memio.h"
#include "zipfile.h"

extern "C" int luaopen_zip(lua_State *L);

namespace morvex {
namespace {

const char kArchiveMeta[] = "lzipFile";  // LuaZip's archive handle metatable
const char kKeeperKey[] = "morvex.zipmem.keeper";
const char kVersion[] = "LuaZip 1.2.3.mem";

// zziplib closes an archive from inside whatever LuaZip call or collection
// drops its last use, with no script state at hand.  The reference is dropped
// through a thread of the archive's state that the registry keeps for good,
// so it is alive whenever the archive can be closed (also while the state
// itself is closing and runs the last finalizers).
struct Anchor {
  lua_State *keeper;
  int ref;
};

lua_State *keeper(lua_State *L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kKeeperKey);
  lua_State *thread = lua_tothread(L, -1);
  lua_pop(L, 1);
  if (!thread) {
    thread = lua_newthread(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kKeeperKey);
  }
  return thread;
}

void release_anchor(void *ctx) {
  auto *a = static_cast<Anchor *>(ctx);
  unanchor(a->keeper, &a->ref);
  free(a);
}

// zip.open_mem(data): an archive handle, or nil and a message.
int open_mem(lua_State *L) {
  if (lua_type(L, 1) == LUA_TNUMBER) lua_tolstring(L, 1, nullptr);  // its text form
  Bytes bytes;
  if (!to_bytes(L, 1, &bytes)) {
    lua_pushnil(L);
    lua_pushliteral(L, "no zip data");
    return 2;
  }
  // Everything that can raise comes before the record is made, so an error
  // leaves nothing behind.
  lua_State *thread = keeper(L);
  auto **handle = static_cast<ZZIP_DIR **>(lua_newuserdata(L, sizeof(ZZIP_DIR *)));
  *handle = nullptr;
  luaL_getmetatable(L, kArchiveMeta);
  lua_setmetatable(L, -2);
  int ref = anchor(L, 1);

  auto *a = static_cast<Anchor *>(malloc(sizeof(Anchor)));
  ZipMemFile *rec = a ? zipmem_new(bytes.data, bytes.size, release_anchor, a) : nullptr;
  if (!rec) {
    free(a);
    unanchor(L, &ref);
    return 0;
  }
  a->keeper = thread;
  a->ref = ref;
  ZZIP_DIR *dir = zipmem_open_dir(rec);
  if (!dir) {
    release_anchor(a);
    lua_pushnil(L);
    lua_pushliteral(L, "could not open zip mem file");
    return 2;
  }
  *handle = dir;
  return 1;
}

// archive:close() and zip.close(archive).  LuaZip's own close leaves the
// handle holding the directory when a member is still open, and zziplib then
// frees that directory when the member closes, leaving the handle dangling.
// Here the handle is emptied at once; zziplib keeps the directory for its
// open members and frees it after the last one.
int close_archive(lua_State *L) {
  auto **handle = static_cast<ZZIP_DIR **>(luaL_checkudata(L, 1, kArchiveMeta));
  if (!*handle) return luaL_error(L, "attempt to use a closed zip file");
  zzip_dir_close(*handle);
  *handle = nullptr;
  lua_pushboolean(L, 1);
  return 1;
}

// The archive handle's __gc.  LuaZip's own leaves the directory in the
// handle when a member is still open; run once more (by hand first, then by
// the collector) it would close a directory that the member's close has
// freed meanwhile.  Here the handle is emptied, as by close, and an empty
// handle is left alone.
int collect_archive(lua_State *L) {
  auto **handle = static_cast<ZZIP_DIR **>(luaL_checkudata(L, 1, kArchiveMeta));
  if (*handle) zzip_dir_close(*handle);
  *handle = nullptr;
  return 0;
}

// zip.open, zip.openfile and archive:open: LuaZip's own, called only for a
// name without a zero byte in it.  zziplib would take the name up to that
// byte, that is another archive or member than the one named.
int checked_path_call(lua_State *L) {
  const int arg = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  size_t len = 0;
  if (lua_type(L, arg) == LUA_TSTRING && strlen(lua_tolstring(L, arg, &len)) != len)
    luaL_argerror(L, arg, "file name holds a zero byte");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Puts the check in front of the function at `field` of the table on top of
// the stack, whose name argument is argument `arg`.
void check_paths_of(lua_State *L, const char *field, int arg) {
  lua_getfield(L, -1, field);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushinteger(L, arg);
  lua_pushcclosure(L, checked_path_call, 2);
  lua_setfield(L, -2, field);
}

}  // namespace
}  // namespace morvex

// The open function of the "zip" row: LuaZip's own module table with
// open_mem, the version text, the mended close and __gc, the mended member
// reads, and the names of archives and members refused when they hold a zero
// byte.
extern "C" int luaopen_zipmem(lua_State *L) {
  lua_pushcfunction(L, luaopen_zip);
  lua_pushliteral(L, "zip");
  lua_call(L, 1, 1);
  lua_pushcfunction(L, morvex::close_archive);
  lua_setfield(L, -2, "close");
  luaL_getmetatable(L, morvex::kArchiveMeta);  // LuaZip's methods live in it
  lua_pushcfunction(L, morvex::close_archive);
  lua_setfield(L, -2, "close");
  lua_pushcfunction(L, morvex::collect_archive);
  lua_setfield(L, -2, "__gc");
  morvex::check_paths_of(L, "open", 2);
  lua_pop(L, 1);
  morvex::zipfile_mend_methods(L);
  morvex::check_paths_of(L, "open", 1);
  morvex::check_paths_of(L, "openfile", 1);
  lua_pushcfunction(L, morvex::open_mem);
  lua_setfield(L, -2, "open_mem");
  lua_pushstring(L, morvex::kVersion);
  lua_setfield(L, -2, "_VERSION");
  return 1;
}
