// Every numeric query of the GL binding gives GL room for 16 values: GL
// writes as many as the pname has (four for a border colour, three for a
// work group size) and the binding cannot know how many a driver's pname
// has.  The GL library is replaced here by one whose queries fill all 16,
// from instrumented code (query_stub.cpp), so that a smaller room shows as
// an overrun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "gl_sonames.h"

extern "C" int luaopen_gles_core(lua_State *L);

namespace {

TEST(GlesQueryRoom, EveryNumericQueryTakesSixteenValues) {
  const struct {
    const char *call;
    const char *want;
  } cases[] = {
      {"GetTexParameter(3553, 4100)", "100"},
      {"GetProgram(1, 33383)", "100"},
      {"GetShader(1, 35713)", "100"},
      {"GetBufferParameter(34962, 34660)", "100"},
      {"GetRenderbufferParameter(36161, 36162)", "100"},
      {"GetFramebufferAttachmentParameter(36160, 36064, 36048)", "100"},
      {"GetVertexAttrib(0, 34338)", "100"},
      {"GetVertexAttrib(0, 34342)", "100 101 102 103"},
      {"GetUniformi(1, 0, 3)", "100 101 102"},
      {"GetUniformf(1, 0, 2)", "100 101"},
      {"Get(2978)", "100"},
  };
  setenv("MORVEX_LIB_OVERRIDE", MORVEX_GLES2_SONAME "=" QUERY_STUB, 1);
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, luaopen_gles_core);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  lua_setglobal(L, "gl");
  for (const auto &c : cases) {
    const std::string chunk = std::string("return table.concat({ gl.") + c.call + " }, ' ')";
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << c.call << ": " << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), c.want) << c.call;
    lua_pop(L, 1);
  }
  lua_close(L);
}

}  // namespace
