-- The canvas on a headless window with real GL: the view fit and its
-- numbers, viewports of layouts and children, and blits, flat quads, strips
-- and text drawn through the framework object and read back.
local check = require "check"
local wintest = require "wintest"
local glcontext = require "glcontext"
local textpix = require "textpix"

local W, H = 128, 96
local win = wintest.headless { width = W, height = H }
local gles = require "gles"
local gl = gles.gles1
local kit = require "morvex.tindelkit"
local kgrd = require "morvex.grd"
local ffi = require "ffi"

local tindel = kit.bake { gl = gl, win = win, disable_sounds = true }
local canvas = tindel.canvas
local font = canvas.font

-- A window of another size, for the fit's numbers: a child canvas that
-- sees it instead of the real one.
local function on_window(w, h)
  local c = canvas.child()
  c.win = { width = w, height = h, info = function() end }
  return c
end

check.test("the canvas bakes with its buffer, scratch block and the built-in font", function()
  check.eq(tindel.opts.tindel, tindel)
  check.eq(canvas.tindel, tindel)
  check.eq(canvas.win, win)
  check.eq(canvas.gl, gl)
  check.eq(canvas.font.canvas, canvas)
  check.eq(canvas.flat.canvas, canvas)
  check.eq(type(canvas.vbuf[0]), "number")
  check.ok(tindel.buffers.data[canvas.vbuf], "a record of the buffer manager")
  check.eq(canvas.vdat_size, 1024)
  check.eq(require("morvex.pack").sizeof(canvas.vdat), 1024)
  check.eq(font.dat, tindel.fonts.get(1))
  check.same({ font.size, font.add, font.x, font.y }, { 16, 0, 0, 0 })
end)

check.cases("project23d and xyscale", {
  { name = "a wide window fits the height", w = 1920, h = 1080,
    m1 = 2.25, m6 = -4, x_scale = 4 / 3, y_scale = 1,
    points = { { 960, 540, 0, 0 }, { 1920, 1080, 426.6666667, 240 }, { 0, 0, -426.6666667, -240 } } },
  { name = "a tall window fits the width", w = 480, h = 800,
    m1 = 3, m6 = -1.8, x_scale = 1, y_scale = 20 / 9,
    points = { { 240, 400, 0, 0 }, { 480, 800, 320, 533.3333333 } } },
  { name = "a window of the view's aspect", w = 1280, h = 960,
    m1 = 3, m6 = -4, x_scale = 1, y_scale = 1,
    points = { { 1280, 960, 320, 240 }, { 640, 0, 0, -240 } } },
}, function(c)
  local cv = on_window(c.w, c.h)
  local m = cv.project23d(640, 480, 0.25, 1920)
  check.eq(cv.pmtx, m)
  check.eq(#m, 16)
  check.near(m[1], c.m1, 1e-12, "element 1")
  check.near(m[6], c.m6, 1e-12, "element 6")
  check.near(m[11], -1921 / 1919, 1e-12, "element 11")
  check.eq(m[12], -1)
  check.near(m[15], -3840 / 1919, 1e-12, "element 15")
  for _, i in ipairs { 2, 3, 4, 5, 7, 8, 9, 10, 13, 14, 16 } do check.eq(m[i], 0, "element " .. i) end
  check.near(cv.x_scale, c.x_scale, 1e-12, "x_scale")
  check.near(cv.y_scale, c.y_scale, 1e-12, "y_scale")
  check.same({ cv.view_width, cv.view_height, cv.view_fov, cv.view_depth }, { 640, 480, 0.25, 1920 })
  check.same({ cv.x_origin, cv.y_origin, cv.x_size, cv.y_size }, { c.w / 2, c.h / 2, c.w, c.h })
  for _, p in ipairs(c.points) do
    local x, y = cv.xyscale(p[1], p[2])
    check.near({ x, y }, { p[3], p[4] }, 1e-6, "xyscale " .. p[1] .. "," .. p[2])
  end
end)

check.test("a layout rectangle is fitted, centred on its own middle", function()
  local cv = on_window(1920, 1080)
  cv.layout = { x = 100, y = 50, w = 800, h = 600 }
  cv.project23d(640, 480, 0.25, 1920)
  check.same({ cv.x_origin, cv.y_origin, cv.x_size, cv.y_size }, { 500, 350, 800, 600 })
  check.same({ cv.xyscale(900, 650) }, { 320, 240 })
end)

-- The binding's Get gives a query's first value only; the viewport has four.
ffi.cdef "void glGetIntegerv(unsigned int pname, int32_t *data);"
local function viewport()
  local v = ffi.new("int32_t[4]")
  ffi.C.glGetIntegerv(gles.VIEWPORT, v)
  return { v[0], v[1], v[2], v[3] }
end

check.test("viewport of a half-height layout and of a child with its own", function()
  canvas.layout = { x = 0, y = 0, w = W, h = H / 2 }
  canvas.viewport()
  check.same(viewport(), { 0, H / 2, W, H / 2 }, "top half")
  local child = canvas.child()
  check.eq(child.layout, canvas.layout, "a child uses its parent's layout until it sets one")
  child.layout = false
  child.viewport()
  check.same(viewport(), { 0, 0, W, H }, "the child's whole window")
  child.project23d(W, H, 1, 100)
  canvas.project23d(W, H, 1, 100)
  check.same({ child.x_size, child.y_size }, { W, H })
  check.same({ canvas.x_size, canvas.y_size }, { W, H / 2 })
  check.ok(child.pmtx ~= canvas.pmtx, "each has its own matrix")
  check.eq(child.vbuf, canvas.vbuf, "both draw through the parent's buffer")
  check.eq(rawget(child, "vbuf"), nil)
  check.eq(child.font, canvas.font)
  canvas.layout = { x = 16, y = 8, w = 64, h = 32 }
  canvas.viewport()
  check.same(viewport(), { 16, H - 40, 64, 32 }, "GL counts y from the bottom")
  canvas.layout = nil
  canvas.viewport()
  check.same(viewport(), { 0, 0, W, H })
end)

check.test("xyscale before any project23d names the cause", function()
  local fresh = require("morvex.tindelkit.canvas").bake { tindel = tindel, gl = gl }
  check.raises(function() fresh.xyscale(1, 1) end, "call project23d first")
end)

check.cases("font.width", {
  { text = "", size = 8, want = 0 },
  { text = "a", size = 8, want = 8 },
  { text = "twelve bytes", size = 8, want = 96 },
  { text = "abc", size = 16, want = 48 },
  { text = "abc", size = 8, add = 2, want = 30 },
  { text = "\1\200x", size = 8, want = 24, name = "bytes without a glyph count as the space" },
  { text = 1234, size = 8, want = 32, name = "a number is its text" },
}, function(c)
  font.set(tindel.fonts.get(1))
  font.set_size(c.size, c.add)
  check.eq(font.width(c.text), c.want)
end)

check.test("the cursor's set, set_size and set_xy", function()
  local f1 = tindel.fonts.get(1)
  font.set(f1)
  font.set_size(8, 3)
  font.set_xy(10, 20)
  check.same({ font.size, font.add, font.x, font.y }, { 8, 3, 10, 20 })
  font.set_xy(nil, 5)
  check.same({ font.x, font.y }, { 10, 5 }, "a missing coordinate is kept")
  font.set_size(12)
  check.eq(font.add, 0, "add defaults to 0")
  font.set()
  check.eq(font.dat, f1, "set with no font keeps the current one")
  check.same({ font.size, font.add, font.x, font.y }, { 16, 0, 0, 0 })
end)

-- Drawing ---------------------------------------------------------------------

-- View units are window pixels, (0, 0) at the top-left: the projection the
-- framework's users load, with the translation they add.
local function pixel_view()
  textpix.pixel_view(canvas)
end

local function clear(r, g, b, a)
  gles.ClearColor(r, g, b, a)
  gles.Clear(gles.COLOR_BUFFER_BIT)
end

-- The pixel at (x, y) from the top-left.
local function pixel(x, y)
  return { glcontext.pixel(x, H - 1 - y) }
end

local function want_pixel(x, y, want, label)
  check.near(pixel(x, y), want, 1, label or ("pixel " .. x .. "," .. y))
end

local RED, GREEN, BLUE, WHITE = { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 },
  { 255, 255, 255, 255 }
local BLACK = { 0, 0, 0, 255 }

-- A 4 x 4 image of four 2 x 2 quadrants (red, green / blue, white) as a
-- texture record of the image manager.
local function quadrants()
  local g = kgrd.create("U8_ARGB", 4, 4, 1)
  local rows = {}
  for y = 0, 3 do
    for x = 0, 3 do
      local c = y < 2 and (x < 2 and RED or GREEN) or (x < 2 and BLUE or WHITE)
      rows[#rows + 1] = string.char(c[4], c[1], c[2], c[3])
    end
  end
  g:pixels(0, 0, 4, 4, table.concat(rows))
  local t = tindel.images.upload_grd(nil, g)
  g:destroy()
  return t
end

local tex = quadrants()

check.test("blit draws a whole texture at its pixel size", function()
  pixel_view()
  check.same({ tex.width, tex.height, tex.texture_width, tex.texture_height }, { 4, 4, 16, 16 })
  canvas.blit(tex, 10, 20)
  gles.CheckError()
  for _, p in ipairs {
    { 10, 20, RED }, { 11, 21, RED }, { 12, 20, GREEN }, { 13, 21, GREEN },
    { 10, 22, BLUE }, { 13, 23, WHITE }, { 9, 20, BLACK }, { 14, 20, BLACK }, { 10, 24, BLACK },
  } do
    want_pixel(p[1], p[2], p[3])
  end
end)

check.test("blit of a part stretched, and blits of no size", function()
  pixel_view()
  -- The bottom-right quadrant stretched to 16 x 16.
  canvas.blit(tex, 40, 30, 2, 2, 2, 2, 16, 16)
  -- Magnified with linear filtering: only away from its edges is it the
  -- quadrant's colour alone.
  want_pixel(48, 38, WHITE, "centre")
  want_pixel(44, 34, WHITE)
  want_pixel(51, 41, WHITE)
  want_pixel(39, 38, BLACK, "left of it")
  want_pixel(56, 38, BLACK, "right of it")
  clear(0, 0, 0, 1)
  canvas.blit(tex, 5, 5, 0, 0, 4, 4, 0, 16)
  canvas.blit(tex, 5, 5, 0, 0, 4, 4, 16, 0)
  want_pixel(6, 6, BLACK, "cw or ch 0 draws nothing")
end)

check.test("flat.quad with two corners and with four", function()
  pixel_view()
  gl.Color(1, 0, 0, 1)
  canvas.flat.quad(10, 10, 30, 20)
  want_pixel(10, 10, RED)
  want_pixel(29, 19, RED)
  want_pixel(30, 15, BLACK)
  want_pixel(20, 20, BLACK)
  -- A diamond, corners in order around it.
  gl.Color(0, 1, 0, 1)
  canvas.flat.quad(60, 10, 80, 30, 60, 50, 40, 30)
  want_pixel(60, 30, GREEN, "centre")
  want_pixel(60, 12, GREEN, "near the top corner")
  want_pixel(45, 30, GREEN, "near the left corner")
  want_pixel(42, 12, BLACK, "outside, top left")
  want_pixel(78, 48, BLACK, "outside, bottom right")
  -- Numbers written as text still draw, as the arithmetic takes them.
  gl.Color(0, 0, 1, 1)
  canvas.flat.quad("100", "10", "110", 20)
  want_pixel(105, 15, BLUE, "corners given as text")
  gles.CheckError()
  check.ok(gl.fix.client[gl.TEXTURE_COORD_ARRAY], "texture coordinates on again")
  check.ok(gl.fix.client[gl.TEXTURE_2D], "texturing on again")
end)

-- A rectangle from (x1, y1) to (x2, y2) as four vertices of `fmt`, with
-- texture coordinates over the whole texture and one colour for all.
local function strip(fmt, x1, y1, x2, y2, rgba)
  local corners = { { x1, y1, 0, 0 }, { x2, y1, 0.25, 0 }, { x1, y2, 0, 0.25 }, { x2, y2, 0.25, 0.25 } }
  local list = {}
  for _, v in ipairs(corners) do
    list[#list + 1], list[#list + 2], list[#list + 3] = v[1], v[2], 0
    if fmt:find("uv") then list[#list + 1], list[#list + 2] = v[3], v[4] end
    if fmt:find("rgba") then
      for i = 1, 4 do list[#list + 1] = rgba[i] end
    end
  end
  return list
end

check.cases("flat.tristrip in its four formats", {
  { fmt = "xyz", color = { 0, 0, 1, 1 }, inside = BLUE },
  { fmt = "xyzrgba", color = { 1, 1, 1, 1 }, rgba = { 0, 1, 0, 1 }, inside = GREEN },
  { fmt = "xyzrgba", name = "colours times the current colour", color = { 1, 0, 1, 1 },
    rgba = { 1, 1, 0, 1 }, inside = RED },
  -- The texture's top-left quarter: its 4 x 4 image, pixel for pixel.
  { fmt = "xyzuv", color = { 1, 1, 1, 1 }, inside = RED, far = WHITE },
  { fmt = "xyzuvrgba", color = { 1, 1, 1, 1 }, rgba = { 0, 1, 1, 1 }, inside = BLACK,
    far = { 0, 255, 255, 255 } },
}, function(c)
  pixel_view()
  gl.Color(c.color[1], c.color[2], c.color[3], c.color[4])
  gles.BindTexture(gles.TEXTURE_2D, tex.id)
  canvas.flat.tristrip(c.fmt, strip(c.fmt, 20, 20, 24, 24, c.rgba))
  gles.CheckError()
  want_pixel(20, 20, c.inside, "inside")
  want_pixel(23, 23, c.far or c.inside, "far corner")
  want_pixel(19, 21, BLACK, "outside")
  want_pixel(24, 24, BLACK, "outside")
  check.ok(gl.fix.client[gl.TEXTURE_COORD_ARRAY], "texture coordinates on again")
  check.ok(gl.fix.client[gl.TEXTURE_2D], "texturing on again")
  check.ok(not gl.fix.client[gl.COLOR_ARRAY], "colour array off again")
end)

check.test("flat.tristrip grows the scratch block, never shrinks it, and takes no list", function()
  pixel_view()
  local big = {}
  for i = 1, 2000 do big[i] = 0 end
  canvas.flat.tristrip("xyz", big)
  check.eq(canvas.vdat_size, 8000)
  check.eq(require("morvex.pack").sizeof(canvas.vdat), 8000)
  canvas.flat.tristrip("xyz", { 0, 0, 0, 1, 0, 0, 0, 1, 0 })
  check.eq(canvas.vdat_size, 8000)
  canvas.flat.tristrip("xyz", {})
  gles.CheckError()
  check.raises(function() canvas.flat.tristrip("xy", {}) end, "unknown vertex format xy")
end)

-- Text: white glyph pixels on black.
local function text_pixels()
  return textpix.snapshot(glcontext.read_pixels, W, H, WHITE, BLACK)
end

local function expected(text, x, y, opts)
  opts = opts or {}
  opts.width, opts.height = W, H
  return textpix.expected(text, x, y, opts)
end

local function draw_text(text, x, y, size)
  font.set(tindel.fonts.get(1))
  font.set_size(size or 8)
  font.set_xy(x, y)
  font.draw(text)
end

check.test("the built-in font at size 8 on integer positions, pixel for pixel", function()
  pixel_view()
  draw_text("Hello, World!", 3, 4)
  draw_text("{[gjpqy_|~]}", 0, 20)
  draw_text("0123456789", 40, 88)
  -- the last column of the atlas, whose quads reach one texel past its edge
  draw_text("/?O_o\127", 16, 60)
  gles.CheckError()
  local want = expected("Hello, World!", 3, 4)
  for k, v in pairs(expected("{[gjpqy_|~]}", 0, 20)) do want[k] = v end
  for k, v in pairs(expected("0123456789", 40, 88)) do want[k] = v end
  for k, v in pairs(expected("/?O_o\127", 16, 60)) do want[k] = v end
  textpix.same(text_pixels(), want, W, H)
end)

check.test("a 1000-byte text draws whole", function()
  pixel_view()
  local parts = {}
  for i = 1, 100 do parts[i] = ("%09d "):format(i) end
  local text = table.concat(parts)
  check.eq(#text, 1000)
  -- Only its last glyphs are in the window.
  local x = W - 8 * 1000 + 8
  draw_text(text, x, 40)
  gles.CheckError()
  local want = expected(text, x, 40)
  check.ok(textpix.count(want) > 100, "glyphs in the window")
  textpix.same(text_pixels(), want, W, H)
end)

check.test("quad, text, quad in one frame: each quad draws with its own program", function()
  pixel_view()
  gl.Color(1, 0, 0, 1)
  canvas.flat.quad(0, 0, 20, 20)
  gl.Color(1, 1, 1, 1)
  draw_text("T", 30, 4)
  gl.Color(0, 0, 1, 1)
  canvas.flat.quad(60, 0, 80, 20)
  canvas.blit(tex, 100, 0)
  want_pixel(10, 10, RED)
  want_pixel(70, 10, BLUE)
  want_pixel(79, 19, BLUE)
  -- The blit after them: blue times the texture.
  want_pixel(100, 0, BLACK)
  want_pixel(102, 2, { 0, 0, 255, 255 })
  local t = textpix.expected("T", 30, 4, { width = W, height = H })
  for i in pairs(t) do
    local x, y = i % W, math.floor(i / W)
    want_pixel(x, y, WHITE, "T pixel " .. x .. "," .. y)
  end
end)

-- A script draws its own geometry from client arrays (strings given to
-- gl.VertexPointer) between the framework's draws.  GL reads such an array
-- from client memory only while no array buffer is bound, so every draw of
-- the canvas and of a sprite sheet, and the cutting of a sheet, lets go of
-- the buffer it used.
local CLIENT_QUAD = glcontext.floats { 90, 60, 110, 60, 90, 80, 110, 80 }
local function client_quad()
  gl.DisableClientState(gl.TEXTURE_COORD_ARRAY)
  gl.Disable(gl.TEXTURE_2D)
  gl.Color(0, 1, 0, 1)
  gl.VertexPointer(2, gl.FLOAT, 0, CLIENT_QUAD)
  gl.DrawArrays(gl.TRIANGLE_STRIP, 0, 4)
  gl.EnableClientState(gl.TEXTURE_COORD_ARRAY)
  gl.Enable(gl.TEXTURE_2D)
end

tindel.images.set(tex, "quadrants")
local sheet = tindel.sheets.createimg("quadrants")
check.cases("client arrays draw after the framework's draws", {
  { name = "blit", draw = function() canvas.blit(tex, 0, 0) end },
  { name = "flat.quad", draw = function() canvas.flat.quad(0, 0, 4, 4) end },
  { name = "flat.tristrip", draw = function() canvas.flat.tristrip("xyz", { 0, 0, 0, 4, 0, 0, 0, 4, 0 }) end },
  { name = "text", draw = function() draw_text("T", 0, 0) end },
  { name = "cutting a sheet", draw = function() sheet:chop(1 / 2, 1 / 2) end },
  { name = "a sprite", draw = function() sheet:chop(1 / 2, 1 / 2); sheet:draw(1, 0, 0) end },
}, function(c)
  pixel_view()
  gl.Color(1, 1, 1, 1)
  c.draw()
  client_quad()
  gles.CheckError()
  want_pixel(100, 70, GREEN)
  check.eq(gles.Get(gles.ARRAY_BUFFER_BINDING), 0)
end)
sheet:free_vbuf()
tindel.sheets.set(nil, "quadrants")
tindel.images.set(nil, "quadrants")

check.test("text takes the current colour, and opaque white before any", function()
  pixel_view()
  gl.Color(0, 1, 0, 1)
  draw_text("g", 8, 8)
  local set = expected("g", 8, 8)
  local i = next(set)
  want_pixel(i % W, math.floor(i / W), GREEN, "green text")
  gl.fix.color = nil
  clear(0, 0, 0, 1)
  draw_text("Hi", 8, 8)
  textpix.same(text_pixels(), expected("Hi", 8, 8), W, H)
  -- Still no colour: the blit after the text uses the text's program and
  -- must not take the white the text used for a colour set.
  canvas.blit(tex, 100, 60)
  gles.CheckError()
  want_pixel(100, 60, RED, "blit after uncoloured text")
  want_pixel(103, 63, WHITE, "blit after uncoloured text")
  canvas.gl_default()
end)

check.cases("drawing calls refuse wrong arguments clearly", {
  { name = "blit of nothing", f = function() canvas.blit(nil, 1, 2) end,
    err = "blit: a texture record expected, got nil" },
  { name = "blit of a table that is no texture", f = function() canvas.blit({}, 1, 2) end,
    err = "without texture_width" },
  { name = "blit without a position", f = function() canvas.blit(tex) end,
    err = "blit: a position (cx, cy) expected, got nil, nil" },
  { name = "a quad of three numbers", f = function() canvas.flat.quad(1, 2, 3) end,
    err = "flat.quad: two corners or four expected" },
  { name = "a quad of seven numbers", f = function() canvas.flat.quad(1, 2, 3, 4, 5, 6, 7) end,
    err = "flat.quad: two corners or four expected" },
  { name = "a quad of a string", f = function() canvas.flat.quad(1, 2, "three", 4) end,
    err = "flat.quad: two corners or four expected" },
  { name = "a font id in place of its record", f = function() font.set(1) end,
    err = "set: a font record (fonts.get(id)) expected, got number" },
  { name = "a text size that is no number", f = function() font.set_size("big") end,
    err = "set_size: a size and an optional extra advance (numbers) expected, got string, nil" },
  { name = "no text size", f = function() font.set_size() end,
    err = "set_size: a size and an optional extra advance (numbers) expected, got nil, nil" },
  { name = "an extra advance that is no number", f = function() font.set_size(8, "wide") end,
    err = "got number, string" },
  { name = "a text position that is no number", f = function() font.set_xy(1, "top") end,
    err = "set_xy: numbers (or nil to keep a coordinate) expected, got number, string" },
  { name = "a strip of no list", f = function() canvas.flat.tristrip("xyz") end,
    err = "tristrip: a list of numbers expected, got nil" },
  { name = "the width of a table", f = function() font.width({}) end,
    err = "width: a text expected, got table" },
  { name = "the width of nothing", f = function() font.width() end,
    err = "width: a text expected, got nil" },
  { name = "a table for text", f = function() font.draw({}) end,
    err = "bad argument #1 to 'draw' (string expected, got table)" },
  { name = "no text", f = function() font.draw() end,
    err = "bad argument #1 to 'draw' (string expected, got nil)" },
}, function(c)
  pixel_view()
  check.raises(c.f, c.err)
end)

check.test("a text that is no string is the caller's error, at the caller's line", function()
  pixel_view()
  font.set(tindel.fonts.get(1))
  local line = debug.getinfo(1, "l").currentline + 1
  local err = check.raises(function() font.draw({}) end)
  check.contains(err, "canvas_test.lua:" .. line .. ": bad argument #1 to 'draw'")
  -- A number is drawn as its text, as the native call takes it.
  clear(0, 0, 0, 1)
  font.set_size(8)
  font.set_xy(4, 4)
  font.draw(42)
  textpix.same(text_pixels(), expected("42", 4, 4), W, H)
end)

-- The cursor's [0] is a plain table slot: whatever a script puts there, no
-- operation hands it to native code; each refuses it and names what it
-- found, and the cursor works again once its own copy is back.
check.test("a font cursor whose [0] was replaced is refused", function()
  pixel_view()
  font.set(tindel.fonts.get(1))
  local own = font[0]
  local other = require("morvex.tindelkit.canvas").bake { tindel = tindel, gl = gl }
  local file = assert(io.tmpfile())
  local kpack = require "morvex.pack"
  local ops = {
    draw = function() font.draw("hello") end,
    set_xy = function() font.set_xy(1, 2) end,
    set_size = function() font.set_size(8) end,
    set = function() font.set() end,
  }
  local values = {
    { "an open file", file, "a userdata" },
    { "a raw buffer", kpack.alloc(64), "a userdata" },
    { "a 64-byte string", ("x"):rep(64), "a string" },
    { "another cursor's copy", other.font[0], "a userdata" },
    { "a table", {}, "a table" },
    { "nothing", nil, "nothing" },
  }
  for _, v in ipairs(values) do
    for name, op in pairs(ops) do
      font[0] = v[2]
      check.raises(op, name .. ": the font cursor's [0] holds " .. v[3] .. ", not its native copy",
        v[1] .. " under " .. name)
    end
  end
  font[0] = own
  check.ok(file:write("intact") and file:seek("set") and file:read("*a") == "intact",
    "the file untouched")
  file:close()
  clear(0, 0, 0, 1)
  font.set(tindel.fonts.get(1))
  font.set_size(8)
  font.set_xy(10, 10)
  font.draw("back")
  textpix.same(text_pixels(), expected("back", 10, 10), W, H)
end)

check.test("draw without moving the cursor draws over the same place", function()
  pixel_view()
  font.set(tindel.fonts.get(1))
  font.set_size(8)
  font.set_xy(12, 12)
  font.draw("twice")
  font.draw("twice")
  check.eq(font.x, 12)
  textpix.same(text_pixels(), expected("twice", 12, 12), W, H)
end)

check.test("on a gl object without the emulation the text is a script strip", function()
  -- A true fixed-function pipeline has no fix: the same vertices go through
  -- flat.tristrip, and the cursor moves on past the text.
  local plain = setmetatable({ fix = false }, { __index = gl })
  local other = require("morvex.tindelkit.canvas").bake {
    tindel = tindel, gl = plain,
  }
  pixel_view()
  other.font.set_size(8)
  other.font.set_xy(4, 50)
  other.font.draw("Strip\0no")
  check.eq(other.font.x, 4 + 8 * 8, "x moved on by the width")
  textpix.same(text_pixels(), expected("Strip", 4, 50), W, H)
end)

check.test("a cursor with no font names the cause", function()
  local other = require("morvex.tindelkit.canvas").bake { tindel = tindel, gl = gl }
  other.font.dat = nil
  check.raises(function() other.font.draw("x") end, "has no font")
  check.raises(function() other.font.width("x") end, "has no font")
end)

check.test("a COLLADA triangle drawn through the canvas by morvex.qoq", function()
  local daefix = require "daefix"
  local kzips = require "morvex.zips"
  local dir = check.tmpdir("mesh")
  check.write(dir .. "/tri.dae", daefix.document {
    inputs = daefix.VERTEX_ONLY, vcount = "3", p = "0 1 2",
    positions = "10 60 0  50 60 0  10 90 0  0 0 0  0 0 0",
  })
  kzips.ioprefix = dir .. "/"
  local mesh = require("morvex.qoq").create_qoq()
  mesh:load_dae("tri.dae")
  kzips.ioprefix = ""
  pixel_view()
  gl.Color(1, 1, 0, 1)
  check.eq(mesh:draw_canvas(canvas), mesh)
  gles.CheckError()
  local YELLOW = { 255, 255, 0, 255 }
  want_pixel(12, 62, YELLOW, "near the right angle")
  want_pixel(25, 70, YELLOW, "inside")
  want_pixel(45, 85, BLACK, "beyond the long edge")
  want_pixel(60, 70, BLACK, "right of it")
  check.ok(gl.fix.client[gl.TEXTURE_2D], "texturing on again")
end)

check.test("after the framework's stop and start the canvas draws again", function()
  local old = canvas.vbuf[0]
  tindel.stop()
  check.eq(canvas.vbuf[0], nil, "buffer deleted")
  check.eq(tindel.fonts.get(1), nil, "fonts freed")
  tindel.start()
  check.eq(type(canvas.vbuf[0]), "number", "a new buffer")
  check.ok(tindel.fonts.get(1), "the built-in font is back")
  pixel_view()
  gl.Color(1, 0, 0, 1)
  canvas.flat.quad(0, 0, 8, 8)
  gl.Color(1, 1, 1, 1)
  draw_text("ok", 20, 20)
  want_pixel(4, 4, RED)
  local want = expected("ok", 20, 20)
  for i in pairs(want) do
    local x, y = i % W, math.floor(i / W)
    want_pixel(x, y, WHITE, "text pixel " .. x .. "," .. y)
  end
  check.ok(old ~= nil)
end)

-- An application that set its font once keeps drawing with it: the cursor
-- takes the font's new record (with a native copy that points at the new
-- glyph block, the old one being collected) and keeps its size.
check.test("the font cursor follows its font across the framework's stop and start", function()
  tindel.fonts.load(1, "once")
  font.set(tindel.fonts.get("once"))
  font.set_size(8, 0)
  tindel.stop()
  tindel.start()
  check.ok(font.dat == tindel.fonts.get("once"), "the cursor holds the font's new record")
  check.same({ font.size, font.add }, { 8, 0 }, "and keeps its size")
  collectgarbage("collect")
  collectgarbage("collect")
  pixel_view()
  clear(0, 0, 0, 1)
  gl.Color(1, 1, 1, 1)
  font.set_xy(30, 40)
  font.draw("once")
  local want = expected("once", 30, 40)
  check.ok(next(want), "the text has pixels")
  for i in pairs(want) do
    local x, y = i % W, math.floor(i / W)
    want_pixel(x, y, WHITE, "text pixel " .. x .. "," .. y)
  end
  -- A font unloaded while stopped is not brought back for the cursor.
  tindel.stop()
  tindel.fonts.unload("once")
  tindel.start()
  check.eq(tindel.fonts.get("once"), nil)
  font.set(tindel.fonts.get(1))
end)

-- Batching: texts drawn one after another go into one held draw, which GL
-- gets before anything else reaches it. ------------------------------------

local core = require "morvex.tindelkit.core"
local glcount = require "glcount"

-- The glyph pixels of texts placed at once: { text, x, y } each.
local function expected_all(list)
  local want = {}
  for _, t in ipairs(list) do
    for k, v in pairs(expected(t[1], t[2], t[3])) do want[k] = v end
  end
  return want
end

check.test("a run of texts makes GL calls only for the first", function()
  local cgl, calls = glcount.emulation()
  local t2 = kit.bake { gl = cgl, win = win, disable_sounds = true }
  local f = t2.canvas.font
  textpix.pixel_view(t2.canvas)
  clear(0, 0, 0, 1)
  f.set(t2.fonts.get(1))
  f.set_size(8)
  f.set_xy(2, 2)
  f.draw("first")
  calls.reset()
  for i = 1, 5 do
    f.set_xy(2, 2 + 10 * i)
    f.draw("more " .. i)
  end
  check.eq(calls.total(), 0, "GL calls for the texts after the first")
  check.ok(core.canvas_font_batched(t2.fonts.get(1).images[1].id), "the batch is open")
  -- A colour of its own, or a move of the view, is a GL call: the batch
  -- is drawn first and the next text begins another.
  cgl.Color(1, 1, 1, 1)
  f.draw("colour")
  check.eq(calls.count("Uniform4f"), 1)
  cgl.Translate(0, 0, 0)
  f.draw("moved")
  check.eq(calls.count("UniformMatrix4f"), 1)
  local list = { { "first", 2, 2 } }
  for i = 1, 5 do list[#list + 1] = { "more " .. i, 2, 2 + 10 * i } end
  list[#list + 1] = { "colour", 2, 52 }
  list[#list + 1] = { "moved", 2, 52 }
  textpix.same(text_pixels(), expected_all(list), W, H)
  t2.stop()
end)

check.test("texts between colour, view and font changes keep their own", function()
  pixel_view()
  clear(0, 0, 0, 1)
  local other = tindel.fonts.load(1, "second atlas")
  check.ok(other.images[1].id ~= tindel.fonts.get(1).images[1].id, "two atlases")
  font.set(tindel.fonts.get(1))
  font.set_size(8)
  gl.Color(1, 0, 0, 1)
  font.set_xy(0, 0)
  font.draw("red")
  gl.Color(0, 1, 0, 1)
  font.set_xy(0, 10)
  font.draw("green")
  gl.PushMatrix()
  gl.Translate(40, 0, 0)
  font.set_xy(0, 20)
  font.draw("moved")
  gl.PopMatrix()
  font.set(other)
  font.set_size(8)
  font.set_xy(0, 30)
  font.draw("other")
  font.set(tindel.fonts.get(1))
  font.set_size(8)
  font.set_xy(0, 40)
  font.draw("back")
  local function all(text, x, y, colour)
    for i in pairs(expected(text, x, y)) do
      want_pixel(i % W, math.floor(i / W), colour, text .. " pixel")
    end
  end
  all("red", 0, 0, RED)
  all("green", 0, 10, GREEN)
  all("moved", 40, 20, GREEN)
  all("other", 0, 30, GREEN)
  all("back", 0, 40, GREEN)
  want_pixel(1, 21, BLACK, "nothing where the moved text would have been")
  tindel.fonts.unload("second atlas")
  gl.Color(1, 1, 1, 1)
end)

check.test("a draw between two texts lands between them", function()
  pixel_view()
  clear(0, 0, 0, 1)
  gl.Color(1, 1, 1, 1)
  draw_text("under", 4, 4)
  gl.Color(0, 0, 1, 1)
  canvas.flat.quad(0, 0, 60, 14)  -- covers the first text
  gl.Color(1, 1, 1, 1)
  draw_text("over", 4, 4)
  for i in pairs(expected("under", 4, 4)) do
    local x, y = i % W, math.floor(i / W)
    if not expected("over", 4, 4)[i] then want_pixel(x, y, BLUE, "under pixel " .. x .. "," .. y) end
  end
  for i in pairs(expected("over", 4, 4)) do
    want_pixel(i % W, math.floor(i / W), WHITE, "over pixel")
  end
end)

-- Pixels read straight through GL, as code using the ffi would: only
-- what was handed to GL is there.
local function raw_pixel(x, y)
  local px = ffi.new("uint8_t[4]")
  ffi.C.glReadPixels(x, H - 1 - y, 1, 1, 0x1908, 0x1401, px)
  return { px[0], px[1], px[2], px[3] }
end

check.cases("whatever hands GL back draws the held texts first", {
  { name = "a call of the GL binding", hand = function() gles.GetError() end },
  { name = "a swap of the window", hand = function() win:swap() end },
  { name = "making the window's context current", hand = function() win:context() end },
  { name = "the batcher's flush", hand = function() core.flush() end },
}, function(c)
  pixel_view()
  clear(0, 0, 0, 1)
  gl.Color(1, 1, 1, 1)
  draw_text("held", 20, 30)
  local i = next(expected("held", 20, 30))
  local x, y = i % W, math.floor(i / W)
  check.same(raw_pixel(x, y), BLACK, "not drawn yet")
  c.hand()
  check.same(raw_pixel(x, y), WHITE, "drawn")
  check.ok(not core.canvas_font_batched(tindel.fonts.get(1).images[1].id), "the batch is closed")
end)

-- Once drawn, the arrays the batch gave GL point into the canvas's buffer,
-- which GL reads only within its store: a later draw that gives no arrays
-- of its own, however many vertices it asks for, reads nothing outside GL.
check.test("a draw after the texts reads no array outside GL's buffers", function()
  pixel_view()
  gl.Color(1, 1, 1, 1)
  draw_text("gone", 2, 2)
  core.flush()
  local p = gl.program("pos_tex")
  check.eq(gles.Get(gles.CURRENT_PROGRAM), p[0], "the text's program is current")
  check.eq(gles.Get(gles.ARRAY_BUFFER_BINDING), 0, "no array buffer left bound")
  for _, loc in ipairs { p:attrib("a_vertex"), p:attrib("a_texcoord") } do
    check.eq(gles.GetVertexAttrib(loc, gles.VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), canvas.vbuf[0],
      "attribute " .. loc .. " reads the canvas's buffer")
    gles.EnableVertexAttribArray(loc)
  end
  gles.core.DrawArrays(gles.TRIANGLES, 0, 3000000)
  check.eq(gles.GetError(), 0)
end)

check.test("a text longer than one draw's block, among short ones", function()
  pixel_view()
  clear(0, 0, 0, 1)
  gl.Color(1, 1, 1, 1)
  local parts = {}
  for i = 1, 600 do parts[i] = ("%09d "):format(i) end
  local long = table.concat(parts)  -- 6000 glyphs, past the 4096 of a draw
  local x = W - 8 * #long + 8
  draw_text("short", 2, 2)
  draw_text(long, x, 40)
  draw_text("after", 2, 80)
  textpix.same(text_pixels(), expected_all { { "short", 2, 2 }, { long, x, 40 }, { "after", 2, 80 } },
    W, H)
end)

check.done()
