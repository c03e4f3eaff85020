-- Every function of the native modules, and every metamethod and method of
-- their objects, called with values of every kind: wrong types, numbers at
-- and past the 32-bit limits, NaN, long and empty strings, tables, and the
-- objects of the other modules in place of their own.  Each call may raise
-- or return anything; none may crash or touch memory it does not own (the
-- sanitizer build watches).  Functions that block, sleep, change the
-- process or reach outside it are left out.
local check = require "check"

local modules = {
  "morvex.pack.core", "zip", "zlib", "bit", "morvex.freetype.core", "morvex.ogg.core", "al.core",
  "alc.core", "gles.core", "morvex.grd.core", "morvex.grdmap.core", "morvex.sod.core",
  "morvex.speak.core", "mime.core", "sqlite", "lanes", "morvex.tindelkit.core", "morvex.win.core",
  "morvex.win.raspi.core", "profiler",
}
local left_out = {
  ["alc.core"] = { OpenDevice = true },  -- a real sound device
  ["morvex.win.raspi.core"] = { ioctl = true, sleep = true, getc = true, create = true, screen = true },
  lanes = { gen = true },  -- generators start threads when called
}
local left_out_methods = { send = true, receive = true }  -- a linda waits

local grd = require "morvex.grd.core"
local ft = require "morvex.freetype.core"
local ogg = require "morvex.ogg.core"
local grdmap = require "morvex.grdmap.core"
local sqlite = require "sqlite"
local zip = require "zip"
local lanes = require "lanes"
local pack = require "morvex.pack.core"

local archive = check.read(check.zip(check.tmpdir("natives") .. "/a.zip",
  { ["a.txt"] = string.rep("text ", 100), ["b.txt"] = "stored\n" }, { "b.txt" }))
local font = check.read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")

-- A fresh set of the modules' objects, some set up and some empty.
local function objects()
  local image = grd.create(1, 4, 4, 1)
  local face = ft.create()
  if font then ft.load_data(face, font) end
  local decoder = ogg.create()
  ogg.open(decoder)
  local map = grdmap.create()
  grdmap.setup(map, image)
  local db = sqlite.open_memory()
  local z = zip.open_mem(archive)
  local lane = lanes.gen("*", function(...) return ... end)(1, "two")
  lane:join()
  return {
    image, grd.create(0xc1, 3, 3, 1), grd.create(), face, ft.create(), decoder, ogg.create(),
    map, grdmap.create(), require("morvex.sod.core").create(), db, db:prepare("select 1, ?"),
    z, z:open("a.txt"), z:open("b.txt"), pack.alloc(16), lanes.linda(), lane,
  }
end

local values = {
  true, false, 0, -1, 1, 3, 255, 256, 2.5, -0.5, 1e300, -1e300, 0 / 0, 1 / 0, -1 / 0,
  2 ^ 31, 2 ^ 31 - 1, 2 ^ 32, -2 ^ 31 - 1, 2 ^ 53, 0x1908, "", "abc", "*a", "*l", "12",
  string.rep("x", 300), string.rep("\0", 64), {}, { 1, 2, 3 }, { x = 1, y = 2, w = 3, h = 4 },
  print, coroutine.create(function() end),
}

local functions = {}
for _, name in ipairs(modules) do
  local t = require(name)
  local keys = {}
  for k, v in pairs(t) do
    if type(v) == "function" and not (left_out[name] and left_out[name][k]) then keys[#keys + 1] = k end
  end
  table.sort(keys)
  for _, k in ipairs(keys) do functions[#functions + 1] = { name .. "." .. k, t[k] } end
end

-- The methods and metamethods of an object, by name.
local function methods_of(obj)
  local list = {}
  local mt = debug.getmetatable(obj)
  if not mt then return list end
  local seen = {}
  local function add(t)
    local keys = {}
    for k, v in pairs(t) do
      if type(v) == "function" and not seen[k] and not left_out_methods[k] then keys[#keys + 1] = k end
    end
    table.sort(keys)
    for _, k in ipairs(keys) do
      seen[k] = true
      list[#list + 1] = { k, t[k] }
    end
  end
  add(mt)
  if type(mt.__index) == "table" then add(mt.__index) end
  return list
end

check.test("every function with one value of every kind", function()
  local objs = objects()
  for _, f in ipairs(functions) do
    pcall(f[2])
    for _, v in ipairs(values) do pcall(f[2], v) end
    for _, o in ipairs(objs) do pcall(f[2], o) end
    collectgarbage("step", 10)
  end
end)

check.test("every function with an object and a second value", function()
  local seconds = { nil, -1, 2 ^ 31, 0 / 0, "", "*a", {} }
  for _, f in ipairs(functions) do
    local objs = objects()
    for _, o in ipairs(objs) do
      for i = 1, #seconds + 2 do
        pcall(f[2], o, seconds[i] or objs[i % #objs + 1])
      end
      pcall(f[2], o, 1, 1, 1, 1, 1, 1, 1, 1)
    end
  end
  collectgarbage("collect")
end)

check.test("every method and metamethod, by hand, with its own object and others", function()
  local objs = objects()
  for _, o in ipairs(objs) do
    for _, m in ipairs(methods_of(o)) do
      for _, v in ipairs({ "x", 7, {}, objs[1], objs[#objs] }) do
        pcall(m[2], v)
        pcall(m[2], o, v)
      end
      pcall(m[2], o)
      pcall(m[2], o)  -- twice: finalizers and closes run again
    end
    -- Whatever state the calls left the object in, its methods still only
    -- raise or answer.
    for _, m in ipairs(methods_of(o)) do pcall(m[2], o, 1, "*a") end
  end
  objs = nil
  collectgarbage("collect")
  collectgarbage("collect")
end)

check.done()
