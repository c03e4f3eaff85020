-- The sheet manager on a headless window with real GL: images cut into
-- grids of sprites, drawn at a position, turned and sized, and read back;
-- the model-view stack around a draw; the emulation's own draws after a
-- sprite; sheets that come back after the framework's stop and start; and
-- clear errors for chops and draws that cannot be done.
local check = require "check"
-- Baking the framework object opens the audio device: OpenAL Soft's null
-- back end stands in.
check.rerun_with({ ALSOFT_DRIVERS = "null", ALSOFT_CONF = false })
local wintest = require "wintest"
local glcount = require "glcount"
local glframe = require "glframe"

local W, H = 64, 64
local win = wintest.headless { width = W, height = H }
local grd = require "morvex.grd"
local zips = require "morvex.zips"
local kit = require "morvex.tindelkit"
local pack = require "morvex.pack"
local ffi = require "ffi"

local char, floor = string.char, math.floor

-- Framework printing ("loading ...") kept out of the test output.
local quietly = check.quietly

--------------------------------------------------------------------------------
-- Fixtures, made here with the image library

-- As the image library's A, R, G, B bytes, from a function of (x, y)
-- giving r, g, b.
local function picture(w, h, colour)
  local out = {}
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      local r, g, b = colour(x, y)
      out[#out + 1] = char(255, r, g, b)
    end
  end
  return table.concat(out)
end

local RED, GREEN, BLUE = { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }
local YELLOW, CYAN, MAGENTA = { 255, 255, 0 }, { 0, 255, 255 }, { 255, 0, 255 }
local WHITE, GREY = { 255, 255, 255 }, { 128, 128, 128 }
local BG = { 0, 0, 0 }

-- "cells": 35 x 20, cells of 10 x 10 in two rows of three, and a strip
-- 5 pixels wide on the right (white above, grey below) that a grid of
-- 10-pixel sprites leaves out.
local CELLS = { { RED, GREEN, BLUE, WHITE }, { YELLOW, CYAN, MAGENTA, GREY } }
local function cell_colour(x, y)
  local c = CELLS[floor(y / 10) + 1][floor(x / 10) + 1]
  return c[1], c[2], c[3]
end

-- "quads": 20 x 10, a quarter of each colour: red top left, green top
-- right, blue bottom left, yellow bottom right.
local function quad_colour(x, y)
  local c = y < 5 and (x < 10 and RED or GREEN) or (x < 10 and BLUE or YELLOW)
  return c[1], c[2], c[3]
end

local dir = check.tmpdir("sheets")
os.execute("mkdir -p " .. check.quote(dir .. "/data"))
local function save_png(name, w, h, colour)
  local g = grd.create("U8_ARGB", w, h, 1)
  g:pixels(0, 0, w, h, picture(w, h, colour))
  assert(g:save(dir .. "/data/" .. name .. ".png"), "fixture saved")
  g:destroy()
end
save_png("cells", 35, 20, cell_colour)
save_png("quads", 20, 10, quad_colour)
zips.ioprefix = dir .. "/"

-- A framework object over the emulation and a face that writes its GL
-- calls down.
local function bake()
  local gl, calls = glcount.emulation()
  local tindel = kit.bake({ gl = gl })
  return tindel, gl, calls
end

-- A texture of w x h pixels of one colour, stored under `id` with no file.
local function plain_texture(tindel, id, w, h)
  local g
  if w > 0 and h > 0 then
    g = grd.create("U8_ARGB", w, h, 1)
    g:pixels(0, 0, w, h, string.rep("\255\1\2\3", w * h))
  else
    g = grd.create()
  end
  local rec = tindel.images.upload_grd(nil, g)
  g:destroy()
  tindel.images.set(rec, id)
  return rec
end

--------------------------------------------------------------------------------
-- Drawing and reading back

local function frame(gl)
  glframe.begin(gl, W, H, BG)
end

local function shot(gl)
  gl.CheckError()
  return glframe.reader(W, H)
end

-- Each { x, y, colour } of `points` against the shot.
local function expect(px, points, label)
  for _, p in ipairs(points) do
    check.near(px(p[1], p[2]), p[3], 2, (label or "") .. " at " .. p[1] .. "," .. p[2])
  end
end

local function floats(list)
  return ffi.string(ffi.new("float[?]", #list, list), 4 * #list)
end

-- A flat quad through the emulation's own draw, client-side vertices.
local function flat_quad(gl, x1, y1, x2, y2, r, g, b)
  gl.BindBuffer(gl.ARRAY_BUFFER, 0)
  gl.DisableClientState(gl.TEXTURE_COORD_ARRAY)
  gl.Color(r, g, b, 1)
  gl.VertexPointer(2, gl.FLOAT, 0, floats { x1, y1, x2, y1, x1, y2, x2, y2 })
  gl.DrawArrays(gl.TRIANGLE_STRIP, 0, 4)
end

-- The sprites of a sheet as { px, py, hx, hy, ox, oy } lists.
local function sprites(s)
  local list = {}
  for i = 1, s.cc do
    local p = s[i]
    check.eq(p.sheet, s)
    list[i] = { p.px, p.py, p.hx, p.hy, p.ox, p.oy }
  end
  return list
end

--------------------------------------------------------------------------------
-- Chopping

check.test("chop() makes one sprite of the whole image with its handle at the top left", function()
  local tindel, gl = bake()
  quietly(tindel.images.load, "cells")
  local s = tindel.sheets.createimg("cells"):chop()
  check.same({ s.cx, s.cy, s.cc }, { 1, 1, 1 })
  check.same(sprites(s), { { 0, 0, 35, 20, 0, 0 } })
  check.eq(pack.sizeof(s.vdat), 80)
  -- The texture is 64 x 32: the image fills its top left.
  check.same(pack.load_array(s.vdat, "f32"), {
    0, 0, 0, 0, 0,
    35, 0, 0, 35 / 64, 0,
    0, 20, 0, 0, 20 / 32,
    35, 20, 0, 35 / 64, 20 / 32,
  })
  check.eq(gl.IsBuffer(s.vbuf), true)

  frame(gl)
  s:draw(1, 5, 7)
  expect(shot(gl), {
    { 5, 7, RED }, { 14, 16, RED }, { 15, 7, GREEN }, { 34, 26, MAGENTA },
    { 37, 7, WHITE }, { 39, 26, GREY },
    -- The image ends at (40, 27); nothing is drawn around it.
    { 4, 7, BG }, { 5, 6, BG }, { 40, 10, BG }, { 10, 27, BG },
  })
end)

check.cases("a grid keeps whole sprites only and puts each one row by row", {
  { name = "width that does not divide", file = "cells", args = { 10 / 35, 1 / 2 },
    grid = { 3, 2, 6 },
    sprites = { { 0, 0, 10, 10, 0, 0 }, { 10, 0, 10, 10, 0, 0 }, { 20, 0, 10, 10, 0, 0 },
                { 0, 10, 10, 10, 0, 0 }, { 10, 10, 10, 10, 0, 0 }, { 20, 10, 10, 10, 0, 0 } } },
  { name = "handle at the centre", w = 256, h = 128, args = { 1 / 4, 1 / 2, 1 / 8, 1 / 4 },
    grid = { 4, 2, 8 }, first = { 0, 0, 64, 64, 32, 32 }, last = { 192, 64, 64, 64, 32, 32 } },
  -- 12 * (1/5) is 2.4 pixels, and 12 / 2.4 comes out just below 5 in
  -- floating point.
  { name = "fraction from a division", w = 12, h = 4, args = { 1 / 5, 1 / 4 },
    grid = { 5, 4, 20 } },
  { name = "handle outside the sprite", w = 16, h = 16, args = { 1, 1, -0.5, 2 },
    grid = { 1, 1, 1 }, first = { 0, 0, 16, 16, -8, 32 } },
}, function(c)
  local tindel = bake()
  local id = c.file or "plain"
  if c.file then quietly(tindel.images.load, c.file) else plain_texture(tindel, id, c.w, c.h) end
  local s = tindel.sheets.createimg(id):chop(unpack(c.args))
  check.same({ s.cx, s.cy, s.cc }, c.grid)
  local got = sprites(s)
  if c.sprites then check.same(got, c.sprites) end
  if c.first then check.same(got[1], c.first) end
  if c.last then check.same(got[#got], c.last) end
  check.eq(s[s.cc + 1], nil)
  check.eq(pack.sizeof(s.vdat), 80 * s.cc)
end)

check.test("a grid sprite draws its own cell and the rest of the image is in none", function()
  local tindel, gl = bake()
  quietly(tindel.images.load, "cells")
  local s = tindel.sheets.createimg("cells"):chop(10 / 35, 1 / 2)
  -- Sprite 5 (row 2, column 2) starts at byte 4 * 80 with the texture
  -- coordinates of pixels (10, 10) to (20, 20) of a 64 x 32 texture.
  check.same(pack.load_array(pack.tostring(s.vdat):sub(321, 400), "f32"), {
    0, 0, 0, 10 / 64, 10 / 32,
    10, 0, 0, 20 / 64, 10 / 32,
    0, 10, 0, 10 / 64, 20 / 32,
    10, 10, 0, 20 / 64, 20 / 32,
  })
  frame(gl)
  for i = 1, 6 do s:draw(i, (i - 1) * 10, 0) end
  local px = shot(gl)
  local want = { RED, GREEN, BLUE, YELLOW, CYAN, MAGENTA }
  for i = 1, 6 do
    expect(px, { { (i - 1) * 10 + 1, 1, want[i] }, { (i - 1) * 10 + 8, 8, want[i] } }, "sprite " .. i)
  end
  expect(px, { { 60, 5, BG } })
  for y = 0, 15 do
    for x = 0, W - 1 do
      local p = px(x, y)
      check.ok(not (p[1] > 100 and p[2] > 100 and p[3] > 100), "no strip pixel at " .. x .. "," .. y)
    end
  end
end)

-- A chop with its handle at the centre: 20 x 10 pixels, the handle on (10, 5).
local function centred(tindel)
  quietly(tindel.images.load, "quads")
  return tindel.sheets.createimg("quads"):chop(1, 1, 1 / 2, 1 / 2)
end

check.cases("a sprite is drawn with its handle on the position, turned and sized", {
  { name = "at a position", args = { 32, 32 }, points = {
    { 23, 28, RED }, { 40, 28, GREEN }, { 23, 35, BLUE }, { 40, 35, YELLOW },
    { 21, 32, BG }, { 42, 32, BG }, { 32, 26, BG }, { 32, 37, BG } } },
  -- Drawn 40 x 20 units whatever its pixel size.
  { name = "sized", args = { 32, 32, nil, 40, 20 }, points = {
    { 13, 23, RED }, { 50, 23, GREEN }, { 13, 40, BLUE }, { 50, 40, YELLOW },
    { 11, 32, BG }, { 52, 32, BG }, { 32, 21, BG }, { 32, 42, BG } } },
  -- The height defaults to the width: a square of 30 units.
  { name = "sized by the width alone", args = { 32, 32, nil, 30 }, points = {
    { 18, 18, RED }, { 45, 18, GREEN }, { 18, 45, BLUE }, { 45, 45, YELLOW },
    { 16, 32, BG }, { 48, 32, BG }, { 32, 16, BG }, { 32, 48, BG } } },
  -- Turned 90 degrees (x onto y, which points down the window) and
  -- sized: the top of the sprite ends up on the right, its left at the
  -- top, 20 across and 40 down.
  { name = "turned 90 degrees and sized", args = { 32, 32, 90, 40, 20 }, points = {
    { 38, 15, RED }, { 38, 48, GREEN }, { 25, 15, BLUE }, { 25, 48, YELLOW },
    { 20, 32, BG }, { 43, 32, BG }, { 32, 10, BG }, { 32, 53, BG } } },
}, function(c)
  local tindel, gl = bake()
  local s = centred(tindel)
  frame(gl)
  local a = c.args
  s:draw(1, a[1], a[2], a[3], a[4], a[5])
  expect(shot(gl), c.points)
end)

check.test("draw without a position uses the model-view matrix and leaves the stack as it was", function()
  local tindel, gl = bake()
  local s = centred(tindel)
  frame(gl)
  gl.Translate(32, 32, 0)
  gl.PushMatrix()
  gl.Rotate(180, 0, 0, 1)
  -- The projection stack is the current one when the sprite is drawn.
  gl.MatrixMode(gl.PROJECTION)
  local modelview = gl.stacks[gl.MODELVIEW]
  local before = { #modelview, { unpack(modelview[#modelview]) }, { unpack(modelview[1]) } }
  s:draw(1)
  check.eq(gl.stack_mode, gl.PROJECTION)
  check.eq(#modelview, before[1])
  check.same({ unpack(modelview[#modelview]) }, before[2])
  check.same({ unpack(modelview[1]) }, before[3])
  -- Turned half round about the handle: red at the bottom right.
  expect(shot(gl), { { 40, 35, RED }, { 23, 35, GREEN }, { 40, 28, BLUE }, { 23, 28, YELLOW } })
  -- With a position the stack is pushed and popped around the draw.
  s:draw(1, 5, 5, 45, 10)
  check.eq(#modelview, before[1])
  check.same({ unpack(modelview[#modelview]) }, before[2])
end)

check.test("the sprite takes the emulation's colour, white before any", function()
  local tindel, gl = bake()
  local s = centred(tindel)
  frame(gl)
  s:draw(1, 32, 32)
  expect(shot(gl), { { 23, 28, RED }, { 40, 35, YELLOW } }, "no colour set")
  frame(gl)
  gl.Color(0, 1, 1, 1)
  s:draw(1, 32, 32)
  expect(shot(gl), { { 23, 28, BG }, { 40, 35, GREEN } }, "cyan")
end)

check.test("a sprite then a coloured quad in one frame: the quad gets its own program", function()
  local tindel, gl, calls = bake()
  local s = centred(tindel)
  frame(gl)
  -- The emulation draws first, so it holds "pos" as its current program.
  flat_quad(gl, 0, 0, 8, 8, 1, 0, 1)
  gl.Color(1, 1, 1, 1)
  s:draw(1, 32, 32)
  calls.reset()
  flat_quad(gl, 50, 50, 60, 60, 0, 1, 0)
  check.same(calls.of("UseProgram")[1].args, { gl.program("pos")[0] })
  -- And once more without a position: the matrices are sent again too.
  gl.Color(1, 1, 1, 1)
  s:draw(1)
  flat_quad(gl, 0, 50, 8, 58, 1, 1, 1)
  expect(shot(gl), {
    { 4, 6, MAGENTA }, { 55, 55, GREEN }, { 23, 28, RED }, { 40, 35, YELLOW },
    { 4, 54, WHITE }, { 30, 55, BG },
    -- The sprite at the origin shows its bottom-right quarter over the
    -- first quad.
    { 4, 2, YELLOW }, { 9, 2, YELLOW }, { 11, 2, BG }, { 4, 9, BG },
  })
end)

check.test("a gl object without the emulation draws through its own arrays", function()
  local tindel, gl = bake()
  local s = centred(tindel)
  -- The emulation seen as a true fixed pipeline: it has no `fix`.
  local fixed = setmetatable({ fix = false }, { __index = gl })
  tindel.sheets.gl = fixed
  frame(gl)
  gl.EnableClientState(gl.TEXTURE_COORD_ARRAY)
  gl.Color(1, 1, 1, 1)
  s:draw(1, 32, 32, 90, 40, 20)
  expect(shot(gl), { { 38, 15, RED }, { 38, 48, GREEN }, { 25, 15, BLUE }, { 25, 48, YELLOW },
    { 20, 32, BG }, { 43, 32, BG } })
end)

--------------------------------------------------------------------------------
-- The manager

check.test("create, createimg, get and set keep sheets by id", function()
  local tindel = bake()
  local sheets = tindel.sheets
  check.eq(sheets.images, tindel.images)
  check.eq(sheets.gl, tindel.gl)
  local a = sheets.create("a")
  check.eq(sheets.create("a"), a)
  check.eq(sheets.get("a"), a)
  check.eq(a.sheets, sheets)
  check.eq(a.img_id, nil)
  sheets.set(a, "b")
  check.eq(sheets.get("b"), a)
  sheets.set(nil, "b")
  check.eq(sheets.get("b"), nil)
  quietly(tindel.images.load, "quads")
  local q = sheets.createimg("quads")
  check.eq(q.img_id, "quads")
  check.eq(q.img, tindel.images.get("quads"))
  check.eq(q:setimg("cells"), q)
  check.eq(q.img_id, "cells")
  check.eq(q.img, nil)
  check.raises(function() sheets.create() end, "create: no id given")
  check.raises(function() sheets.set(a) end, "set: no id given")
end)

check.test("loads_and_chops loads each image under its name and chops a sheet of it", function()
  local tindel = bake()
  quietly(tindel.sheets.loads_and_chops, { { "cells", 10 / 35, 1 / 2 }, { "quads", 1 / 2, 1, 1 / 4 } })
  local cells, quads = tindel.sheets.get("cells"), tindel.sheets.get("quads")
  check.eq(cells.img, tindel.images.get("cells"))
  check.same({ cells.cx, cells.cy, quads.cx, quads.cy }, { 3, 2, 2, 1 })
  check.same(sprites(quads), { { 0, 0, 10, 10, 5, 0 }, { 10, 0, 10, 10, 5, 0 } })
  check.raises(function() tindel.sheets.loads_and_chops("cells") end, "a list of { name")
  check.raises(function() tindel.sheets.loads_and_chops({ "cells" }) end, "entry 1 is not a list")
end)

check.test("a chop again makes the new grid and a new buffer", function()
  local tindel, gl = bake()
  quietly(tindel.images.load, "cells")
  local s = tindel.sheets.createimg("cells"):chop(10 / 35, 1 / 2)
  local old = s.vbuf
  s:chop(1 / 2, 1)
  check.same({ s.cx, s.cy, s.cc }, { 2, 1, 2 })
  check.eq(s[3], nil)
  check.eq(gl.IsBuffer(old), false)
  check.eq(gl.IsBuffer(s.vbuf), true)
  check.eq(pack.sizeof(s.vdat), 160)
end)

check.test("sheets come back after stop and start and draw as before", function()
  local tindel, gl, calls = bake()
  local images, sheets = tindel.images, tindel.sheets
  quietly(function()
    images.load("cells")
    images.load("quads", "also quads")
    images.load("quads")
  end)
  local cells = sheets.createimg("cells"):chop(10 / 35, 1 / 2)
  local quads = sheets.create("q"):setimg("also quads"):chop(1, 1, 1 / 2, 1 / 2)
  local empty = sheets.createimg("quads")  -- linked, never chopped
  local lost = sheets.create("lost")
  plain_texture(tindel, "no file", 4, 4)
  lost:setimg("no file"):chop()
  local buffers = { cells.vbuf, quads.vbuf, lost.vbuf }
  local sprite5 = cells[5]

  calls.reset()
  quietly(tindel.stop)
  check.eq(calls.count("DeleteBuffer"), 4, "with the canvas's")
  for _, s in ipairs { cells, quads, empty, lost } do
    check.eq(s.img, nil)
    check.eq(s.vbuf, nil)
    check.eq(s.vdat, nil)
  end
  for _, b in ipairs(buffers) do check.eq(gl.IsBuffer(b), false) end
  check.raises(function() cells:draw(1, 0, 0) end, "no texture loaded under image id 'cells'")

  quietly(tindel.start)
  check.eq(cells.img, images.get("cells"))
  check.eq(quads.img, images.get("also quads"))
  check.ok(quads.img.id, "the second id of one file is back")
  check.eq(empty.img, images.get("quads"))
  check.eq(empty.vbuf, nil, "no sprites, no buffer")
  check.eq(cells[5], sprite5, "the sprites stay")
  check.same({ cells.cx, cells.cy, cells.cc }, { 3, 2, 6 })
  check.eq(gl.IsBuffer(cells.vbuf), true)
  -- A texture that had no file does not come back, and its sheet says so.
  check.eq(lost.img, nil)
  check.raises(function() lost:draw(1) end, "no texture loaded under image id 'no file'")

  frame(gl)
  gl.Color(1, 1, 1, 1)
  for i = 1, 6 do cells:draw(i, (i - 1) * 10, 0) end
  quads:draw(1, 32, 32, 90, 40, 20)
  local px = shot(gl)
  expect(px, { { 1, 1, RED }, { 18, 8, GREEN }, { 28, 1, BLUE }, { 31, 5, YELLOW },
    { 41, 8, CYAN }, { 58, 1, MAGENTA } }, "grid")
  expect(px, { { 38, 15, RED }, { 38, 48, GREEN }, { 25, 15, BLUE }, { 25, 48, YELLOW } }, "turned")

  -- A second start finds every sheet linked and builds nothing.
  calls.reset()
  quietly(tindel.start)
  check.eq(calls.count("GenBuffer"), 0)
end)

--------------------------------------------------------------------------------
-- What cannot be done

check.cases("chop refuses what cannot be cut, and the sheet keeps its sprites", {
  { name = "zero width", args = { 0, 1 }, want = "sprite size must be a fraction of the image above 0" },
  { name = "zero height", args = { 1, 0 }, want = "above 0, got 1 x 0" },
  { name = "negative", args = { -0.5, 0.5 }, want = "above 0" },
  { name = "not a number", args = { "half" }, want = "sprite width must be a finite fraction" },
  { name = "NaN handle", args = { 1, 1, 0 / 0 }, want = "handle x must be a finite fraction" },
  { name = "infinite height", args = { 1, math.huge }, want = "sprite height must be a finite" },
  { name = "wider than the image", args = { 1.5, 1 },
    want = "a sprite of 30 x 10 pixels does not fit image 'quads' of 20 x 10 pixels" },
  { name = "taller than the image", args = { 1, 2 }, want = "does not fit image" },
  { name = "below a pixel", args = { 1e-6, 1 }, want = "less than a pixel on a side" },
}, function(c)
  local tindel = bake()
  local s = centred(tindel)
  local vbuf = s.vbuf
  check.raises(function() s:chop(unpack(c.args, 1, 4)) end, c.want)
  check.same({ s.cc, s.vbuf }, { 1, vbuf })
  check.same(sprites(s), { { 0, 0, 20, 10, 10, 5 } })
end)

check.test("chop and build_vbuf need a texture with pixels", function()
  local tindel = bake()
  local sheets = tindel.sheets
  check.raises(function() sheets.create("bare"):chop() end, "chop: the sheet has no image (setimg first)")
  check.raises(function() sheets.createimg("never"):chop() end,
    "chop: no texture loaded under image id 'never'")
  check.raises(function() sheets.get("never"):build_vbuf() end,
    "build_vbuf: no texture loaded under image id 'never'")
  plain_texture(tindel, "empty", 0, 0)
  check.raises(function() sheets.createimg("empty"):chop() end,
    "chop: image 'empty' has no pixels to cut (0 x 0)")
  -- A record with one empty edge, which the image library never makes.
  tindel.images.set({ id = 1, width = 16, height = 0, texture_width = 16, texture_height = 0 }, "flat")
  check.raises(function() sheets.createimg("flat"):chop(1 / 2) end, "has no pixels to cut (16 x 0)")
end)

check.cases("draw refuses an index outside the sheet and bad arguments, before any GL call", {
  { name = "index 0", args = { 0 }, want = "draw: sprite index 0 outside 1 to 2" },
  { name = "index past the end", args = { 3 }, want = "sprite index 3 outside 1 to 2" },
  { name = "fractional index", args = { 1.5 }, want = "sprite index 1.5 outside 1 to 2" },
  { name = "no index", args = {}, want = "sprite index nil outside 1 to 2" },
  { name = "index as text", args = { "1" }, want = "sprite index 1 outside" },
  { name = "NaN index", args = { 0 / 0 }, want = "outside 1 to 2" },
  { name = "x without y", args = { 1, 10 }, want = "draw: the y position must be a number, got nil" },
  { name = "bad rotation", args = { 1, 10, 10, "left" }, want = "the rotation must be a number" },
  { name = "bad width", args = { 2, 10, 10, nil, {} }, want = "the width must be a number, got table" },
  { name = "bad height", args = { 2, 10, 10, 0, 5, "tall" }, want = "the height must be a number" },
}, function(c)
  local tindel, gl, calls = bake()
  quietly(tindel.images.load, "quads")
  local s = tindel.sheets.createimg("quads"):chop(1 / 2)
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  local depth = #gl.stacks[gl.MODELVIEW]
  calls.reset()
  local a = c.args
  check.raises(function() s:draw(a[1], a[2], a[3], a[4], a[5], a[6]) end, c.want)
  check.eq(calls.total(), 0)
  check.eq(#gl.stacks[gl.MODELVIEW], depth)
end)

check.test("draw of a sheet that was never chopped, or whose texture was unloaded, says so", function()
  local tindel = bake()
  quietly(tindel.images.load, "quads")
  local s = tindel.sheets.createimg("quads")
  check.raises(function() s:draw(1) end, "sprite index 1 outside 1 to 0")
  s:chop()
  tindel.images.unload("quads")
  check.raises(function() s:draw(1) end, "the texture under image id 'quads' was unloaded")
end)

check.done()
