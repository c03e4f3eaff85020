-- The font manager on a headless window with real GL: the built-in font's
-- record and atlas, loads by id, unloading, and stop and start.
local check = require "check"
local wintest = require "wintest"
local glcount = require "glcount"
local glcontext = require "glcontext"
local textpix = require "textpix"

local W, H = 64, 32
local win = wintest.headless { width = W, height = H }
local gles = require "gles"
local kit = require "morvex.tindelkit"
-- The native blocks have metatables of their own, so their bytes are read
-- from a copy (the packing core reads only strings and raw buffers).
local kpack = require "morvex.pack.core"

-- Runs fn with print writing into a list of lines; returns the list.
local function printed(fn)
  local lines, old = {}, print
  print = function(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring(select(i, ...)) end
    lines[#lines + 1] = table.concat(parts, "\t")
  end
  local ok, err = pcall(fn)
  print = old
  if not ok then error(err, 0) end
  return lines
end

local function bake()
  local gl, calls = glcount.emulation()
  local tindel
  local lines = printed(function() tindel = kit.bake { gl = gl, win = win, disable_sounds = true } end)
  return tindel, gl, calls, lines
end

local tindel, gl, calls, lines = bake()
local fonts = tindel.fonts

check.test("baking loads the built-in font as id 1 for the canvas", function()
  check.same(lines, { "Loading font 8x8" })
  local rec = fonts.get(1)
  check.eq(tindel.canvas.font.dat, rec)
  check.eq(rec.filename, 1)
  check.eq(rec.size, 8)
  check.eq(fonts.prefix, "data/fonts/")
  check.eq(fonts.postfix, ".ttf")
  local atlas = rec.images[1]
  check.same({ atlas.width, atlas.height, atlas.texture_width, atlas.texture_height },
    { 256, 256, 256, 256 })
  check.eq(atlas.filename, nil, "the atlas is no file of the image manager")
  check.ok(gl.IsTexture(atlas.id), "a GL texture")
  for id in pairs(tindel.images.data) do check.ok(false, "image manager holds " .. tostring(id)) end
  check.eq(type(rec[0]), "userdata", "the native glyph block")
end)

check.cases("glyphs of the built-in font", {
  { code = 32, tx = 8, ty = 8 },
  { code = 65, tx = 24, ty = 40 },
  { code = 127, tx = 248, ty = 88 },
}, function(c)
  local g = fonts.get(1).chars[c.code]
  check.same({ g.image, g.add, g.x, g.y, g.w, g.h, g.tx, g.ty }, { 1, 8, -1, -1, 10, 10, c.tx, c.ty })
  check.same({ g.u1, g.v1, g.u2, g.v2 },
    { (c.tx - 1) / 256, (c.ty - 1) / 256, (c.tx + 9) / 256, (c.ty + 9) / 256 })
end)

check.test("only the codes 32 to 127 have glyphs", function()
  local chars = fonts.get(1).chars
  check.eq(chars[31], nil)
  check.eq(chars[128], nil)
  local n = 0
  for _ in pairs(chars) do n = n + 1 end
  check.eq(n, 96)
end)

check.test("a second load of an id returns its record without building anything", function()
  local rec = fonts.get(1)
  calls.reset()
  local again
  local out = printed(function() again = fonts.load(1, 1) end)
  check.eq(again, rec)
  check.same(out, {})
  check.eq(calls.total(), 0)
  check.eq(fonts.load("any other name", 1), rec, "whatever the file name")
end)

check.test("loads, set and unload", function()
  printed(function() fonts.loads { 1, second = 1 } end)
  local second = fonts.get("second")
  check.ok(second and second ~= fonts.get(1), "a record of its own under the key")
  local texture = second.images[1].id
  calls.reset()
  fonts.unload("second")
  check.same(calls.names(), { "DeleteTexture" })
  check.eq(gl.IsTexture(texture), false)
  check.eq(second.images[1].id, nil)
  check.eq(fonts.get("second"), nil)
  fonts.unload("second")
  check.eq(calls.count("DeleteTexture"), 1, "unloading twice deletes once")
  fonts.set(second, "kept")
  check.eq(fonts.get("kept"), second)
  fonts.set(nil, "kept")
  check.eq(fonts.get("kept"), nil)
end)

check.cases("bad loads store nothing", {
  { args = { {}, "t" }, err = "a font number or name expected" },
  { args = { "no such font", "t" }, err = "data/fonts/no such font.ttf" },
  { args = { 1, "t" }, err = "fonts: no gl object", gl = false,
    name = "a framework without a gl object has no texture for the atlas" },
}, function(c)
  local manager = fonts
  if c.gl == false then manager = kit.bake({ disable_sounds = true }).fonts end
  check.raises(function() printed(function() manager.load(c.args[1], c.args[2]) end) end, c.err)
  check.eq(manager.get("t"), nil)
end)

-- The block's glyph entries as numbers, for comparing two blocks.
local function block_numbers(rec)
  local fmt = { "f32" }
  for i = 1, 256 * 10 do fmt[#fmt + 1] = (i % 10 == 1) and "s32" or "f32" end
  return kpack.load(kpack.tostring(rec[0]), fmt)
end

check.test("after stop and start every font is a new record with a new atlas and the same metrics", function()
  local old = fonts.get(1)
  local old_block = block_numbers(old)
  local old_texture = old.images[1].id
  tindel.stop()
  check.eq(fonts.get(1), nil)
  check.eq(old.images[1].id, nil)
  check.eq(gl.IsTexture(old_texture), false)
  local out = printed(function() tindel.start() end)
  check.same(out, { "Loading font 8x8" })
  local new = fonts.get(1)
  check.ok(new and new ~= old, "a new record")
  check.ok(gl.IsTexture(new.images[1].id), "a new atlas")
  check.ok(not rawequal(new[0], old[0]), "a new block")
  check.same(block_numbers(new), old_block)

  -- Drawn from the new atlas once the cursor is set from get(1).
  local canvas = tindel.canvas
  textpix.pixel_view(canvas)
  canvas.font.set(fonts.get(1))
  canvas.font.set_size(8)
  canvas.font.set_xy(2, 2)
  canvas.font.draw("Back!")
  textpix.same(textpix.snapshot(glcontext.read_pixels, W, H, { 255, 255, 255, 255 }, { 0, 0, 0, 255 }),
    textpix.expected("Back!", 2, 2, { width = W, height = H }), W, H)
end)

check.test("a font unloaded between stop and start stays unloaded", function()
  printed(function() fonts.load(1, "small") end)
  tindel.stop()
  fonts.unload("small")
  local out = printed(function() tindel.start() end)
  check.same(out, { "Loading font 8x8" }, "only id 1 is loaded again")
  check.eq(fonts.get("small"), nil)
  check.ok(fonts.get(1))
end)

-- TrueType ---------------------------------------------------------------------

local DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/"
local kfreetype = require "morvex.freetype"
local kgrd = require "morvex.grd"

-- Loads DejaVu Sans through the manager's prefix; the record and its file's
-- bytes.
local function dejavu(id)
  fonts.prefix = DEJAVU_DIR
  local rec
  printed(function() rec = fonts.load("DejaVuSans", id) end)
  fonts.prefix = "data/fonts/"
  return rec, check.read(DEJAVU_DIR .. "DejaVuSans.ttf")
end

-- Glyph i of DejaVu Sans at 32 pixels rendered by a face of our own: its
-- offsets, advance and coverage rows (strings of alpha bytes).
local function reference_glyph(face, i)
  local img = kgrd.create()
  face:render(i):grd(img)
  local rows = {}
  for r = 0, img.height - 1 do rows[r + 1] = img:pixels(0, r, img.width, 1, "") end
  local g = { left = face.bitmap_left, top = face.bitmap_top, advance = face.advance,
    w = img.width, h = img.height, rows = rows }
  img:destroy()
  return g
end

local ttf, ttf_bytes = dejavu("sans")
local face = kfreetype.create()
face:load_data(ttf_bytes)
face:size(32, 32)

check.test("a TrueType font's record keeps its face and bytes", function()
  check.eq(ttf.filename, "DejaVuSans")
  check.eq(ttf.size, 32)
  check.eq(ttf.data, ttf_bytes)
  check.eq(ttf.font.family_name, "DejaVu Sans")
  check.eq(type(ttf[0]), "userdata")
  local atlas = ttf.images[1]
  check.same({ atlas.width, atlas.height, atlas.texture_width }, { 512, 512, 512 })
  for i = 32, 127 do check.ok(ttf.chars[i], "glyph " .. i) end
  check.eq(ttf.chars[31], nil)
end)

check.cases("TrueType glyph metrics follow the face", {
  { code = 65 }, { code = 103, name = "g, below the baseline" }, { code = 87 },
  { code = 32, name = "the space only advances" }, { code = 124, name = "|, taller than its cell" },
}, function(c)
  local g, want = ttf.chars[c.code], reference_glyph(face, c.code)
  check.eq(g.image, 1)
  check.near(g.add, want.advance, 1e-9, "advance")
  if want.w == 0 then
    check.same({ g.x, g.y, g.w, g.h }, { want.left, 32 - want.top, 0, 0 })
  else
    -- The quad takes a pixel of border all round.
    check.same({ g.x, g.y, g.w, g.h }, { want.left - 1, 32 - want.top - 1, want.w + 2, want.h + 2 })
  end
  check.near({ g.u1, g.v1, g.u2, g.v2 },
    { (g.tx - 1) / 512, (g.ty - 1) / 512, (g.tx + g.w - 1) / 512 + (want.w == 0 and 2 / 512 or 0),
      (g.ty + g.h - 1) / 512 + (want.w == 0 and 2 / 512 or 0) }, 1e-12, "atlas coordinates")
end)

check.test("TrueType glyphs sit in their cells, larger ones below the grid, none overlapping", function()
  local boxes = {}
  for i = 32, 127 do
    local g = ttf.chars[i]
    if g.w > 0 then
      local c, r = (i - 32) % 16, math.floor((i - 32) / 16)
      local x1, y1, x2, y2 = g.tx - 1, g.ty - 1, g.tx + g.w - 1, g.ty + g.h - 1
      if g.w <= 32 and g.h <= 32 then
        check.same({ g.tx, g.ty }, { 32 * c + 1, 32 * r + 1 }, "glyph " .. i .. " in its cell")
      else
        check.ok(y1 >= 192, "glyph " .. i .. " below the grid")
      end
      check.ok(x1 >= 0 and y1 >= 0 and x2 <= 512 and y2 <= 512, "glyph " .. i .. " inside the atlas")
      for _, b in ipairs(boxes) do
        check.ok(x2 <= b[1] or b[3] <= x1 or y2 <= b[2] or b[4] <= y1,
          ("glyphs %d and %d overlap"):format(i, b[5]))
      end
      boxes[#boxes + 1] = { x1, y1, x2, y2, i }
    end
  end
  check.ok(ttf.chars[124].ty > 192, "| is below the grid")
end)

-- Text drawn in a pixel view: view units are window pixels.
local function pixel_view()
  textpix.pixel_view(tindel.canvas)
end

-- The grey level at (x, y) from the top-left.
local function grey(x, y)
  return (glcontext.pixel(x, H - 1 - y))
end

check.cases("a TrueType glyph at its own size draws the face's coverage where the face puts it", {
  { code = 65 }, { code = 103, name = "g, below the baseline" },
  { code = 124, name = "|, placed below the grid" }, { code = 106, name = "j, placed below the grid" },
  { code = 87, name = "W, as wide as its cell" },
}, function(c)
  pixel_view()
  local cursor = tindel.canvas.font
  cursor.set(ttf)
  cursor.set_size(32)
  cursor.set_xy(3, -6)
  cursor.draw(string.char(c.code))
  gles.CheckError()
  local g = reference_glyph(face, c.code)
  local x0, y0 = 3 + g.left, -6 + 32 - g.top
  local lit = 0
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local want = 0
      local col, row = x - x0 + 1, y - y0 + 1
      if col >= 1 and col <= g.w and row >= 1 and row <= g.h then want = g.rows[row]:byte(col) end
      local got = grey(x, y)
      check.near(got, want, 2, ("pixel %d,%d"):format(x, y))
      if got > 0 then lit = lit + 1 end
    end
  end
  check.ok(lit > 20, "drawn")
end)

check.test("TrueType text scaled down stays inside its glyphs' boxes", function()
  pixel_view()
  local cursor = tindel.canvas.font
  cursor.set(ttf)
  cursor.set_size(12)
  cursor.set_xy(2, 4)
  local text = "Hello"
  cursor.draw(text)
  local s = 12 / 32
  local inside, lit = {}, 0
  local pen = 2
  for i = 1, #text do
    local g = ttf.chars[text:byte(i)]
    local x1, y1 = pen + s * g.x, 4 + s * g.y
    for y = math.floor(y1), math.ceil(y1 + s * g.h) do
      for x = math.floor(x1), math.ceil(x1 + s * g.w) do inside[y * W + x] = true end
    end
    pen = pen + s * g.add
  end
  check.near(tindel.canvas.font.width(text), pen - 2, 1e-9, "width")
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local v = grey(x, y)
      if v > 0 then
        lit = lit + 1
        check.ok(inside[y * W + x], ("pixel %d,%d lit outside every glyph"):format(x, y))
      end
    end
  end
  check.ok(lit > 60, "the text is drawn (" .. lit .. " pixels lit)")
end)

check.test("a TrueType font read from a registered archive", function()
  local kzips = require "morvex.zips"
  local dir = check.tmpdir("fontzip")
  local zipfile = check.zip(dir .. "/fonts.zip", { ["data/fonts/Packed.ttf"] = ttf_bytes })
  local entry = kzips.add_zip_file(zipfile)
  local rec
  local out = printed(function() rec = fonts.load("Packed") end)
  table.remove(kzips.files)
  check.same(out, { "Loading font \tdata/fonts/Packed.ttf\t" .. #ttf_bytes })
  check.eq(fonts.get("Packed"), rec)
  check.near(rec.chars[65].add, ttf.chars[65].add, 0)
  check.ok(entry.z, "the archive opened")
  fonts.unload("Packed")
end)

check.cases("TrueType files that cannot be loaded store nothing", {
  { name = "missing", file = nil, err = "font file not found: " },
  { name = "not a font", file = "this is no font file", err = "cannot load font " },
  { name = "empty", file = "", err = "cannot load font " },
}, function(c)
  local dir = check.tmpdir("badfont")
  if c.file then check.write(dir .. "/Bad.ttf", c.file) end
  fonts.prefix = dir .. "/"
  check.raises(function() printed(function() fonts.load("Bad", "bad") end) end, c.err)
  fonts.prefix = "data/fonts/"
  check.eq(fonts.get("bad"), nil)
end)

check.test("a TrueType font comes back after stop and start with the same metrics", function()
  local old_block = block_numbers(ttf)
  local old_face = ttf.font
  fonts.prefix = DEJAVU_DIR
  tindel.stop()
  check.eq(fonts.get("sans"), nil)
  check.eq(ttf.images[1].id, nil)
  printed(function() tindel.start() end)
  fonts.prefix = "data/fonts/"
  local new = fonts.get("sans")
  check.ok(new and new ~= ttf, "a new record")
  check.ok(new.font ~= old_face, "a new face")
  check.same(block_numbers(new), old_block)
end)

check.done()
