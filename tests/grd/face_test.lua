-- The image objects of morvex.grd over morvex.grd.core: creating and
-- loading, the public fields after each method, pixel and palette access
-- with their range messages, the whole-image operations, clipped blits,
-- copies, and boxes emptied by destroy.
local check = require "check"
local files = require "grdfiles"
local grd = require "morvex.grd"
local core = require "morvex.grd.core"
local kstr = require "morvex.string"

local char = string.char

local function is_null(p)
  return type(p) == "userdata" and tostring(p):find("NULL", 1, true) ~= nil
end

local function argb(w, h, bytes, d)
  local g = grd.create("U8_ARGB", w, h, d or 1)
  if bytes then g:pixels(0, 0, 0, w, h, d or 1, bytes) end
  return g
end

local dir = check.tmpdir("face")
local png_path = files.from_rgba(3, 2, files.noise(3, 2, 1), "PNG32:", dir .. "/small.png")
local png_bytes = check.read(png_path)

-- Constants ---------------------------------------------------------------------

check.test("the constants are the image library header's, by both names", function()
  local header = check.read(check.src .. "/native/grd/grd.h")
  local want = kstr.parse_defines(header, "GRD_")
  local n = 0
  for name, num in pairs(want) do
    n = n + 1
    check.eq(grd.defs[name], num, name)
    check.eq(grd.defs[name:sub(5)], num, name:sub(5))
    check.eq(grd[name], num)
    check.eq(grd.defs[grd.nums[num]], num, "nums names " .. num)
  end
  check.eq(n, 24, "formats in the header")
  check.eq(grd.FMT_HINT_JPG, 0x106)
  check.eq(grd.create().U8_ARGB, 1)
  check.eq(grd.stringtonum("U8_RGBA"), 3)
  check.eq(grd.stringtonum("NO_SUCH"), nil)
  check.eq(grd.numtostring(0xc1):gsub("^FMT_", ""), "U8_INDEXED")
end)

check.test("module functions and methods are one", function()
  local g = argb(2, 2)
  check.eq(grd.convert(g, "U8_RGBA"), g)
  check.eq(g.format, grd.U8_RGBA)
  check.eq(g.convert, grd.convert)
end)

-- Creating -----------------------------------------------------------------------

check.cases("create forms", {
  { name = "no arguments", args = {}, want = { 0, 0, 0, 0 } },
  { name = "a name and sizes", args = { "FMT_U8_RGBA_PREMULT", 256, 256, 1 },
    want = { 4, 256, 256, 1 } },
  { name = "a number and sizes", args = { 4, 256, 256, 1 }, want = { 4, 256, 256, 1 } },
  { name = "a short name and sizes", args = { "U8_RGB", 5, 2, 3 }, want = { 0xa1, 5, 2, 3 } },
  { name = "width 0", args = { "U8_ARGB", 0, 4, 1 }, want = { 0, 0, 0, 0 } },
  { name = "height 0 keeps the format", args = { "U8_ARGB", 5, 0, 1 }, want = { 1, 0, 0, 0 } },
  { name = "a file name", args = { png_path }, want = { 1, 3, 2, 1 } },
  { name = "a missing file", args = { dir .. "/none.png" }, want = { 0, 0, 0, 0 } },
  { name = "a box", args = { core.create(0xe1, 7, 1, 1) }, want = { 0xe1, 7, 1, 1 } },
  { name = "anything else", args = { 12 }, want = { 0, 0, 0, 0 } },
}, function(c)
  local g = grd.create(unpack(c.args))
  check.same({ g.format, g.width, g.height, g.depth }, c.want)
  check.eq(g.err, nil)
  check.eq(is_null(g.data), c.want[2] == 0 or c.want[3] == 0, "data is null without pixels")
end)

check.test("create refuses what cannot be an image", function()
  check.raises(function() grd.create("NO_SUCH", 2, 2, 1) end, "bad grd userdata")
  check.raises(function() grd.create("HINT_PNG", 2, 2, 1) end, "bad grd userdata")
  check.raises(function() grd.create({}) end, "grd*ptr")
  check.raises(function() core.info({}, {}) end, "grd*ptr")
end)

-- Loading ------------------------------------------------------------------------

check.test("load from a file, a string and a full userdata", function()
  local pack = require "morvex.pack.core"
  local buf = pack.alloc(#png_bytes)
  pack.save({ png_bytes }, { #png_bytes }, 0, buf)
  local want = grd.create(png_path):pixels(0, 0, 3, 2, "")
  for _, load in ipairs({
    function(g) return g:load_file(png_path) end,
    function(g) return g:load_data(png_bytes) end,
    function(g) return g:load_data(buf) end,
    function(g) return g:load({ data = png_bytes, fmt = "png" }) end,
  }) do
    local g = argb(9, 9)
    check.eq(load(g), g)
    check.same({ g.format, g.width, g.height, g.err }, { 1, 3, 2, nil })
    check.eq(g:pixels(0, 0, 3, 2, ""), want)
  end
end)

check.test("load options", function()
  local g = grd.create()
  local opts = { data = png_bytes, fmt = "jpg" }
  check.eq(g:load(opts), g)
  check.eq(opts.fmt, grd.HINT_JPG, "the name is replaced in the table")
  check.raises(function() g:load() end, "grd load needs options table")
  check.raises(function() g:load("x.png") end, "grd load needs options table")
  -- A light userdata has an address but no length.
  check.raises(function() g:load_data(g.data) end, "no length")
  -- Neither a file name nor bytes: nothing happens.
  check.eq(g:load({ data = 5 }), g)
  check.eq(g.width, 3)
end)

check.test("a failed load keeps the image and its err", function()
  local g = argb(2, 2, string.rep("\7", 16))
  g:shrink({ x = 0, y = 0, z = 0, w = 1, h = 1, d = 2 })
  check.eq(g.err, "bad shrink depth")
  local data = g.data
  check.eq(g:load_data("garbage"), nil)
  check.eq(g:load_file(dir .. "/none.png"), nil)
  check.same({ g.format, g.width, g.data, g.err }, { 1, 2, data, "bad shrink depth" })
  check.same({ core.load(g[0], { data = "garbage" }) }, { nil, "jpg header fail" })
end)

-- Public fields ------------------------------------------------------------------

check.test("methods refresh the public fields", function()
  local g = argb(4, 4, files.noise(4, 4, 2))
  local data = g.data
  check.eq(g:convert("U8_RGBA_PREMULT"), g)
  check.eq(g.format, grd.U8_RGBA_PREMULT)
  check.ok(g.data ~= data, "the pixel block moved")
  g = argb(4, 4, files.noise(4, 4, 2))
  g:scale(2, 2, 1)
  check.same({ g.width, g.height }, { 2, 2 })
  g:resize(8, 3, 1)
  check.same({ g.width, g.height }, { 8, 3 })
  g:quant(16)
  check.eq(g.format, grd.U8_INDEXED)
  g:reset()
  check.same({ g.format, g.width, is_null(g.data) }, { 0, 0, true })
  g:load_file(png_path)
  check.eq(g.width, 3)
  -- A failed save shows the writer's message at once.
  g:convert("U8_RGBA")
  check.eq(g:save(dir .. "/rgba.png"), nil)
  check.eq(g.err, "unsupported png save format")
  check.eq(g:info(), g)
end)

-- Pixels and palette -------------------------------------------------------------

check.test("pixels in its three forms", function()
  local g = argb(1, 1, char(255, 1, 2, 3))
  check.same(g:pixels(0, 0), { 255, 1, 2, 3 })
  check.eq(g:pixels(0, 0, ""), char(255, 1, 2, 3))
  check.eq(g:pixels(0, 0, { 300, -5, 12.7 }), nil)
  check.same(g:pixels(0, 0), { 255, 0, 12, 0 })
  check.eq(g:pixels(0, 0, char(9, 8, 7, 6, 5)), nil, "extra bytes are ignored")
  check.same(g:pixels(0, 0), { 9, 8, 7, 6 })
  g:pixels(0, 0, { 0 / 0, 255.9, 1e300, -1e300 })
  check.same(g:pixels(0, 0), { 0, 255, 255, 0 })

  -- x fastest, then lines, then layers.
  local bytes = {}
  for i = 1, 3 * 2 * 2 * 4 do bytes[i] = i end
  local h = argb(3, 2, files.bytes(bytes), 2)
  check.same(h:pixels(1, 0, 2, 2), { 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 20, 21, 22, 23, 24 })
  check.same(h:pixels(2, 1, 1, 1, 1, 1), { 45, 46, 47, 48 })
  check.eq(h:pixels(1, 1, 0, 2, 1, 2, ""), files.bytes({ 17, 18, 19, 20, 21, 22, 23, 24,
                                                        41, 42, 43, 44, 45, 46, 47, 48 }))
  h:pixels(1, 0, 1, 1, 2, 1, { 1, 2, 3, 4, 5, 6, 7, 8 })
  check.same(h:pixels(1, 0, 1, 1, 2, 1), { 1, 2, 3, 4, 5, 6, 7, 8 })
  check.same(h:pixels(0, 0, 1, 1, 2, 1), { 25, 26, 27, 28, 37, 38, 39, 40 }, "neighbours kept")
end)

check.cases("pixels range messages", {
  { args = { -1, 0 }, msg = "x<0" },
  { args = { 4, 0 }, msg = "x>width" },
  { args = { 0, -1 }, msg = "y<0" },
  { args = { 0, 3 }, msg = "y>height" },
  { args = { 0, 0, -1, 1, 1, 1 }, msg = "z<0" },
  { args = { 0, 0, 2, 1, 1, 1 }, msg = "z>depth" },
  { args = { 2, 0, 0, 3, 1, 1 }, msg = "w>width" },
  { args = { 0, 1, 0, 1, 3, 1 }, msg = "h>height" },
  { args = { 0, 0, 1, 1, 1, 2 }, msg = "d>depth" },
  { args = { 0, 0, -1, 1 }, msg = "w<1" },
  { args = { 0, 0, -5, 1 }, msg = "w<1" },
  { args = { 0, 0, 1, -1 }, msg = "h<1" },
  { args = { 0, 0, 0, 1, 1, -1 }, msg = "d<1" },
  { args = { 0, 0, 0, -2147483648, 1, 1, "" }, msg = "w<1" },
  { args = { 1, 0, 2147483647, 1 }, msg = "w>width" },
  { args = { 0, 1, 1, 2147483647 }, msg = "h>height" },
  { args = { 0, 0, 1, 1, 1, 1e300 }, msg = "d>depth" },
  { args = { 0, 0, char(1, 2) }, msg = "data string too short" },
  { args = { 0, 0, 5 }, msg = "data string too short" },
}, function(c)
  local g = argb(4, 3, nil, 2)
  check.raises(function() g:pixels(unpack(c.args)) end, c.msg)
end)

-- A rectangle with a size of 0 holds no pixels: reading gives an empty table
-- or string, writing changes nothing.  Its corner must still lie inside.
check.cases("a zero size is an empty rectangle", {
  { args = { 0, 0, 0, 1 }, want = {} },
  { args = { 1, 2, 2, 0 }, want = {} },
  { args = { 3, 2, 1, 1, 1, 0 }, want = {} },
  { args = { 0, 0, 0, 0, 0, 0 }, want = {} },
  { args = { 0, 0, 0, 1, "" }, want = "" },
  { args = { 3, 2, 1, 1, 1, 0, "" }, want = "" },
  { args = { 0, 1, 0, 4, 0, 2, "" }, want = "" },
  { args = { 0, 0, 0, 1, { 9, 9, 9, 9 } }, want = nil },
  { args = { 0, 0, 1, 0, char(9, 9, 9, 9) }, want = nil },
  { args = { 4, 0, 0, 1 }, msg = "x>width" },
}, function(c)
  local bytes = files.noise(4, 3 * 2, 5)
  local g = argb(4, 3, bytes, 2)
  if c.msg then
    check.raises(function() g:pixels(unpack(c.args)) end, c.msg)
    return
  end
  check.same(g:pixels(unpack(c.args)), c.want)
  check.eq(g:pixels(0, 0, 0, 4, 3, 2, ""), bytes, "pixels unchanged")
end)

check.cases("a palette range of width 0 is empty", {
  { args = { 0, 0 }, want = {} },
  { args = { 255, 0, "" }, want = "" },
  { args = { 7, 0, { 1, 2, 3, 4 } }, want = nil },
  { args = { 7, 0, char(1, 2, 3, 4) }, want = nil },
}, function(c)
  local ind = grd.create("U8_INDEXED", 2, 2, 1)
  ind:palette(0, 256, files.noise(256, 1, 6))
  local pal = ind:palette(0, 256, "")
  check.same(ind:palette(unpack(c.args)), c.want)
  check.eq(ind:palette(0, 256, ""), pal, "palette unchanged")
end)

check.test("pixels by format", function()
  local rgb = grd.create("U8_RGB", 2, 1, 1)
  rgb:pixels(0, 0, 2, 1, { 7, 10, 20, 30, 7, 40, 50, 60 })
  check.eq(rgb:pixels(0, 0, 2, 1, ""), char(10, 20, 30, 40, 50, 60))
  check.same(rgb:pixels(1, 0), { 255, 40, 50, 60 })
  local lum = grd.create("U8_LUMINANCE", 2, 1, 1)
  lum:pixels(0, 0, 2, 1, { 17, 300 })
  check.same(lum:pixels(0, 0, 2, 1), { 17, 255 })
  local alpha = grd.create("U8_ALPHA", 2, 1, 1)
  check.raises(function() alpha:pixels(0, 0) end, "unsuported format")
  check.raises(function() alpha:pixels(0, 0, { 1 }) end, "unsuported format")
  alpha:pixels(0, 0, 2, 1, char(5, 6))
  check.eq(alpha:pixels(0, 0, 2, 1, ""), char(5, 6))
  local c565 = grd.create("U16_RGB_565", 2, 1, 1)
  c565:pixels(1, 0, char(0x34, 0x12))
  check.eq(c565:pixels(0, 0, 2, 1, ""), char(0, 0, 0x34, 0x12))
end)

check.test("raw bytes of a rectangle narrower than the image come line by line", function()
  local src = files.noise(5, 3, 7) .. files.noise(5, 3, 8)
  local g = argb(5, 3, src, 2)
  local want = {}
  for z = 0, 1 do
    for y = 1, 2 do
      local at = (z * 15 + y * 5 + 1) * 4
      want[#want + 1] = src:sub(at + 1, at + 12)
    end
  end
  check.eq(g:pixels(1, 1, 0, 3, 2, 2, ""), table.concat(want))
end)

check.test("no memory for the lines of a raw read raises grd info alloc fail", function()
  -- A child with an address space limit that holds the image but not a
  -- second block of its size.  A sanitizer build cannot start under such a
  -- limit, nor can an emulator (it reserves more for itself): then there
  -- is nothing to see.
  local script = [[
    local g = require("morvex.grd").create("U8_ARGB", 4096, 8192, 1)
    io.write("started ")
    io.flush()
    local ok, err = pcall(g.pixels, g, 0, 0, 4095, 8192, "")
    io.write(tostring(ok), " ", tostring(err))
  ]]
  local r = check.run({ cmd = "ulimit -v 200000; " .. check.quote(check.morvex) .. " -e "
    .. check.quote(script) })
  if not r.out:find("^started") then
    if not check.emulated then check.contains(r.err, "Sanitizer") end
    return
  end
  check.contains(r.out, "started false")
  check.contains(r.out, "grd info alloc fail")
end)

check.test("palette access and its range messages", function()
  local lum = grd.create("U8_LUMINANCE", 2, 2, 1)
  check.same(lum:palette(10, 1), { 255, 10, 10, 10 })
  local ind = grd.create("U8_INDEXED", 2, 2, 1)
  ind:palette(254, 2, { 1, 2, 3, 4, 5, 6, 7, 8 })
  check.eq(ind:palette(253, 3, ""), char(0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8))
  ind:palette(0, 1, char(9, 9, 9, 9))
  check.same(ind:palette(0, 1), { 9, 9, 9, 9 })
  check.raises(function() argb(2, 2):palette(0, 1) end, "x>width")
  check.raises(function() ind:palette(-1, 1) end, "x<0")
  check.raises(function() ind:palette(256, 1) end, "x>width")
  check.raises(function() ind:palette(250, 7) end, "w>width")
  check.raises(function() ind:palette(0, -1) end, "w<1")
  check.raises(function() ind:palette(256, 0) end, "x>width")
  check.raises(function() argb(2, 2):palette(0, 0) end, "x>width")
  check.raises(function() ind:palette(1, 2147483647) end, "w>width")
end)

-- Whole-image operations ---------------------------------------------------------

check.test("convert", function()
  local g = argb(2, 1, char(128, 255, 64, 1, 255, 1, 2, 3))
  check.eq(g:convert(grd.U8_ARGB_PREMULT), g)
  check.eq(g:pixels(0, 0, 2, 1, ""), char(128, 128, 32, 0, 255, 1, 2, 3))
  -- A premultiplied image converts to nothing but itself.
  local data = g.data
  check.eq(g:convert("U8_ARGB"), nil)
  check.same({ core.convert(g[0], 1) }, { nil, "failed to convert" })
  check.same({ g.format, g.data }, { grd.U8_ARGB_PREMULT, data })
  check.eq(g:convert("NO_SUCH"), nil)
end)

check.test("quant clamps the colour count to 2..256", function()
  local src = files.noise(32, 32, 3, function(p) p[4] = 255; return p end)
  local g = argb(32, 32, src)
  check.eq(g:quant(1), g)
  check.eq(g.format, grd.U8_INDEXED)
  check.eq(g:palette(2, 254, ""), string.rep("\0", 254 * 4), "entries past 2")
  for i = 0, 32 * 32 - 1 do check.ok(g:pixels(i % 32, math.floor(i / 32))[1] < 2) end
  g = argb(32, 32, src)
  g:quant(1000)
  check.ok(g:palette(255, 1, "") ~= "\0\0\0\0", "entry 255 is used")
end)

check.test("scale averages boxes", function()
  local g = argb(2, 2, char(0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200, 20, 20, 20, 20))
  check.eq(g:scale(1, 1, 1), g)
  check.same(g:pixels(0, 0), { 80, 80, 80, 80 })
  local ind = grd.create("U8_INDEXED", 4, 4, 1)
  check.eq(ind:scale(2, 2, 1), ind)
  check.eq(ind.width, 4, "refused silently")
end)

check.test("flipy", function()
  local g = argb(1, 3, char(1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3))
  check.eq(g:flipy(), g)
  check.eq(g:pixels(0, 0, 1, 3, ""), char(3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1))
end)

-- A premultiplied source whose column i is opaque with red i.
local function columns(w, h)
  local g = grd.create("U8_ARGB_PREMULT", w, h, 1)
  local t = {}
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      for c, v in ipairs({ 255, x + 1, y + 1, 0 }) do t[#t + 1] = v end
    end
  end
  g:pixels(0, 0, w, h, t)
  return g
end

-- The red byte of each pixel in line y of g.
local function reds(g, y)
  local t = g:pixels(0, y, g.width, 1)
  local out = {}
  for i = 2, #t, 4 do out[#out + 1] = t[i] end
  return out
end

check.test("blit clips to both images", function()
  local gb = columns(10, 1)
  local ga = argb(10, 2)
  check.ok(ga:blit(gb, -3, 0))
  check.same(reds(ga, 0), { 4, 5, 6, 7, 8, 9, 10, 0, 0, 0 }, "columns 3 to 9 at x = 0")
  ga = argb(10, 2)
  check.ok(ga:blit(gb, 6, 1))
  check.same(reds(ga, 1), { 0, 0, 0, 0, 0, 0, 1, 2, 3, 4 })
  -- A clip rectangle reaching out of the source is cut to it.
  ga = argb(10, 2)
  check.ok(ga:blit(gb, 0, 0, -2, 0, 5, 1))
  check.same(reds(ga, 0), { 1, 2, 3, 0, 0, 0, 0, 0, 0, 0 })
  ga = argb(10, 2)
  check.ok(ga:blit(gb, 1, 0, 8, -1, 5, 3))
  check.same(reds(ga, 0), { 0, 9, 10, 0, 0, 0, 0, 0, 0, 0 })
  -- Entirely outside: nothing to draw, and true.
  check.eq(ga:blit(gb, 10, 0), true)
  check.eq(ga:blit(gb, 0, -1), true)
  check.eq(ga:blit(gb, -10, 0), true)
end)

check.cases("blit names a missing or wrong argument", {
  { name = "no place", args = {}, want = "bad argument #3 to 'blit' (number expected, got nil)" },
  { name = "no y", args = { 1 }, want = "bad argument #4 to 'blit' (number expected, got nil)" },
  { name = "a place of words", args = { "left", 0 }, want = "bad argument #3 to 'blit' (number expected, got string)" },
  { name = "a clip without its size", args = { 0, 0, 0, 0 },
    want = "bad argument #7 to 'blit' (number expected, got nil)" },
  { name = "a clip of a table", args = { 0, 0, {}, 0, 1, 1 },
    want = "bad argument #5 to 'blit' (number expected, got table)" },
  { name = "no source", src = false, args = { 0, 0 }, want = "bad argument #2 to 'blit' (image expected, got nil)" },
  { name = "a box for a source", src = "box", args = { 0, 0 }, want = "bad argument #2 to 'blit' (image expected, got userdata)" },
}, function(c)
  local ga = argb(4, 4)
  local gb = grd.create("U8_ARGB_PREMULT", 2, 2, 1)
  if c.src == false then gb = nil elseif c.src == "box" then gb = gb[0] end
  local err = check.raises(function() ga:blit(gb, unpack(c.args, 1, 6)) end, c.want)
  check.contains(err, "face_test.lua", "the error points at the caller")
end)

check.test("blit takes numbers written as text", function()
  local gb = columns(10, 1)
  local ga = argb(10, 2)
  check.ok(ga:blit(gb, "-3", "0"))
  check.same(reds(ga, 0), { 4, 5, 6, 7, 8, 9, 10, 0, 0, 0 })
  ga = argb(10, 2)
  check.ok(ga:blit(gb, "0", 0, "-2", 0, "5", "1"))
  check.same(reds(ga, 0), { 1, 2, 3, 0, 0, 0, 0, 0, 0, 0 })
  check.raises(function() grd.blit(nil, gb, 0, 0) end, "bad argument #1 to 'blit' (image expected, got nil)")
end)

check.test("blit failures", function()
  local ga, gb = argb(4, 4), argb(2, 2)
  check.eq(ga:blit(gb, 0, 0), false)
  check.eq(ga:info().err, "bad blit format")
  check.same({ core.blit(ga[0], columns(2, 2)[0], 3, 0) }, { false, "blit x out of bounds" })
  check.same({ core.blit(ga[0], columns(2, 2)[0], 0, 0, 1, 1, 2, 2) },
    { false, "clip y out of bounds" })
  check.eq(core.blit(ga[0], columns(2, 2)[0], 1, 1, 0, 0, 2, 2), ga[0])
end)

check.test("shrink", function()
  local g = argb(8, 8)
  g:pixels(2, 5, { 1, 0, 0, 0 })
  local area = { x = 0, y = 0, z = 0, w = 8, h = 8, d = 1 }
  check.eq(g:shrink(area), g)
  check.same(area, { x = 2, y = 5, z = 0, w = 1, h = 1, d = 1 })
  area = { x = 0, y = 0, w = 2, h = 2, d = 1 }
  check.eq(g:shrink(area), g)
  check.same(area, { x = 0, y = 0, z = 0, w = 0, h = 0, d = 0 })
  check.eq(g:shrink({ x = 0, y = 0, z = 0, w = 8, h = 8, d = 2 }), false)
  check.eq(g.err, "bad shrink depth")
  check.raises(function() g:shrink() end, "table expected")
end)

check.test("duplicate and duplicate_convert copy, leaving the source alone", function()
  local src = files.noise(3, 3, 4)
  local g = argb(3, 3, src)
  local rgba = g:duplicate_convert("U8_RGBA")
  check.same({ rgba.format, rgba.width, rgba.height }, { grd.U8_RGBA, 3, 3 })
  check.same({ g.format, g:pixels(0, 0, 3, 3, "") }, { grd.U8_ARGB, src })
  check.eq(rgba:pixels(0, 0, ""), src:sub(2, 4) .. src:sub(1, 1))
  for _, fmt in ipairs({ "U8_ARGB", grd.HINT_ALPHA }) do
    local copy = g:duplicate_convert(fmt)
    check.ok(copy ~= g and copy[0] ~= g[0] and copy.data ~= g.data, "a new image")
    check.same({ copy.format, copy:pixels(0, 0, 3, 3, "") }, { grd.U8_ARGB, src })
  end
  local failed = grd.create("U8_RGBA", 2, 2, 1):duplicate_convert("U8_ARGB")
  check.same({ failed.format, failed.width }, { 0, 0 }, "an empty image when it fails")
  local dup = g:duplicate()
  g:pixels(0, 0, { 1, 1, 1, 1 })
  check.eq(dup:pixels(0, 0, 3, 3, ""), src)
  local ind = grd.create("U8_INDEXED", 2, 2, 1)
  ind:palette(7, 1, { 1, 2, 3, 4 })
  check.same(ind:duplicate():palette(7, 1), { 1, 2, 3, 4 })
end)

-- Emptied boxes -------------------------------------------------------------------

check.test("destroy empties the box; load and reset fill it again", function()
  local g = argb(2, 2)
  check.eq(g:destroy(), nil)
  check.same({ g.data, g.format, g.width, g.height, g.depth }, { nil, 0, 0, 0, 0 },
    "destroy clears the address and sizes of the released pixels")
  g:destroy()
  check.raises(function() g:info() end, "bad grd userdata")
  check.raises(function() g:pixels(0, 0) end, "bad grd userdata")
  check.raises(function() core.convert(g[0], 1) end, "bad grd userdata")
  check.eq(g:load_data(png_bytes), g)
  check.same({ g.width, g.height }, { 3, 2 })
  core.destroy(g[0])
  check.eq(g:reset(), g)
  check.same({ g.width, g.format }, { 0, 0 })
  check.eq(core.reset(g[0], grd.U8_ALPHA, 5, 1, 1), g[0])
  check.eq(g:info().format, grd.U8_ALPHA)
end)

check.test("save checks its arguments first", function()
  check.raises(function() grd.create():save(dir .. "/x.png") end, "image has 0 width")
  check.raises(function() grd.create("U8_ARGB", 3, 0, 1):save(dir .. "/x.png") end,
    "image has 0 width")
  check.raises(function() argb(2, 2):save() end, "no file name specified")
  check.raises(function() argb(2, 2):save({}) end, "no file name specified")
  local g = argb(2, 2)
  check.eq(g:save(dir .. "/ok.png", { anything = true }), g)
  check.eq(core.save(g[0], dir .. "/ok.png"), g[0])
end)

check.done()
