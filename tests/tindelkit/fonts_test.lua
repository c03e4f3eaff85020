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
}, function(c)
  check.raises(function() printed(function() fonts.load(c.args[1], c.args[2]) end) end, c.err)
  check.eq(fonts.get("t"), nil)
end)

-- The block's glyph entries as numbers, for comparing two blocks.
local function block_numbers(rec)
  local fmt = { "f32" }
  for i = 1, 256 * 10 do fmt[#fmt + 1] = (i % 10 == 1) and "s32" or "f32" end
  return kpack.load(rec[0], fmt)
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
  canvas.viewport()
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadMatrix(canvas.project23d(W, H, 1, 100))
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  gl.Translate(-W / 2, -H / 2, -H / 2)
  canvas.gl_default()
  gles.ClearColor(0, 0, 0, 1)
  gles.Clear(gles.COLOR_BUFFER_BIT)
  canvas.font.set(fonts.get(1))
  canvas.font.set_size(8)
  canvas.font.set_xy(2, 2)
  canvas.font.draw("Back!")
  textpix.same(textpix.snapshot(glcontext.read_pixels, W, H, { 255, 255, 255, 255 }, { 0, 0, 0, 255 }),
    textpix.expected("Back!", 2, 2, { width = W, height = H }), W, H)
end)

check.done()
