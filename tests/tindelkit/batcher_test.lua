-- The native text batcher (morvex.tindelkit.core): the glyph and cursor
-- blocks it keeps, its errors, and texts drawn by Mesa and read back pixel
-- for pixel, long ones included.
local check = require "check"
local glcontext = require "glcontext"
local textpix = require "textpix"
local ffi = require "ffi"

local W, H = 96, 32
local ctx = glcontext.open { width = W, height = H }
local gles = require "gles"
local gl = gles.gles1
local core = require "morvex.tindelkit.core"
-- The native blocks have metatables of their own, so their bytes are read
-- from a copy (the packing core reads only strings and raw buffers).
local kpack = require "morvex.pack.core"
local glyph_8x8 = require("morvex.win.core").glyph_8x8

-- A font record laid out as the built-in font is: glyph i's 8 x 8 pixels at
-- (tx, ty) in a 256 x 256 atlas, its quad one pixel larger all round.  The
-- atlas is sampled NEAREST so that every pixel is exact.
local function builtin_like_font()
  local pixels = ffi.new("uint8_t[?]", 256 * 256 * 4)
  local rec = { filename = 1, size = 8, chars = {}, images = {} }
  for i = 32, 127 do
    local c, r = (i - 32) % 16, math.floor((i - 32) / 16)
    local tx, ty = 16 * c + 8, 16 * r + 8
    rec.chars[i] = {
      image = 1, add = 8, tx = tx, ty = ty, x = -1, y = -1, w = 10, h = 10,
      u1 = (tx - 1) / 256, u2 = (tx + 9) / 256, v1 = (ty - 1) / 256, v2 = (ty + 9) / 256,
    }
    local bits = glyph_8x8(i)
    for row = 0, 7 do
      for col = 0, 7 do
        local at = ((ty + row) * 256 + tx + col) * 4
        local v = bits:byte((row * 8 + col) * 4 + 1)
        for k = 0, 3 do pixels[at + k] = v end
      end
    end
  end
  local id = gles.GenTexture()
  gles.BindTexture(gles.TEXTURE_2D, id)
  for _, p in ipairs { gles.TEXTURE_MIN_FILTER, gles.TEXTURE_MAG_FILTER } do
    gles.TexParameter(gles.TEXTURE_2D, p, gles.NEAREST)
  end
  gles.TexImage2D(gles.TEXTURE_2D, 0, gles.RGBA, 256, 256, 0, gles.RGBA, gles.UNSIGNED_BYTE,
    ffi.string(pixels, 256 * 256 * 4))
  rec.images[1] = { id = id, width = 256, height = 256, texture_width = 256, texture_height = 256 }
  core.fontdata_sync(rec)
  return rec
end

local font = builtin_like_font()

local function cursor(x, y, size, add)
  local c = { dat = font, x = x, y = y, size = size or 8, add = add or 0 }
  core.canvas_font_sync(c)
  return c
end

-- Window pixels map 1:1 to view units, (0, 0) at the top-left.
local program = gl.program("pos_tex")
local function identity()
  return { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }
end
local ortho = { 2 / W, 0, 0, 0, 0, -2 / H, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1 }
local buffer = gles.GenBuffer()

local function prepare(bind_buffer)
  gles.ClearColor(0, 0, 1, 1)
  gles.Clear(gles.COLOR_BUFFER_BIT)
  gles.Enable(gles.BLEND)
  gles.BlendFunc(gles.ONE, gles.ONE_MINUS_SRC_ALPHA)
  gles.UseProgram(program[0])
  gles.UniformMatrix4f(program:uniform("modelview"), identity())
  gles.UniformMatrix4f(program:uniform("projection"), ortho)
  gles.Uniform4f(program:uniform("color"), 1, 1, 1, 1)
  gles.BindTexture(gles.TEXTURE_2D, font.images[1].id)
  gles.BindBuffer(gles.ARRAY_BUFFER, bind_buffer == false and 0 or buffer)
end

local function draw(c, text)
  core.canvas_font_draw(c, text, program:attrib("a_vertex"), program:attrib("a_texcoord"))
end

local BLUE, WHITE = { 0, 0, 255, 255 }, { 255, 255, 255, 255 }

-- The glyph pixels in the framebuffer: white on the blue ground.
local function snapshot()
  return textpix.snapshot(glcontext.read_pixels, W, H, WHITE, BLUE)
end

local function expected(text, x0, y0, s, step)
  return textpix.expected(text, x0, y0, { s = s, step = step, width = W, height = H })
end

local function same_pixels(got, want, label)
  textpix.same(got, want, W, H, label)
end

check.cases("texts drawn pixel for pixel", {
  { name = "at the cursor", text = "Hi! ok", x = 2, y = 3 },
  { name = "ends at a zero byte", text = "AB\0CD", x = 0, y = 0 },
  { name = "bytes outside 32..127 are spaces", text = "A\200\10B\255", x = 1, y = 20 },
  { name = "size 16 doubles every pixel", text = "Xy", x = 4, y = 8, size = 16, s = 2, step = 16 },
  { name = "add is not scaled", text = "abc", x = 3, y = 5, add = 3, step = 11 },
  { name = "size 16 with add", text = "#$", x = 0, y = 0, size = 16, add = 2, s = 2, step = 18 },
  { name = "an empty text draws nothing", text = "", x = 0, y = 0 },
}, function(c)
  prepare()
  draw(cursor(c.x, c.y, c.size, c.add), c.text)
  check.eq(gles.GetError(), 0, "GL error")
  same_pixels(snapshot(), expected(c.text, c.x, c.y, c.s, c.step))
end)

check.test("two draws without moving the cursor draw at the same place", function()
  prepare()
  local cur = cursor(5, 5)
  draw(cur, "same")
  draw(cur, "same")
  same_pixels(snapshot(), expected("same", 5, 5))
end)

-- A text drawn again at the same place is not laid out again, unless what
-- its glyphs depend on changed: here the font's metrics, synced anew into
-- the very block the cursor points at.
check.test("a text drawn again follows its font's metrics when they change", function()
  prepare()
  local cur = cursor(2, 3)
  draw(cur, "Hi")
  same_pixels(snapshot(), expected("Hi", 2, 3))
  for i = 32, 127 do font.chars[i].x = font.chars[i].x + 8 end
  core.fontdata_sync(font)
  prepare()
  draw(cur, "Hi")
  local moved = snapshot()
  for i = 32, 127 do font.chars[i].x = font.chars[i].x - 8 end
  core.fontdata_sync(font)
  same_pixels(moved, expected("Hi", 10, 3), "the glyphs moved with their metrics")
  prepare()
  draw(cur, "Hi")
  same_pixels(snapshot(), expected("Hi", 2, 3), "and back")
end)

check.test("the cursor does not move when text is drawn", function()
  prepare()
  local cur = cursor(7, 9)
  draw(cur, "abc")
  check.eq(cur.x, 7)
  local x = kpack.load(kpack.tostring(cur[0]), { ffi.sizeof("void *"), "f32" })[2]
  check.eq(x, 7, "native x")
end)

-- Texts far longer than one batch of the vertex block: the cursor starts so
-- far left that only the glyphs around index `from` are in the window.
local function long_text(n)
  local digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
  local parts = {}
  for i = 1, n do
    local k = (i * 7) % #digits + 1
    parts[i] = digits:sub(k, k)
  end
  return table.concat(parts)
end

check.cases("long texts draw whole", {
  { n = 300, from = 122 },    -- across the first draw call of a batch
  { n = 1000, from = 990 },   -- the end of a text of one batch
  { n = 2600, from = 1020 },  -- across the first batch boundary
  { n = 2600, from = 2040 },  -- across the second
  { n = 2600, from = 2589 },  -- the last glyphs
  { n = 5000, from = 4990 },
}, function(c)
  local text = long_text(c.n)
  local x0 = 2 - 8 * c.from
  prepare()
  draw(cursor(x0, 4), text)
  check.eq(gles.GetError(), 0, "GL error")
  local want = expected(text, x0, 4)
  check.ok(textpix.count(want) > 50, "the window shows glyphs")
  same_pixels(snapshot(), want)
end)

check.test("with no array buffer bound the text is drawn from the block itself", function()
  prepare(false)
  draw(cursor(1, 2), "no buffer")
  check.eq(gles.GetError(), 0, "GL error")
  same_pixels(snapshot(), expected("no buffer", 1, 2))
  -- Once drawn, GL is left no way into the block: both arrays are off and
  -- point at nothing, so no later draw reads the block.
  for _, loc in ipairs { program:attrib("a_vertex"), program:attrib("a_texcoord") } do
    check.eq(gles.GetVertexAttrib(loc, gles.VERTEX_ATTRIB_ARRAY_ENABLED), 0, "array " .. loc .. " off")
    check.eq(gles.GetVertexAttribPointer(loc, gles.VERTEX_ATTRIB_ARRAY_POINTER), 0,
      "array " .. loc .. " points at nothing")
  end
  gles.core.DrawArrays(gles.TRIANGLES, 0, 3000000)
  check.eq(gles.GetError(), 0)
end)

-- The GL binding keeps a record of each attribute array, and the batcher
-- tells it what its draws left: an array the binding gave into a buffer,
-- once a text has been drawn with no buffer bound, points at nothing, and
-- a draw that turns it on again is refused instead of reading address 0.
check.test("the binding checks later draws against the arrays a text left", function()
  local a_vertex = program:attrib("a_vertex")
  gles.BindBuffer(gles.ARRAY_BUFFER, buffer)
  gles.VertexAttribPointer(a_vertex, 2, gles.FLOAT, 0, 0, 0)
  gles.EnableVertexAttribArray(a_vertex)
  prepare(false)
  draw(cursor(1, 2), "x")
  core.flush()
  gles.EnableVertexAttribArray(a_vertex)
  check.raises(function() gles.core.DrawArrays(gles.TRIANGLES, 0, 3000000) end,
    "attribute " .. a_vertex .. " is enabled with no array given")
  check.eq(gles.GetError(), 0)
  gles.DisableVertexAttribArray(a_vertex)
end)

check.test("the cursor keeps its font's block alive", function()
  local rec = builtin_like_font()
  local cur = { dat = rec, x = 0, y = 10, size = 8, add = 0 }
  core.canvas_font_sync(cur)
  local texture = rec.images[1].id
  cur.dat, rec = nil, nil
  collectgarbage()
  collectgarbage()
  prepare()
  gles.BindTexture(gles.TEXTURE_2D, texture)
  draw(cur, "alive")
  same_pixels(snapshot(), expected("alive", 0, 10))
end)

check.test("the glyph block holds the size and every byte code", function()
  local block = font[0]
  check.eq(type(block), "userdata")
  check.eq(kpack.sizeof(block), 4 + 256 * 40)
  check.eq(kpack.load(kpack.tostring(block), { "f32" })[1], 8)
  local entry = { "s32", "f32", "f32", "f32", "f32", "f32", "f32", "f32", "f32", "f32" }
  local function glyph(code)
    local list = { 4 + code * 40 }
    for i, f in ipairs(entry) do list[i + 1] = f end
    local v = kpack.load(kpack.tostring(block), list)
    table.remove(v, 1)
    return v
  end
  local A = glyph(65)
  check.same({ A[2], A[3], A[4], A[5], A[6] }, { 8, -1, -1, 10, 10 }, "add, x, y, w, h")
  check.near({ A[7], A[8], A[9], A[10] }, { 23 / 256, 39 / 256, 33 / 256, 49 / 256 }, 1e-7, "uv")
  check.same(glyph(0), glyph(32), "code 0 is the space")
  check.same(glyph(200), glyph(32), "code 200 is the space")
  check.eq(A[1], 0, "image of a texture record reads as 0")
  -- A second sync writes into the same block.
  font.chars[65].add = 9
  core.fontdata_sync(font)
  check.ok(rawequal(font[0], block), "same block")
  check.eq(glyph(65)[2], 9)
  font.chars[65].add = 8
  core.fontdata_sync(font)
end)

check.test("the cursor block mirrors x, y, size and add", function()
  local cur = cursor(1.5, -2, 16, 0.25)
  local block = cur[0]
  local p = ffi.sizeof("void *")
  check.same(kpack.load(kpack.tostring(block), { p, "f32", "f32", "f32", "f32" }),
    { kpack.load(kpack.tostring(block), { p })[1], 1.5, -2, 16, 0.25 })
  cur.x = 3
  core.canvas_font_sync(cur)
  check.ok(rawequal(cur[0], block), "same block")
  check.eq(kpack.load(kpack.tostring(block), { p, "f32" })[2], 3)
end)

local a_vertex, a_texcoord = program:attrib("a_vertex"), program:attrib("a_texcoord")
check.cases("errors", {
  { name = "a cursor never synced",
    call = function() core.canvas_font_draw({ dat = font }, "x", a_vertex, a_texcoord) end,
    err = "font cursor was never synced" },
  { name = "a foreign userdata at [0]",
    call = function() core.canvas_font_draw({ [0] = font[0] }, "x", a_vertex, a_texcoord) end,
    err = "font cursor was never synced" },
  { name = "a cursor synced without a font",
    call = function()
      local c = { x = 0, y = 0, size = 8, add = 0 }
      core.canvas_font_sync(c)
      core.canvas_font_draw(c, "x", a_vertex, a_texcoord)
    end,
    err = "holds no synced font record" },
  { name = "a cursor synced with a font record never synced",
    call = function()
      local c = { dat = { size = 8, chars = {} }, x = 0, y = 0, size = 8, add = 0 }
      core.canvas_font_sync(c)
      core.canvas_font_draw(c, "x", a_vertex, a_texcoord)
    end,
    err = "holds no synced font record" },
  { name = "a text that is no string",
    call = function() core.canvas_font_draw(cursor(0, 0), {}, a_vertex, a_texcoord) end,
    err = "bad argument #2" },
  { name = "a location that is no number",
    call = function() core.canvas_font_draw(cursor(0, 0), "x", "here", a_texcoord) end,
    err = "bad argument #3" },
  { name = "a second location missing",
    call = function() core.canvas_font_draw(cursor(0, 0), "x", a_vertex) end,
    err = "bad argument #4" },
  { name = "a cursor that is no table",
    call = function() core.canvas_font_sync("cursor") end,
    err = "bad argument #1" },
  { name = "a font record without chars",
    call = function() core.fontdata_sync({ size = 8 }) end,
    err = "font record has no chars table" },
}, function(c)
  check.raises(c.call, c.err)
end)

check.test("a font record with only the space", function()
  local rec = { size = 8, chars = { [32] = { add = 5, w = 1 } }, images = { 7 } }
  core.fontdata_sync(rec)
  local v = kpack.load(kpack.tostring(rec[0]), { 4 + 66 * 40, "s32", "f32", "f32" })
  check.same({ v[2], v[3], v[4] }, { 7, 5, 0 }, "image, add and a missing x")
end)

gles.DeleteBuffer(buffer)
ctx:close()
check.done()
