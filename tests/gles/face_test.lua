-- The GL face: constants from the held header text, the reverse map, the
-- copied binding, CheckError, GetExtensions and the debugging patches.
local check = require "check"
local glcontext = require "glcontext"
local kstr = require "morvex.string"

local ctx = glcontext.open { width = 8, height = 8 }
local gles = require "gles"
local core = require "gles.core"

-- Runs fn with gles[name] replaced by stand-in, putting it back after.
local function with_stub(name, stand_in, fn)
  local real = rawget(gles, name)
  gles[name] = stand_in
  local ok, err = pcall(fn)
  gles[name] = real
  if not ok then error(err, 0) end
end

-- Runs fn with the global print captured; returns the argument lists.
local function capture_print(fn)
  local lines, real = {}, print
  print = function(...) lines[#lines + 1] = { n = select("#", ...), ... } end
  local ok, err = pcall(fn)
  print = real
  if not ok then error(err, 0) end
  return lines
end

check.cases("constants by name", {
  { "TEXTURE_2D", 3553 }, { "BLEND_EQUATION", 32777 }, { "BLEND_EQUATION_RGB", 32777 },
  { "MODELVIEW", 5888 }, { "PROJECTION", 5889 }, { "TEXTURE", 5890 },
  { "VERTEX_ARRAY", 32884 }, { "NORMAL_ARRAY", 32885 }, { "COLOR_ARRAY", 32886 },
  { "TEXTURE_COORD_ARRAY", 32888 }, { "LIGHTING", 2896 },
  { "ES_VERSION_2_0", 1 }, { "FALSE", 0 }, { "TRUE", 1 }, { "NO_ERROR", 0 },
  { "DEPTH_BUFFER_BIT", 256 }, { "COLOR_BUFFER_BIT", 16384 },
  { "INVALID_FRAMEBUFFER_OPERATION", 1286 }, { "MAX_RENDERBUFFER_SIZE", 0x84E8 },
  { "ALPHA_TEST", nil }, { "LIGHT0", nil }, { "SMOOTH", nil }, { "GL_TEXTURE_2D", nil },
}, function(c)
  local name, value = c[1], c[2]
  check.eq(gles[name], value, name)
  check.eq(gles.defs[name], value, "defs." .. name)
  check.eq(rawget(gles, name), nil, "own field " .. name)
end)

check.test("the held text has every constant of the installed header", function()
  local f = io.open("/usr/include/GLES2/gl2.h", "rb")
  if not f then
    print("skipped: no GLES2/gl2.h")
    return
  end
  local text = f:read("*a")
  f:close()
  local section = text:match("(#define GL_ES_VERSION_2_0.-#define GL_INVALID_FRAMEBUFFER_OPERATION[^\n]*)")
  local want = kstr.parse_defines(section, "GL_")
  local n = 0
  for name, value in pairs(want) do
    n = n + 1
    check.eq(gles.defs[name], value, name)
  end
  check.eq(n, 302)
  local all = 0
  for _ in pairs(gles.defs) do all = all + 1 end
  check.eq(all, 309) -- with the eight fixed-function names, TEXTURE among both
end)

check.test("nums is the reverse of defs", function()
  for name, value in pairs(gles.defs) do
    check.eq(gles.defs[gles.nums[value]], value, name)
  end
  for value, name in pairs(gles.nums) do check.eq(gles.defs[name], value, name) end
  check.eq(gles.numtostring(1282), "INVALID_OPERATION")
  check.eq(gles.numtostring(32777) == "BLEND_EQUATION" or gles.numtostring(32777) ==
           "BLEND_EQUATION_RGB", true)
  check.eq(gles.numtostring(12345), nil)
  check.eq(gles.numtostring("1282"), nil)
end)

check.test("the module's own fields", function()
  local want = {
    core = true, defs = true, nums = true, patch_functions_method = true,
    patch_functions = true, numtostring = true, CheckError = true, GetExtensions = true,
    gles = true, gles2 = true, gles1 = true,
  }
  local functions = 0
  for name, fn in pairs(core) do
    if type(fn) == "function" then
      functions = functions + 1
      want[name] = true
      check.eq(gles[name], fn, name)
    end
  end
  check.eq(functions, 120)
  for name in pairs(gles) do
    if name ~= "extensions" then check.ok(want[name], "unexpected field " .. name) end
  end
  for name in pairs(want) do check.ok(rawget(gles, name) ~= nil, "missing " .. name) end
  check.eq(gles.core, core)
  check.eq(gles.gles, gles)
  check.eq(gles.gles2, gles)
  check.eq(gles.gles1.gles, gles)
  check.eq(gles.gles1.TEXTURE_2D, 3553)
  check.eq(gles.gles1.core.DrawArrays, core.DrawArrays)
  check.eq(require "gles", gles)
end)

check.cases("CheckError names the error", {
  { 0, nil },
  { 0x0500, "INVALID_ENUM" },
  { 0x0501, "INVALID_VALUE" },
  { 0x0502, "INVALID_OPERATION" },
  { 0x0505, "OUT_OF_MEMORY" },
  { 0x0506, "INVALID_FRAMEBUFFER_OPERATION" },
  { 12345, "assertion failed!" },
}, function(c)
  with_stub("GetError", function() return c[1] end, function()
    local ok, err = pcall(gles.CheckError, "ignored", 1)
    if c[2] == nil then
      check.eq(ok, true)
      check.eq(select("#", gles.CheckError()), 0)
    else
      check.eq(ok, false)
      check.eq(tostring(err):match("^.-:%d+: (.*)$") or err, c[2])
    end
  end)
end)

check.cases("CheckError reads real GL errors", {
  { name = "enum", want = "INVALID_ENUM", provoke = function() gles.Enable(12345) end },
  { name = "value", want = "INVALID_VALUE", provoke = function() gles.LineWidth(-1) end },
  { name = "operation", want = "INVALID_OPERATION",
    provoke = function() gles.UseProgram(0); gles.Uniform1f(0, 1) end },
  { name = "framebuffer", want = "INVALID_FRAMEBUFFER_OPERATION", provoke = function()
      local fb = gles.GenFramebuffers()
      gles.BindFramebuffer(gles.FRAMEBUFFER, fb)
      gles.Clear(gles.COLOR_BUFFER_BIT)
      gles.BindFramebuffer(gles.FRAMEBUFFER, 0)
      gles.DeleteFramebuffer(fb)
    end },
}, function(c)
  gles.CheckError()
  c.provoke()
  check.raises(gles.CheckError, c.want)
  -- one error read per call, and then GL is clear
  gles.CheckError()
end)

check.cases("GetExtensions keeps the GL_ words", {
  { text = "GL_OES_rgb8_rgba8 EGL_KHR_image GL_EXT_discard_framebuffer",
    want = { OES_rgb8_rgba8 = true, EXT_discard_framebuffer = true } },
  { text = "  GL_A\tGL_B\n\nGL_C  ", want = { A = true, B = true, C = true } },
  { text = "GL_ gl_lower xGL_X GL_GL_Y", want = { [""] = true, GL_Y = true } },
  { text = "", want = {} },
}, function(c)
  with_stub("Get", function(pname)
    check.eq(pname, gles.EXTENSIONS)
    return c.text
  end, function()
    local before = gles.extensions
    gles.GetExtensions()
    check.same(gles.extensions, c.want)
    check.ok(gles.extensions ~= before, "a new table each call")
  end)
end)

check.test("GetExtensions with no extension string", function()
  with_stub("Get", function() return nil end, function()
    check.raises(gles.GetExtensions, "attempt to index")
  end)
end)

check.test("GetExtensions reads the context's extensions", function()
  gles.GetExtensions()
  local text = gles.Get(gles.EXTENSIONS)
  local n = 0
  for word in text:gmatch("GL_(%S+)") do
    n = n + 1
    check.eq(gles.extensions[word], true, word)
  end
  check.ok(n > 0, "the context lists extensions")
  for name, v in pairs(gles.extensions) do
    check.eq(v, true, name)
    check.contains(" " .. text .. " ", " GL_" .. name .. " ", name)
  end
end)

-- Every function patch_functions may replace: all binding functions but
-- GetError and Get.
local patchable = {}
for name, fn in pairs(core) do
  if type(fn) == "function" and name ~= "GetError" and name ~= "Get" then
    patchable[name] = fn
  end
end

local function patched_count()
  local n = 0
  for name, fn in pairs(patchable) do
    if gles[name] ~= fn then n = n + 1 end
  end
  return n
end

check.test("patch_functions disable and none", function()
  local lines = capture_print(function() gles.patch_functions("disable") end)
  check.same(lines, { { n = 2, "Patching GLES ", "disable" } })
  check.eq(gles.patch_functions_method, "disable")
  check.eq(patched_count(), 118)
  check.eq(gles.GenTexture(), "")
  check.eq(gles.gles1.GenTexture(), "", "the gl object sees the patch at once")
  check.eq(gles.Enable(12345), "")
  check.eq(gles.GetError(), 0, "the disabled call reached no GL")
  check.eq(type(gles.Get(gles.VERSION)), "string")
  for _, name in ipairs { "CheckError", "numtostring", "GetExtensions", "patch_functions" } do
    check.ok(gles[name] ~= gles.GenTexture, name .. " is never replaced")
  end
  lines = capture_print(function() gles.patch_functions("none") end)
  check.same(lines, { { n = 2, "Patching GLES ", "none" } })
  check.eq(gles.patch_functions_method, "none")
  check.eq(patched_count(), 0)
  local t = gles.GenTexture()
  check.eq(type(t), "number")
  gles.DeleteTexture(t)
end)

check.test("patch_functions check", function()
  capture_print(function() gles.patch_functions("check") end)
  check.eq(patched_count(), 118)
  check.eq(gles.patch_functions_method, "check")
  -- a GL error after any wrapped call raises at once
  check.raises(function() gles.Enable(12345) end, "INVALID_ENUM")
  check.eq(gles.GetError(), 0)
  local t = gles.GenTexture()
  check.eq(type(t), "number")
  gles.DeleteTexture(t)
  -- only the first result comes back
  local p = gles.gles1.program("pos")[0]
  check.eq(select("#", core.GetActiveUniform(p, 0)), 3)
  check.eq(select("#", gles.GetActiveUniform(p, 0)), 1)
  check.eq(type((gles.GetActiveUniform(p, 0))), "string")
  capture_print(function() gles.patch_functions("none") end)
  check.eq(patched_count(), 0)
end)

check.test("one patch at a time", function()
  capture_print(function()
    gles.patch_functions("check")
    check.raises(function() gles.patch_functions("check") end, "assertion failed!")
    check.raises(function() gles.patch_functions("disable") end, "assertion failed!")
    check.eq(gles.patch_functions_method, "check")
    gles.patch_functions("none")
    check.eq(patched_count(), 0)
    -- undoing twice, and undoing with nothing patched, change nothing
    gles.patch_functions("none")
    check.eq(patched_count(), 0)
    check.eq(gles.patch_functions_method, "none")
    -- a method it does not know replaces nothing, yet counts as a patch
    gles.patch_functions("sideways")
    check.eq(patched_count(), 0)
    check.eq(gles.patch_functions_method, "sideways")
    check.raises(function() gles.patch_functions("disable") end, "assertion failed!")
    gles.patch_functions("none")
  end)
  check.eq(gles.patch_functions_method, "none")
  check.eq(patched_count(), 0)
end)

ctx:close()
check.done()
