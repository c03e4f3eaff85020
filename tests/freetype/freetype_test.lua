-- Font faces over FreeType with Debian's fonts: DejaVu Sans for TrueType
-- (its tables read here to know what FreeType must report) and X11's fixed
-- PCF fonts for 1-bit bitmaps.  Fields before and after loading, sizes,
-- glyph metrics, glyphs copied into images and into tables, the space, a
-- code the font lacks, loading again, and destroying twice.
local check = require "check"
local freetype = require "morvex.freetype"
local core = require "morvex.freetype.core"
local grd = require "morvex.grd"

local byte, floor = string.byte, math.floor

local TTF = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local PCF = "/usr/share/fonts/X11/misc/6x13.pcf.gz"
local PCF_WIDE = "/usr/share/fonts/X11/misc/10x20.pcf.gz"
local INVALID_PIXEL_SIZE = 0x17  -- FreeType's error code
local NO_FACE_LOAD = 0x23  -- FreeType's invalid face handle

-- The TrueType tables this test needs, read straight from the file. -----------

local function u16(s, at) local a, b = byte(s, at + 1, at + 2) return a * 256 + b end
local function s16(s, at) local v = u16(s, at) return v >= 32768 and v - 65536 or v end
local function u32(s, at) return u16(s, at) * 65536 + u16(s, at + 2) end

local function truetype(bytes)
  local tables = {}
  for i = 0, u16(bytes, 4) - 1 do
    local rec = 12 + 16 * i
    tables[bytes:sub(rec + 1, rec + 4)] = u32(bytes, rec + 8)
  end
  local head, hhea, hmtx = tables["head"], tables["hhea"], tables["hmtx"]
  local loca, glyf = tables["loca"], tables["glyf"]
  local font = {
    upem = u16(bytes, head + 18),
    bbox = { s16(bytes, head + 36), s16(bytes, head + 38), s16(bytes, head + 40), s16(bytes, head + 42) },
    num_glyphs = u16(bytes, tables["maxp"] + 4),
  }
  local long_loca = s16(bytes, head + 50) == 1
  local metrics = u16(bytes, hhea + 34)
  function font.advance(gid)
    return u16(bytes, hmtx + 4 * math.min(gid, metrics - 1))
  end
  function font.box(gid)  -- xmin, ymin, xmax, ymax of the outline
    local at = long_loca and u32(bytes, loca + 4 * gid) or 2 * u16(bytes, loca + 2 * gid)
    at = glyf + at
    return s16(bytes, at + 2), s16(bytes, at + 4), s16(bytes, at + 6), s16(bytes, at + 8)
  end
  -- the Windows Unicode map (format 4)
  local cmap = tables["cmap"]
  local sub
  for i = 0, u16(bytes, cmap + 2) - 1 do
    local rec = cmap + 4 + 8 * i
    if u16(bytes, rec) == 3 and u16(bytes, rec + 2) == 1 then sub = cmap + u32(bytes, rec + 4) end
  end
  local segs = u16(bytes, sub + 6) / 2
  function font.glyph_of(code)
    for i = 0, segs - 1 do
      local ends = sub + 14 + 2 * i
      if code <= u16(bytes, ends) then
        local start = u16(bytes, ends + 2 * segs + 2)
        if code < start then return 0 end
        local delta = u16(bytes, ends + 4 * segs + 2)
        local range_at = ends + 6 * segs + 2
        local range = u16(bytes, range_at)
        if range == 0 then return (code + delta) % 65536 end
        local g = u16(bytes, range_at + range + 2 * (code - start))
        return g == 0 and 0 or (g + delta) % 65536
      end
    end
    return 0
  end
  return font
end

local ttf_bytes = assert(check.read(TTF), "fonts-dejavu-core is needed")
local dejavu = truetype(ttf_bytes)

local function trunc(v) return v >= 0 and floor(v) or -floor(-v) end

local function face(path)
  local ft = freetype.create()
  ft:load_file(path)
  return ft
end

-- Pixels of an image as numbers, for comparing with tab.
local function alpha_of(g)
  local raw = g:pixels(0, 0, 0, g.width, g.height, 1, "")
  return { byte(raw, 1, -1) }
end

local function glyph_table(ft)
  local same, t, err = ft:tab()
  check.eq(same, ft, "tab returns the object first")
  return t, err
end

-- Fields ----------------------------------------------------------------------

check.test("info before loading writes error -1 and nothing else", function()
  local ft = freetype.create()
  check.eq(ft.error, nil, "create does not refresh")
  check.eq(ft:info(), ft)
  check.eq(ft.error, -1)
  local keys = {}
  for k in pairs(ft) do keys[#keys + 1] = tostring(k) end
  table.sort(keys)
  check.same(keys, { "0", "error" })
  local t = { family_name = "kept" }
  check.eq(core.info(ft[0], t), t)
  check.same(t, { family_name = "kept", error = -1 })
end)

check.test("a TrueType face reports what its tables hold", function()
  local ft = face(TTF)
  check.eq(ft.error, nil)
  check.eq(ft.num_glyphs, dejavu.num_glyphs)
  check.eq(ft.family_name, "DejaVu Sans")
  check.eq(ft.style_name, "Book")
  local b = dejavu.bbox
  check.same(ft.font_box, { xmin = trunc(b[1] / 64), ymin = trunc(b[2] / 64),
                            xmax = trunc(b[3] / 64), ymax = trunc(b[4] / 64) })
  for _, k in ipairs({ "bitmap_left", "bitmap_top", "bitmap_width", "bitmap_height", "advance",
                       "advance_vert" }) do
    check.eq(type(ft[k]), "number", k)
  end
end)

check.test("a face from bytes is the face from the file", function()
  local a, b = face(TTF), freetype.create()
  b:load_data(ttf_bytes)
  for _, ft in ipairs({ a, b }) do ft:size(20, 20):render(103) end
  check.eq(b.error, nil)
  for _, k in ipairs({ "num_glyphs", "family_name", "bitmap_left", "bitmap_top", "bitmap_width",
                       "bitmap_height", "advance" }) do
    check.eq(b[k], a[k], k)
  end
  check.same(select(2, b:tab()), select(2, a:tab()))
end)

check.cases("fonts that cannot be opened leave no face", {
  { name = "missing file", load = function(ft) ft:load_file("/nonexistent/font.ttf") end },
  { name = "not a font", load = function(ft) ft:load_data(string.rep("not a font ", 40)) end },
  { name = "no bytes", load = function(ft) ft:load_data("") end },
  { name = "cut short", load = function(ft) ft:load_data(ttf_bytes:sub(1, 200)) end },
}, function(c)
  local ft = face(TTF)
  c.load(ft)
  check.eq(ft.error, -1, "without a face info reports -1")
  ft:size(32, 32):render(65)
  check.eq(ft.error, -1)
  -- One nil result each, not none.
  local function results(...) return { n = select("#", ...), ... } end
  check.same(results(core.tab(ft[0])), { n = 1 })
  check.same(results(core.grd(ft[0], grd.create()[0])), { n = 1 })
  ft:load_file(TTF)
  check.eq(ft.error, nil, "the object loads again")
end)

-- Sizes -------------------------------------------------------------------------

check.cases("pixel sizes", {
  { font = TTF, size = { 32, 32 } },
  { font = TTF, size = { 12, 0 }, height = 12 },
  { font = TTF, size = { 8.9, 8.9 }, height = 8 },
  { font = TTF, size = { -1, 16 }, error = INVALID_PIXEL_SIZE },
  { font = TTF, size = { 16, -2147483648 }, error = INVALID_PIXEL_SIZE },
  { font = PCF, size = { 6, 13 } },
  { font = PCF, size = { 32, 32 }, error = INVALID_PIXEL_SIZE },
}, function(c)
  local ft = face(c.font)
  check.eq(ft:size(c.size[1], c.size[2]), ft)
  check.eq(ft.error, c.error)
  if c.height then
    -- at n pixels an em is n pixels: the advance says so
    ft:render(65)
    check.near(ft.advance, dejavu.advance(dejavu.glyph_of(65)) * c.height / dejavu.upem, 1 / 65536)
  end
end)

check.test("size and glyph refuse what is not a number", function()
  local ft = face(TTF)
  check.raises(function() ft:size("big", 3) end, "number expected")
  check.raises(function() ft:size(3) end, "number expected")
  check.raises(function() ft:render({}) end, "number expected")
  check.raises(function() ft:glyph() end, "number expected")
end)

-- Glyphs ------------------------------------------------------------------------

check.cases("glyph metrics follow the font's outlines", {
  { code = 65 }, { code = 103 }, { code = 0x416 }, { code = 49 },
}, function(c)
  local ft = face(TTF)
  ft:size(32, 32):render(c.code)
  check.eq(ft.error, nil)
  local gid = dejavu.glyph_of(c.code)
  check.ok(gid > 0, "the font has the code")
  local scale = 32 / dejavu.upem
  check.near(ft.advance, dejavu.advance(gid) * scale, 1 / 65536, "unhinted advance")
  local x0, y0, x1, y1 = dejavu.box(gid)
  -- hinting moves edges by at most a pixel or so
  check.near(ft.bitmap_left, x0 * scale, 2, "left")
  check.near(ft.bitmap_top, y1 * scale, 2, "top")
  check.near(ft.bitmap_width, (x1 - x0) * scale, 3, "width")
  check.near(ft.bitmap_height, (y1 - y0) * scale, 3, "height")
end)

check.test("advance is fractional: the unhinted advance", function()
  local ft = face(TTF)
  ft:size(32, 32):render(65)
  check.eq(ft.advance, 1401 * 32 / 2048)
  check.ok(ft.advance ~= floor(ft.advance))
end)

check.test("a rendered letter copied into an image of its size", function()
  local ft = face(TTF)
  local g = grd.create("U8_ARGB", 40, 3, 1)
  check.eq(ft:size(32, 32):render(65):grd(g), ft)
  check.same({ g.format, g.width, g.height, g.depth }, { grd.U8_ALPHA, ft.bitmap_width, ft.bitmap_height, 1 })
  check.same({ g.width, g.height }, { 22, 23 })
  local pixels = alpha_of(g)
  check.same(pixels, (glyph_table(ft)))
  local full, blank = 0, 0
  for _, v in ipairs(pixels) do
    if v == 255 then full = full + 1 elseif v == 0 then blank = blank + 1 end
  end
  check.ok(full > 20 and blank > 100, "solid strokes on a clear ground")
  -- the apex of an A is in the middle of its top row, its feet at the bottom corners
  local w = g.width
  check.eq(pixels[1], 0, "top left")
  check.ok(pixels[floor(w / 2) + 1] > 0, "apex")
  check.ok(pixels[(g.height - 1) * w + 1] > 0, "left foot")
  check.ok(pixels[g.height * w] > 0, "right foot")
end)

check.test("grd without a rendered glyph or face leaves the image as it was", function()
  local ft = face(TTF)
  local g = grd.create("U8_ARGB", 4, 4, 1)
  ft:size(32, 32):glyph(65)
  check.eq(ft.error, nil)
  local r, err = core.grd(ft[0], g[0])
  check.same({ r, err }, { nil, "glyph not rendered" })
  check.same({ select(2, ft:tab()) }, { nil, "glyph not rendered" })
  g:info()
  check.same({ g.format, g.width }, { grd.U8_ARGB, 4 })
  ft:render(65)
  check.eq(core.grd(ft[0], g[0]), g[0], "returns the image box")
  check.eq(core.grd(freetype.create()[0], g[0]), nil, "no face")
end)

check.test("grd checks its image argument", function()
  local ft = face(TTF)
  ft:size(16, 16):render(65)
  check.raises(function() core.grd(ft[0], {}) end, "grd*ptr")
  check.raises(function() core.grd(ft[0], ft[0]) end, "grd*ptr")
  local g = grd.create()
  g:destroy()
  check.raises(function() core.grd(ft[0], g[0]) end, "bad grd userdata")
  -- The face's method passes a value that is no object on to that check.
  check.raises(function() ft:grd() end, "grd*ptr expected, got nil")
  check.raises(function() ft:grd(7) end, "grd*ptr expected, got number")
end)

check.test("the space has no pixels and only advances", function()
  local ft = face(TTF)
  local g = grd.create("U8_ARGB", 8, 8, 1)
  ft:size(32, 32):render(32):grd(g)
  check.eq(ft.error, nil)
  check.same({ ft.bitmap_width, ft.bitmap_height }, { 0, 0 })
  check.same({ g.format, g.width, g.height }, { grd.U8_ALPHA, 0, 0 })
  check.same(glyph_table(ft), {})
  check.near(ft.advance, dejavu.advance(dejavu.glyph_of(32)) * 32 / dejavu.upem, 1 / 65536)
end)

check.test("a code the font lacks renders its missing-glyph shape", function()
  check.eq(dejavu.glyph_of(0x10FFFD), 0)
  local ft = face(TTF)
  ft:size(32, 32):render(0x10FFFD)
  check.eq(ft.error, nil)
  check.near(ft.advance, dejavu.advance(0) * 32 / dejavu.upem, 1 / 65536)
  check.ok(ft.bitmap_width > 0 and ft.bitmap_height > 0, "glyph 0 has pixels")
  local missing = glyph_table(ft)
  ft:render(-5)
  check.same(glyph_table(ft), missing, "a negative code is missing too")
end)

-- 1-bit bitmaps -----------------------------------------------------------------

local A_6x13 = {
  "......", "......", "..#...", ".#.#..", "#...#.", "#...#.", "#...#.",
  "#####.", "#...#.", "#...#.", "#...#.", "......", "......",
}

check.test("a 1-bit PCF glyph comes out as whole coverage bytes", function()
  local ft = face(PCF)
  check.eq(ft.error, nil)
  check.eq(ft.family_name, "Fixed")
  local g = grd.create()
  ft:size(6, 13):render(65):grd(g)
  check.eq(ft.error, nil)
  check.same({ g.format, g.width, g.height }, { grd.U8_ALPHA, 6, 13 })
  local want = {}
  for _, row in ipairs(A_6x13) do
    for x = 1, #row do want[#want + 1] = row:sub(x, x) == "#" and 255 or 0 end
  end
  check.same(alpha_of(g), want)
  check.same(glyph_table(ft), want)
end)

check.test("1-bit rows wider than their pitch are read whole", function()
  -- 10 pixels a row in a 4-byte pitch: copying 10 bytes a row would run
  -- past the bitmap on its last row
  local ft = face(PCF_WIDE)
  local g = grd.create()
  for _, code in ipairs({ 65, 77, 87, 32 }) do
    ft:size(10, 20):render(code):grd(g)
    check.same({ g.width, g.height }, { 10, 20 })
    local pixels = alpha_of(g)
    local set = 0
    for _, v in ipairs(pixels) do
      check.ok(v == 0 or v == 255, "coverage is whole")
      if v == 255 then set = set + 1 end
    end
    check.eq(set > 0, code ~= 32, "ink of " .. code)
    check.same(glyph_table(ft), pixels)
  end
end)

-- Life of a face ------------------------------------------------------------------

check.test("loading twice into one object", function()
  local ft = face(PCF)
  ft:load_file(TTF)
  check.eq(ft.family_name, "DejaVu Sans")
  ft:load_data(ttf_bytes)
  ft:load_file(PCF)
  check.eq(ft.family_name, "Fixed")
  ft:size(6, 13):render(65)
  check.eq(ft.bitmap_width, 6)
end)

check.test("a face from bytes keeps them for its life", function()
  local ft = freetype.create()
  -- a string of its own that nothing else references (strings are
  -- interned: the file's bytes alone would be ttf_bytes itself)
  ft:load_data(check.read(TTF) .. "\0trailing bytes of this test")
  for _ = 1, 3 do collectgarbage() end
  ft:size(24, 24)
  for code = 33, 126 do
    ft:render(code)
    check.eq(ft.error, nil, "glyph " .. code)
  end
  check.eq(ft.family_name, "DejaVu Sans")
end)

check.test("load_data takes strings and full userdata only", function()
  local ft = freetype.create()
  check.raises(function() ft:load_data(12) end, "string or userdata")
  check.raises(function() ft:load_data(grd.create().data) end,
    "string or userdata expected, got light userdata")
  check.raises(function() ft:load_data() end, "string or userdata")
  check.raises(function() ft:load_file(TTF .. "\0.x") end, "zero byte")
  check.raises(function() ft:load_file() end, "string expected")
end)

check.test("destroy twice raises nothing; the box is then refused", function()
  local ft = face(TTF)
  ft:destroy()
  ft:destroy()
  for _, call in ipairs({
    function() ft:info() end, function() ft:size(8, 8) end, function() ft:render(65) end,
    function() ft:load_file(TTF) end, function() ft:tab() end,
  }) do
    check.raises(call, "bad freetype userdata")
  end
  check.raises(function() core.info({}, {}) end, "freetype*ptr")
  check.raises(function() core.destroy(grd.create()[0]) end, "freetype*ptr")
end)

check.test("render without a face prints the load error", function()
  local r = check.morvex_run({ "-e", [[
    local ft = require("morvex.freetype").create()
    ft:render(65)
    io.write("code ", ft.error, "\n")
    ft:load_file("]] .. TTF .. [[")
    ft:size(16, 16):render(65)
  ]] })
  check.eq(r.status, 0, r.err)
  check.eq(r.out, "ERROR " .. NO_FACE_LOAD .. "\ncode -1\n")
end)

check.done()
