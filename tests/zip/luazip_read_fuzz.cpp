// Opens random bytes with zip.open_mem in a script state and reads every
// member through LuaZip's own file methods, as scripts do: lines, counts,
// whole reads and seeks, with the archive closed while a member is open.
// Every failure must come back as an error or nil, never as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

extern "C" int luaopen_zipmem(lua_State *L);

namespace {

const char kScript[] = R"(
local zip, bytes, order = ...
local z = zip.open_mem(bytes)
if not z then return end
local names = {}
for e in z:files() do
  names[#names + 1] = e.filename
  if #names >= 32 then break end
end
local open = {}
for i, name in ipairs(names) do
  local f = z:open(name)
  if f then
    local pick = order:byte(i % #order + 1) or 0
    pcall(f.read, f, "*l", 5)
    if pick % 3 == 0 then pcall(f.seek, f, "set", pick) end
    if pick % 3 == 1 then pcall(f.seek, f, "end", -pick) end
    if pick % 3 == 2 then pcall(f.seek, f, "cur", pick - 128) end
    pcall(f.read, f, pick, "*a")
    pcall(function() for line in f:lines() do end end)
    if pick % 2 == 0 then pcall(f.close, f) else open[#open + 1] = f end
  end
end
pcall(z.close, z)
for _, f in ipairs(open) do pcall(f.read, f, "*a"); pcall(f.close, f) end
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  lua_State *L = luaL_newstate();
  if (!L) return 0;
  luaL_openlibs(L);
  if (luaL_loadbuffer(L, kScript, sizeof kScript - 1, "=luazip_read_fuzz") != 0) abort();
  lua_pushcfunction(L, luaopen_zipmem);
  lua_call(L, 0, 1);
  // The first bytes steer the reads; the archive is everything.
  lua_pushlstring(L, reinterpret_cast<const char *>(data), size);
  lua_pushlstring(L, reinterpret_cast<const char *>(data), size < 16 ? size : 16);
  if (lua_pcall(L, 3, 0, 0) != 0) {
    // A script error is a finding too: every call above is guarded.
    fprintf(stderr, "%s\n", lua_tostring(L, -1));
    abort();
  }
  lua_close(L);
  return 0;
}
