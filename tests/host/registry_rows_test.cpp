// The module registry over a built-in table made here: the order in which
// the native rows enter package.preload, the searchers it appends, the
// errors of built-in sources that do not compile (the archive searcher's
// during library opening, any other module's from require), and a module's
// main chunk left to the interpreter while its functions are compiled.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtin.h"
#include "registry.h"

namespace morvex {

// The archive searcher's source can be spoilt by a test and put back.
const char kSearcherSource[] =
    "local zips = package.loaded['morvex.zips']\n"
    "if type(zips) == 'table' and zips.loader then return zips.loader(...) end\n";
char searcher_source[sizeof kSearcherSource] = {};

const InternalSource internal_source_table[] = {
    {"morvex.zipsloader", searcher_source, 0},
    {"rows.good", "return { where = 'built in' }\n", 0},
    {"rows.broken", "local x = \n", 0},
    {"rows.raises", "\n\nerror('raised in the body')\n", 0},
    {"rows.good", "return { where = 'second row' }\n", 0},
    {"rows.loops",
     "local t = {} for i = 1, 2000 do t[i] = i end\n"
     "local M = { filled = #t }\n"
     "function M.sum(n) local s = 0 for i = 1, n do s = s + i end return s end\n"
     "return M\n",
     0},
    {nullptr, nullptr, 0},
};

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(searcher_source, kSearcherSource, sizeof kSearcherSource);
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override { lua_close(L); }

  // Opens base and package only, as a lane's opener would before the registry.
  void open_package() {
    lua_pushcfunction(L, luaopen_base);
    lua_pushstring(L, "");
    lua_call(L, 1, 0);
    lua_pushcfunction(L, luaopen_package);
    lua_pushstring(L, LUA_LOADLIBNAME);
    lua_call(L, 1, 0);
  }

  // Runs a step in protected mode; the error text, or "" when it worked.
  std::string protect(lua_CFunction step) {
    if (lua_cpcall(L, step, nullptr) == 0) return "";
    std::string err = lua_tostring(L, -1);
    lua_pop(L, 1);
    return err;
  }

  // Runs a chunk of Lua that returns one string.
  std::string eval(const char *code) {
    EXPECT_EQ(luaL_loadstring(L, code), 0) << lua_tostring(L, -1);
    if (lua_pcall(L, 0, 1, 0) != 0) {
      std::string err = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "error: " + err;
    }
    const char *s = lua_tostring(L, -1);
    std::string out = s ? s : "(not a string)";
    lua_pop(L, 1);
    return out;
  }

  lua_State *L = nullptr;
};

int preload(lua_State *L) {
  lua_preloadlibs(L);
  return 0;
}

int open_all(lua_State *L) {
  open_libs(L);
  return 0;
}

TEST_F(Registry, NativeRowsEnterPreloadInTheirOrder) {
  open_package();
  // A __newindex on preload sees every name set in it, in order.
  ASSERT_EQ(eval("names = {}\n"
                 "setmetatable(package.preload, { __newindex = function(t, k, v)\n"
                 "  names[#names + 1] = k\n"
                 "  rawset(t, k, v)\n"
                 "end })\n"
                 "return ''"),
            "");
  // The engine's base library enters modules of its own first.
  ASSERT_EQ(eval("engine_rows = 0 for _ in pairs(package.preload) do engine_rows = engine_rows + 1 end\n"
                 "return ''"),
            "");
  int top = lua_gettop(L);
  ASSERT_EQ(protect(preload), "");
  EXPECT_EQ(lua_gettop(L), top) << "the stack is left as it was";
  EXPECT_EQ(eval("local s = '' for i, n in ipairs(names) do s = s .. (i > 1 and ' ' or '') .. n end return s"),
            "profiler morvex.pack.core zip zlib morvex.freetype.core bit morvex.ogg.core "
            "al.core alc.core gles.core morvex.grd.core morvex.grdmap.core morvex.sod.core "
            "morvex.speak.core lfs socket.core mime.core sqlite lua51-lanes posix_c "
            "morvex.tindelkit.core morvex.win.core morvex.win.raspi.core");
  EXPECT_EQ(eval("local n = 0 for _, f in pairs(package.preload) do\n"
                 "  n = n + 1\n"
                 "  if type(f) ~= 'function' then return 'bad entry' end\n"
                 "end return tostring(n - engine_rows)"),
            "23");
}

TEST_F(Registry, ARowReplacesAnEntryOfTheSameName) {
  open_package();
  ASSERT_EQ(eval("package.preload.zip = 'old' package.preload.mine = 'kept' return ''"), "");
  ASSERT_EQ(protect(preload), "");
  EXPECT_EQ(eval("return type(package.preload.zip) .. ' ' .. package.preload.mine"), "function kept");
}

TEST_F(Registry, TwoSearchersFollowTheEnginesFour) {
  open_package();
  ASSERT_EQ(protect(preload), "");
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  EXPECT_EQ(lua_objlen(L, -1), 6u);
  lua_rawgeti(L, -1, 5);
  lua_Debug ar;
  ASSERT_TRUE(lua_getinfo(L, ">S", &ar));
  EXPECT_STREQ(ar.source, "morvex.zipsloader");
  EXPECT_STREQ(ar.what, "main") << "the chunk is stored without running it";
  lua_rawgeti(L, -1, 6);
  EXPECT_TRUE(lua_iscfunction(L, -1));
  lua_pop(L, 3);
}

TEST_F(Registry, BuiltInModulesAreFoundAndTheFirstRowWins) {
  ASSERT_EQ(protect(open_all), "");
  EXPECT_EQ(eval("return require('rows.good').where"), "built in");
}

TEST_F(Registry, ABuiltInSourceThatDoesNotCompileFailsItsRequire) {
  ASSERT_EQ(protect(open_all), "");
  std::string err = eval("return require('rows.broken')");
  EXPECT_EQ(err.rfind("error: error loading module rows.broken from file internal:\n\t"
                      "[string \"rows.broken\"]:2:",
                      0),
            0u)
      << err;
  EXPECT_EQ(eval("return tostring(package.loaded['rows.broken'])"), "nil");
}

TEST_F(Registry, AnErrorInABuiltInBodyNamesTheChunkByTheModuleName) {
  ASSERT_EQ(protect(open_all), "");
  EXPECT_EQ(eval("local ok, err = pcall(require, 'rows.raises') return err"),
            "[string \"rows.raises\"]:3: raised in the body");
}

// The traces the JIT finishes while the module is required and its function
// runs, counted by whether they start in the main chunk.
TEST_F(Registry, AModulesMainChunkIsInterpretedAndItsFunctionsCompiled) {
  ASSERT_EQ(protect(open_all), "");
  EXPECT_EQ(eval("local main, other = 0, 0\n"
                 "local function count(what, tr, func)\n"
                 "  if what ~= 'stop' then return end\n"
                 "  if debug.getinfo(func, 'S').what == 'main' then main = main + 1\n"
                 "  else other = other + 1 end\n"
                 "end\n"
                 "jit.attach(count, 'trace')\n"
                 "local M = require 'rows.loops'\n"
                 "local sum = M.sum(2000)\n"
                 "jit.attach(count)\n"
                 "return M.filled .. ' ' .. sum .. ' main ' .. main .. ' other ' .. math.min(other, 1)"),
            "2000 2001000 main 0 other 1");
}

// The engine refuses to change a function's mode while it runs a
// finalizer; a require from one still loads the module.
TEST_F(Registry, ABuiltInModuleCanBeRequiredFromAFinalizer) {
  ASSERT_EQ(protect(open_all), "");
  EXPECT_EQ(eval("local p = newproxy(true)\n"
                 "getmetatable(p).__gc = function()\n"
                 "  local ok, m = pcall(require, 'rows.loops')\n"
                 "  found = ok and m.filled or tostring(m)\n"
                 "end\n"
                 "p = nil\n"
                 "collectgarbage() collectgarbage()\n"
                 "return tostring(found)"),
            "2000");
}

TEST_F(Registry, AnArchiveSearcherThatDoesNotCompileFailsLibraryOpening) {
  strcpy(searcher_source, "return (\n");
  std::string err = protect(open_all);
  EXPECT_EQ(err.rfind("error loading module morvex.zipsloader from file internal:\n\t"
                      "[string \"morvex.zipsloader\"]:",
                      0),
            0u)
      << err;
}

}  // namespace
}  // namespace morvex
