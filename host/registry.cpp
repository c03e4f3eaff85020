#include "registry.h"

#include <cstring>

#include "builtin.h"
#include "lfs_wide.h"

extern "C" {
int luaopen_profiler(lua_State *L);
int luaopen_morvex_pack_core(lua_State *L);
int luaopen_zipmem(lua_State *L);  // LuaZip with zip.open_mem added
int luaopen_zlib(lua_State *L);
int luaopen_bitop(lua_State *L);  // LuaBitOp's luaopen_bit, renamed at build time
int luaopen_gles_core(lua_State *L);
int luaopen_morvex_grd_core(lua_State *L);
int luaopen_morvex_grdmap_core(lua_State *L);
int luaopen_morvex_freetype_core(lua_State *L);
int luaopen_socket_core(lua_State *L);
int luaopen_mime_core(lua_State *L);
int luaopen_sqlite(lua_State *L);
int luaopen_lua51_lanes(lua_State *L);
int luaopen_posix_c(lua_State *L);
int luaopen_morvex_ogg_core(lua_State *L);
int luaopen_al_core(lua_State *L);
int luaopen_alc_core(lua_State *L);
int luaopen_morvex_sod_core(lua_State *L);
int luaopen_morvex_speak_core(lua_State *L);
int luaopen_morvex_tindelkit_core(lua_State *L);
int luaopen_morvex_win_core(lua_State *L);
int luaopen_morvex_win_raspi_core(lua_State *L);
}

namespace morvex {
namespace {

struct PreloadRow {
  const char *name;
  lua_CFunction open;
};

// In registry order; the version text of the interpreter lists the same names.
const PreloadRow preload_rows[] = {
    {"profiler", luaopen_profiler},
    {"morvex.pack.core", luaopen_morvex_pack_core},
    {"zip", luaopen_zipmem},
    {"zlib", luaopen_zlib},
    {"morvex.freetype.core", luaopen_morvex_freetype_core},
    {"bit", luaopen_bitop},
    {"morvex.ogg.core", luaopen_morvex_ogg_core},
    {"al.core", luaopen_al_core},
    {"alc.core", luaopen_alc_core},
    {"gles.core", luaopen_gles_core},
    {"morvex.grd.core", luaopen_morvex_grd_core},
    {"morvex.grdmap.core", luaopen_morvex_grdmap_core},
    {"morvex.sod.core", luaopen_morvex_sod_core},
    {"morvex.speak.core", luaopen_morvex_speak_core},
    {"lfs", open_lfs},  // LuaFileSystem, with whole sizes (lfs_wide.h)
    {"socket.core", luaopen_socket_core},
    {"mime.core", luaopen_mime_core},
    {"sqlite", luaopen_sqlite},
    {"lua51-lanes", luaopen_lua51_lanes},
    {"posix_c", luaopen_posix_c},
    {"morvex.tindelkit.core", luaopen_morvex_tindelkit_core},
    {"morvex.win.core", luaopen_morvex_win_core},
    {"morvex.win.raspi.core", luaopen_morvex_win_raspi_core},
};

const char kLoadError[] = "error loading module %s from file %s:\n\t%s";

// Loads a built-in row: its bytecode, which carries the bare module name as
// its chunk name, or its source compiled under that name.  Pushes the chunk
// or raises.
void load_internal(lua_State *L, const char *name, const InternalSource *row) {
  size_t size = row->size ? row->size : strlen(row->chunk);
  if (luaL_loadbuffer(L, row->chunk, size, name) != 0)
    luaL_error(L, kLoadError, name, "internal", lua_tostring(L, -1));
}

// Runs once under a protected call: the engine refuses a mode change while
// it runs a finalizer, and a require from one must not fail for it.
int keep_main_chunk_interpreted(lua_State *L) {
  luaJIT_setmode(L, 1, LUAJIT_MODE_FUNC | LUAJIT_MODE_OFF);
  return 0;
}

}  // namespace

const InternalSource *find_internal_source(const char *name, size_t len) {
  for (const InternalSource *row = internal_source_table; row->name; ++row)
    if (strlen(row->name) == len && memcmp(row->name, name, len) == 0) return row;
  return nullptr;
}

int internal_searcher(lua_State *L) {
  size_t len;
  const char *name = luaL_checklstring(L, 1, &len);
  const InternalSource *row = find_internal_source(name, len);
  if (!row) {
    // The whole name, a zero byte in it too.
    lua_pushliteral(L, "\n\tno str '");
    lua_pushvalue(L, 1);
    lua_pushliteral(L, "'");
    lua_concat(L, 3);
    return 1;
  }
  load_internal(L, name, row);
  // A module's main chunk runs once, at its require: the traces the JIT
  // would compile for its loops (filling tables of names, say) cost more
  // than they save, and die with the chunk.  Only the main chunk is left
  // to the interpreter; the functions it defines are compiled as usual.
  lua_pushcfunction(L, keep_main_chunk_interpreted);
  lua_pushvalue(L, -2);
  if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  return 1;
}

void install_internal_loaders(lua_State *L) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  int n = 0;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    ++n;
    lua_pop(L, 1);
  }
  static const char kArchiveSearcher[] = "morvex.zipsloader";
  if (const InternalSource *row =
          find_internal_source(kArchiveSearcher, sizeof kArchiveSearcher - 1)) {
    load_internal(L, kArchiveSearcher, row);
    lua_rawseti(L, -2, ++n);
  }
  lua_pushcfunction(L, internal_searcher);
  lua_rawseti(L, -2, ++n);
  lua_pop(L, 2);
}

void lua_preloadlibs(lua_State *L) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  for (const PreloadRow &row : preload_rows) {
    lua_pushstring(L, row.name);
    lua_pushcfunction(L, row.open);
    // Replaces an entry already there under this name; no module is opened yet.
    lua_settable(L, -3);
  }
  lua_pop(L, 2);
  install_internal_loaders(L);
}

}  // namespace morvex
