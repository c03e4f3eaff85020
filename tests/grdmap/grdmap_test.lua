-- Tile maps over images made here: cutting, tile access and its range
-- errors, merging of equal tiles, trimming, key mapping between two maps,
-- and a map's hold on its image (kept alive, refused once changed).
local check = require "check"
local grd = require "morvex.grd"
local grdmap = require "morvex.grdmap"
local core = require "morvex.grdmap.core"

local char, rep = string.char, string.rep

-- A w x h image of `fmt` (U8_ARGB by default) with the pixels of `dots`
-- ({x, y, bytes}) set and every other byte 0.
local function image(w, h, dots, fmt)
  local g = grd.create(fmt or "U8_ARGB", w, h, 1)
  for _, d in ipairs(dots or {}) do g:pixels(d[1], d[2], d[3]) end
  return g
end

local RED = char(255, 255, 0, 0)

-- An image of w x h cells of n x n pixels; cell i (row-major) gets the
-- pattern named by kinds[i]: a letter draws pixels of its own, "." none.
local shapes = {
  A = { { 1, 1 }, { 2, 2 } },
  B = { { 0, 3 } },
  C = { { 3, 0 }, { 3, 3 } },
}
local function cells(kinds, across, n, fmt)
  n = n or 4
  local down = math.ceil(#kinds / across)
  local dots = {}
  for i = 1, #kinds do
    local k = kinds:sub(i, i)
    local cx, cy = ((i - 1) % across) * n, math.floor((i - 1) / across) * n
    for _, p in ipairs(shapes[k] or {}) do
      dots[#dots + 1] = { cx + p[1], cy + p[2], RED }
    end
  end
  return image(across * n, down * n, dots, fmt)
end

local function map_of(g, pw, ph)
  local m = grdmap.create()
  m:setup(g)
  m:cutup(pw, ph or pw)
  return m
end

local function masters(m)
  local list = {}
  for i = 0, m.tw * m.th - 1 do list[#list + 1] = m:tile(i).master or false end
  return list
end

-- Cutting ---------------------------------------------------------------------

check.test("a new map has no tiles and no image", function()
  local m = grdmap.create()
  check.same({ m.tw, m.th, m.pw, m.ph, m.err }, { 0, 0, 0, 0, nil })
  check.raises(function() m:cutup(8, 8) end, "missing grd in grdmap")
  check.raises(function() m:tile(0) end, "tile out of range")
  check.eq(m:merge(), m[0], "merge of a map without tiles does nothing")
  check.eq(m:shrink(), m[0])
end)

check.cases("the grid covers the image, the last column and row partial", {
  { w = 100, h = 50, pw = 32, ph = 32, tw = 4, th = 2,
    tiles = { [3] = { 96, 0, 4, 32 }, [7] = { 96, 32, 4, 18 }, [4] = { 0, 32, 32, 18 } } },
  { w = 64, h = 64, pw = 16, ph = 16, tw = 4, th = 4, tiles = { [15] = { 48, 48, 16, 16 } } },
  { w = 5, h = 3, pw = 10, ph = 2, tw = 1, th = 2, tiles = { [0] = { 0, 0, 5, 2 }, [1] = { 0, 2, 5, 1 } } },
  { w = 7, h = 1, pw = 1, ph = 1, tw = 7, th = 1, tiles = { [6] = { 6, 0, 1, 1 } } },
  { w = 9, h = 9, pw = 2147483647, ph = 4, tw = 1, th = 3, tiles = { [2] = { 0, 8, 9, 1 } } },
}, function(c)
  local m = map_of(image(c.w, c.h), c.pw, c.ph)
  check.same({ m.tw, m.th, m.pw, m.ph, m.err }, { c.tw, c.th, c.pw, c.ph, nil })
  for id, want in pairs(c.tiles) do
    local t = m:tile(id)
    check.same(t, { id = id, x = want[1], y = want[2], w = want[3], h = want[4], hx = 0, hy = 0 },
      "tile " .. id)
  end
  -- every pixel lies in exactly one tile
  local covered = 0
  for id = 0, m.tw * m.th - 1 do
    local t = m:tile(id)
    check.eq(t.x, (id % m.tw) * c.pw)
    covered = covered + t.w * t.h
  end
  check.eq(covered, c.w * c.h, "pixels covered")
end)

check.test("an image without pixels cuts into no tiles", function()
  local m = map_of(grd.create(), 8)
  check.same({ m.tw, m.th }, { 0, 0 })
  check.raises(function() m:tile(0) end, "tile out of range")
end)

check.test("cutting again replaces the tiles", function()
  local m = map_of(cells("AA", 2), 4)
  m:merge()
  check.eq(m:tile(1).master, 0)
  m:cutup(2, 4)
  check.same({ m.tw, m.th, m.pw }, { 4, 1, 2 })
  check.eq(m:tile(1).master, nil, "new tiles have no master")
end)

check.cases("tile sizes below 1 are refused and leave the map as it was", {
  { 0, 8 }, { 8, 0 }, { -1, 8 }, { 8, -32 }, { 0.5, 8 }, { 0 / 0, 8 },
}, function(c)
  local m = map_of(image(16, 16), 8)
  check.raises(function() m:cutup(c[1], c[2]) end, "bad tile size")
  check.same({ m.tw, m.th, m.pw, m.ph }, { 2, 2, 8, 8 })
  check.eq(m:tile(3).x, 8)
end)

-- Tile access -------------------------------------------------------------------

check.test("a tile by index and by column and row", function()
  local m = map_of(image(100, 50), 32)
  check.same(m:tile(3), m:tile(3, 0))
  check.same(m:tile(5), m:tile(1, 1))
  check.same(m:tile(3.9), m:tile(3), "indices are truncated")
  for _, bad in ipairs({ { 8 }, { -1 }, { 0, 2 }, { -1, 0 }, { 4e10 } }) do
    check.raises(function() m:tile(bad[1], bad[2]) end, "tile out of range")
  end
  check.raises(function() m:tile("x") end, "number expected")
  check.raises(function() m:tile() end, "number expected")
end)

check.cases("setup and keymap name a missing or wrong object", {
  { name = "setup without an image", call = function(m) m:setup() end, want = "grd*ptr expected, got nil" },
  { name = "setup with a number", call = function(m) m:setup(5) end, want = "grd*ptr expected, got number" },
  { name = "setup with a table", call = function(m) m:setup({}) end, want = "grd*ptr expected" },
  { name = "keymap without a map", call = function(m) m:keymap() end, want = "grdmap*ptr expected, got nil" },
  { name = "keymap with a string", call = function(m) m:keymap("m") end, want = "grdmap*ptr expected, got string" },
}, function(c)
  local m = map_of(image(16, 8), 8)
  check.raises(function() c.call(m) end, c.want)
end)

-- Merging ---------------------------------------------------------------------

check.cases("merge links each tile to the earliest masterless tile like it", {
  { name = "two squares", kinds = "AA", across = 2, want = { false, 0 } },
  { name = "three squares", kinds = "AAA", across = 3, want = { false, 0, 0 } },
  { name = "alternating", kinds = "ABAB", across = 2, want = { false, false, 0, 1 } },
  { name = "blanks too", kinds = "A.B.", across = 4, want = { false, false, false, 1 } },
  { name = "all different", kinds = "ABC", across = 3, want = { false, false, false } },
}, function(c)
  local m = map_of(cells(c.kinds, c.across), 4)
  m:merge()
  check.same(masters(m), c.want)
end)

check.test("tiles differ by any byte and by size", function()
  -- one alpha byte apart, then the same colour bytes with alpha 0
  local g = image(12, 4, { { 1, 1, RED }, { 5, 1, char(254, 255, 0, 0) }, { 9, 1, char(0, 255, 0, 0) } })
  local m = map_of(g, 4)
  m:merge()
  check.same(masters(m), { false, false, false })
  -- a narrower edge tile never equals a full one, even when both are blank
  m = map_of(image(10, 4), 4)
  m:merge()
  check.same(masters(m), { false, 0, false })
end)

check.cases("equality reads every byte of a pixel", {
  { fmt = "U8_RGB", a = char(1, 2, 3), b = char(1, 2, 4) },
  { fmt = "U8_ALPHA", a = char(9), b = char(8) },
  { fmt = "U16_RGB_565", a = char(0, 1), b = char(0, 2) },
}, function(c)
  -- tiles: a, a, b
  local g = image(6, 2, { { 0, 0, c.a }, { 2, 0, c.a }, { 4, 0, c.b } }, c.fmt)
  local m = map_of(g, 2)
  m:merge()
  check.same(masters(m), { false, 0, false })
end)

-- Trimming --------------------------------------------------------------------

check.cases("shrink trims a masterless tile to its non-empty pixels", {
  { name = "one pixel", dots = { { 3, 5 } }, want = { 3, 5, 1, 1, 3, 5 } },
  { name = "two corners", dots = { { 1, 2 }, { 14, 9 } }, want = { 1, 2, 14, 8, 1, 2 } },
  { name = "full width", dots = { { 0, 7 }, { 15, 7 } }, want = { 0, 7, 16, 1, 0, 7 } },
  { name = "bottom right", dots = { { 15, 15 } }, want = { 15, 15, 1, 1, 15, 15 } },
  { name = "empty", dots = {}, want = { 0, 0, 0, 0, 0, 0 } },
}, function(c)
  -- the tile under test is the second of two across, so x starts at 16
  local dots = {}
  for i, d in ipairs(c.dots) do dots[i] = { 16 + d[1], d[2], RED } end
  local m = map_of(image(32, 16, dots), 16)
  m:shrink()
  local w = c.want
  check.same(m:tile(1), { id = 1, x = 16 + w[1], y = w[2], w = w[3], h = w[4], hx = w[5], hy = w[6] })
  local again = m:tile(1)
  m:shrink()
  check.same(m:tile(1), again, "a trimmed tile stays as it is")
end)

check.test("an alpha of 0 with colour is not empty; tiles with masters keep their area", function()
  local m = map_of(image(8, 4, { { 2, 1, char(0, 0, 7, 0) }, { 6, 1, char(0, 0, 7, 0) } }), 4)
  m:merge()
  m:shrink()
  check.same(m:tile(0), { id = 0, x = 2, y = 1, w = 1, h = 1, hx = 2, hy = 1 })
  check.same(m:tile(1), { id = 1, x = 4, y = 0, w = 4, h = 4, hx = 0, hy = 0, master = 0 })
end)

check.test("merge after shrink compares the trimmed areas", function()
  -- A at two places in its cell: the same after trimming, not before
  local g = image(8, 4, { { 0, 0, RED }, { 1, 1, RED }, { 6, 2, RED }, { 7, 3, RED } })
  local m = map_of(g, 4)
  m:merge()
  check.same(masters(m), { false, false })
  m:shrink()
  m:merge()
  check.same(masters(m), { false, 0 })
end)

-- Key mapping -------------------------------------------------------------------

check.test("keymap of two maps cut from one image", function()
  local g = cells("ABAC", 4)
  local keys = map_of(g, 4)
  keys:merge()  -- masterless: 0 (A), 1 (B), 3 (C)
  local m = map_of(g, 4)
  check.eq(m:keymap(keys), m[0])
  check.same(masters(m), { 0, 1, 0, 3 })
end)

check.test("keymap against another image keeps the masters of tiles without a match", function()
  local keys = map_of(cells("CB", 2), 4)
  local m = map_of(cells("AABC", 4), 4)
  m:merge()  -- tile 1 gets master 0 of its own map
  m:keymap(keys)
  check.same(masters(m), { false, 0, 1, 0 })
end)

check.test("keymap needs the same format, not only the same bytes", function()
  local dots = { { 1, 1, RED } }
  local keys = map_of(image(4, 4, dots, "U8_RGBA"), 4)
  local m = map_of(image(4, 4, dots), 4)
  m:keymap(keys)
  check.same(masters(m), { false })
end)

check.test("a master from another map outlives that map", function()
  local keys = map_of(cells("AB", 2), 4)
  local m = map_of(cells("BA", 2), 4)
  m:keymap(keys)
  check.same(masters(m), { 1, 0 })
  keys:cutup(1, 1)
  keys = nil
  collectgarbage()
  collectgarbage()
  check.same(masters(m), { 1, 0 })
end)

-- The map's hold on its image ---------------------------------------------------------

check.test("the map keeps its image alive", function()
  local m = map_of(cells("AA.A", 4), 4)  -- no other reference to the image
  collectgarbage()
  collectgarbage()
  m:merge()
  m:shrink()
  check.same(masters(m), { false, 0, false, 0 })
  check.same(m:tile(0), { id = 0, x = 1, y = 1, w = 2, h = 2, hx = 1, hy = 1 })
end)

check.cases("an image changed after cutup is refused until cut again", {
  { name = "scaled", change = function(g) g:scale(4, 4, 1) end },
  { name = "resized", change = function(g) g:resize(16, 8, 1) end },
  { name = "converted", change = function(g) g:convert("U8_RGBA") end },
  { name = "reset", change = function(g) g:reset() end },
  { name = "glyph copy", change = function(g)
    local ft = require("morvex.freetype").create()
    ft:load_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
    ft:size(16, 16):render(65):grd(g)
  end },
}, function(c)
  local g = cells("AAAA", 2)
  local m = map_of(g, 4)
  local other = map_of(cells("A", 1), 4)
  c.change(g)
  for _, op in ipairs({ "merge", "shrink" }) do
    check.raises(function() m[op](m) end, "grd changed since cutup", op)
  end
  check.raises(function() m:keymap(other) end, "grd changed since cutup")
  check.raises(function() other:keymap(m) end, "grd changed since cutup")
  check.same(m:tile(0).w, 4, "the tiles are still there to read")
  m:cutup(4, 4)
  m:merge()
  check.eq(m.err, nil)
end)

check.test("an image destroyed after cutup", function()
  local g = cells("AA", 2)
  local m = map_of(g, 4)
  g:destroy()
  check.raises(function() m:merge() end, "bad grd userdata")
  check.raises(function() m:cutup(4, 4) end, "bad grd userdata")
  check.eq(m:tile(1).x, 4)
end)

check.test("setup with another image: same size and format reads it, else refused", function()
  local m = map_of(cells("AB", 2), 4)
  m:setup(cells("AA", 2))
  m:merge()
  check.same(masters(m), { false, 0 })
  m:setup(cells("AAA", 3))
  check.raises(function() m:merge() end, "grd changed since cutup")
  m:cutup(4, 4)
  m:merge()
  check.same(masters(m), { false, 0, 0 })
end)

-- Arguments -------------------------------------------------------------------

check.test("wrong boxes", function()
  local m = grdmap.create()
  check.raises(function() core.info({}, {}) end, "grdmap*ptr")
  check.raises(function() core.tile(grd.create()[0], 0) end, "grdmap*ptr")
  check.raises(function() m:setup({ [0] = m[0] }) end, "grd*ptr")
  check.raises(function() m:keymap({}) end, "grdmap*ptr")
  local g = grd.create()
  g:destroy()
  check.raises(function() m:setup(g) end, "bad grd userdata")
  -- the box's finalizer empties it; the module then refuses it
  local mt = debug.getmetatable(m[0])
  mt.__gc(m[0])
  check.raises(function() core.info(m[0], {}) end, "bad grdmap userdata")
  check.raises(function() m:tile(0) end, "bad grdmap userdata")
  mt.__gc(m[0])
end)

check.done()
