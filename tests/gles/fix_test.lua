-- glesfix: the fixed-function emulation drawn by Mesa and read back, with
-- its GL calls counted to see what it sends and what it spares.
local check = require "check"
local glcontext = require "glcontext"
local glcount = require "glcount"
local glesfix = require "glesfix"

local W, H = 16, 16
local ctx = glcontext.open { width = W, height = H }
local gles = require "gles"

-- The whole viewport, and its bottom-left quarter, as triangle strips.
local QUAD = glcontext.floats { -1, -1, 1, -1, -1, 1, 1, 1 }
local CORNER = glcontext.floats { -1, -1, 0, -1, -1, 0, 0, 0 }
local UV = glcontext.floats { 0, 0, 1, 0, 0, 1, 1, 1 }

local function colours(r, g, b, a)
  local list = {}
  for i = 0, 3 do
    list[4 * i + 1], list[4 * i + 2], list[4 * i + 3], list[4 * i + 4] = r, g, b, a
  end
  return glcontext.floats(list)
end

-- A 2x2 texture: red, green along the bottom row, blue, white above.
local texture = gles.GenTexture()
gles.BindTexture(gles.TEXTURE_2D, texture)
for _, p in ipairs { gles.TEXTURE_MIN_FILTER, gles.TEXTURE_MAG_FILTER } do
  gles.TexParameter(gles.TEXTURE_2D, p, gles.NEAREST)
end
for _, p in ipairs { gles.TEXTURE_WRAP_S, gles.TEXTURE_WRAP_T } do
  gles.TexParameter(gles.TEXTURE_2D, p, gles.CLAMP_TO_EDGE)
end
gles.TexImage2D(gles.TEXTURE_2D, 0, gles.RGBA, 2, 2, 0, gles.RGBA, gles.UNSIGNED_BYTE,
  "\255\0\0\255" .. "\0\255\0\255" .. "\0\0\255\255" .. "\255\255\255\255")
gles.CheckError()

local RED, GREEN, BLUE, WHITE = { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 },
  { 255, 255, 255, 255 }
local BLACK, CLEAR = { 0, 0, 0, 255 }, { 0, 0, 0, 0 }
local GREY = { 51, 51, 51, 51 } -- the clear colour below

local function clear()
  gles.ClearColor(0.2, 0.2, 0.2, 0.2)
  gles.Clear(gles.COLOR_BUFFER_BIT)
end

local function pixel(x, y)
  return { glcontext.pixel(x, y) }
end

-- Within one step of rounding.
local function want_pixel(x, y, want, label)
  check.near(pixel(x, y), want, 1, label or ("pixel " .. x .. "," .. y))
end

-- A new emulation over a counting face, both matrices the identity.
local function emulation()
  local face, calls = glcount.wrap(gles)
  local gl = glesfix.create(face)
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadIdentity()
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  return gl, calls
end

local gl, calls = emulation()

check.test("the gl object of the face", function()
  local g = gles.gles1
  check.ok(g.fix, "fix marks the emulation")
  check.eq(g.gles, gles)
  check.eq(g.UseProgram, gles.UseProgram)
  check.eq(g.core.DrawArrays, require("gles.core").DrawArrays)
  check.eq(g.COLOR_ARRAY, 32886)
  check.ok(g.DrawArrays ~= gles.DrawArrays)
  for _, name in ipairs { "v_pos", "v_pos_color", "v_pos_tex", "v_pos_tex_color" } do
    check.eq(g.shaders[name].source:sub(1, 36), "#version 100\nprecision highp float;\n", name)
  end
  for _, name in ipairs { "f_color", "f_tex" } do
    check.eq(g.shaders[name].source:sub(1, 38), "#version 100\nprecision mediump float;\n", name)
  end
  for _, name in ipairs { "pos", "pos_color", "pos_tex", "pos_tex_color" } do
    check.ok(g.programs[name], name)
  end
end)

-- Each case turns the named client arrays on (the others off), gives the
-- pointers a draw of the quad needs and wants the program and the picture.
check.cases("the client arrays choose the program", {
  { name = "colour", color = { 1, 0, 0, 1 }, program = "pos",
    pixels = { { 3, 3, RED }, { 12, 12, RED } } },
  { name = "colour times colour array", arrays = { "COLOR_ARRAY" }, program = "pos_color",
    color = { 0.5, 1, 1, 1 }, array_color = { 1, 0.5, 0, 1 },
    pixels = { { 8, 8, { 128, 128, 0, 255 } } } },
  { name = "texture", arrays = { "TEXTURE_COORD_ARRAY" }, program = "pos_tex",
    color = { 1, 1, 1, 1 },
    pixels = { { 3, 3, RED }, { 12, 3, GREEN }, { 3, 12, BLUE }, { 12, 12, WHITE } } },
  { name = "texture times colour", arrays = { "TEXTURE_COORD_ARRAY" }, program = "pos_tex",
    color = { 0, 1, 1, 1 },
    pixels = { { 3, 3, BLACK }, { 12, 3, GREEN }, { 3, 12, BLUE }, { 12, 12, { 0, 255, 255, 255 } } } },
  { name = "texture times colour array", arrays = { "TEXTURE_COORD_ARRAY", "COLOR_ARRAY" },
    program = "pos_tex_color", color = { 1, 1, 1, 1 }, array_color = { 0, 0, 1, 1 },
    pixels = { { 3, 3, BLACK }, { 12, 3, BLACK }, { 3, 12, BLUE }, { 12, 12, BLUE } } },
  { name = "texture times both", arrays = { "COLOR_ARRAY", "TEXTURE_COORD_ARRAY" },
    program = "pos_tex_color", color = { 1, 1, 1, 0.5 }, array_color = { 1, 1, 0, 1 },
    pixels = { { 3, 3, { 255, 0, 0, 128 } }, { 12, 12, { 255, 255, 0, 128 } } } },
  { name = "vertex array plays no part", arrays = { "VERTEX_ARRAY", "NORMAL_ARRAY" },
    program = "pos", color = { 0, 0, 1, 1 }, pixels = { { 8, 8, BLUE } } },
}, function(c)
  for _, a in ipairs { "COLOR_ARRAY", "TEXTURE_COORD_ARRAY", "VERTEX_ARRAY", "NORMAL_ARRAY" } do
    gl.DisableClientState(gl[a])
  end
  for _, a in ipairs(c.arrays or {}) do gl.EnableClientState(gl[a]) end
  clear()
  gl.Color(unpack(c.color))
  gl.VertexPointer(2, gl.FLOAT, 0, QUAD)
  gl.TexCoordPointer(2, gl.FLOAT, 0, UV)
  gl.ColorPointer(4, gl.FLOAT, 0, colours(unpack(c.array_color or { 1, 1, 1, 1 })))
  calls.reset()
  gl.DrawArrays(gl.TRIANGLE_STRIP, 0, 4)
  gles.CheckError()
  local id = gl.programs[c.program][0]
  check.eq(gl.fix.cache.UseProgram, id, "the program made current")
  check.eq(gles.Get(gles.CURRENT_PROGRAM), id)
  for _, p in ipairs(c.pixels) do want_pixel(p[1], p[2], p[3]) end
  check.same(calls.of("core.DrawArrays")[1].args, { gl.TRIANGLE_STRIP, 0, 4 })
  check.same(gl.fix.pointer, {}, "pointers are forgotten after the draw")
end)

-- Draws the quad with the pointers the client arrays need.
local function draw(g, vertices)
  g = g or gl
  g.VertexPointer(2, g.FLOAT, 0, vertices or QUAD)
  if g.fix.client[g.TEXTURE_COORD_ARRAY] then g.TexCoordPointer(2, g.FLOAT, 0, UV) end
  if g.fix.client[g.COLOR_ARRAY] then g.ColorPointer(4, g.FLOAT, 0, colours(1, 1, 1, 1)) end
  g.DrawArrays(g.TRIANGLE_STRIP, 0, 4)
end

local function arrays_off(g)
  g.DisableClientState(g.COLOR_ARRAY)
  g.DisableClientState(g.TEXTURE_COORD_ARRAY)
end

-- A scrolled view: a quad at x 4096 to 4097 in the world with the view
-- moved 4096 to the left covers the right half of the viewport.  Computed
-- in 16-bit floats, 4097 reads as 4096 and the quad has no width.
check.test("positions far from the origin keep their fraction", function()
  arrays_off(gl)
  clear()
  gl.Color(1, 0, 0, 1)
  gl.PushMatrix()
  gl.Translate(-4096, 0, 0)
  gl.VertexPointer(2, gl.FLOAT, 0, glcontext.floats { 4096, -1, 4097, -1, 4096, 1, 4097, 1 })
  gl.DrawArrays(gl.TRIANGLE_STRIP, 0, 4)
  gl.PopMatrix()
  want_pixel(12, 8, RED, "inside the quad")
  want_pixel(3, 8, GREY, "left of it")
end)

check.test("switching programs when the client arrays change", function()
  arrays_off(gl)
  gl.Color(1, 1, 1, 1)
  draw()
  gl.EnableClientState(gl.TEXTURE_COORD_ARRAY)
  calls.reset()
  draw()
  check.eq(gl.fix.cache.UseProgram, gl.programs.pos_tex[0])
  local tex = gl.programs.pos_tex
  check.same(calls.names(), {
    "UseProgram", "UniformMatrix4f", "UniformMatrix4f",
    "VertexAttribPointer", "EnableVertexAttribArray",
    "VertexAttribPointer", "EnableVertexAttribArray",
    "Uniform4f", "core.DrawArrays",
  })
  check.same(calls.of("UseProgram")[1].args, { tex[0] })
  check.eq(calls.of("UniformMatrix4f")[1].args[1], tex:uniform("modelview"))
  check.eq(calls.of("UniformMatrix4f")[2].args[1], tex:uniform("projection"))
  check.eq(calls.of("VertexAttribPointer")[1].args[1], tex:attrib("a_vertex"))
  check.eq(calls.of("VertexAttribPointer")[2].args[1], tex:attrib("a_texcoord"))
  check.eq(gl.matrixdirty(gl.MODELVIEW), false)
  check.eq(gl.matrixdirty(gl.PROJECTION), false)
  gl.DisableClientState(gl.TEXTURE_COORD_ARRAY)
  calls.reset()
  draw()
  check.eq(gl.fix.cache.UseProgram, gl.programs.pos[0])
  check.same(calls.of("UseProgram")[1].args, { gl.programs.pos[0] })
end)

check.test("the colour is sent once for two draws", function()
  arrays_off(gl)
  gl.Color(0, 1, 0, 1)
  calls.reset()
  draw()
  draw()
  check.eq(calls.count("Uniform4f"), 1)
  local sent = calls.of("Uniform4f")[1].args
  check.same(sent, { gl.programs.pos:uniform("color"), 0, 1, 0, 1 })
  want_pixel(8, 8, GREEN)
  -- a new table is sent again, even with the same values
  gl.Color(0, 1, 0, 1)
  calls.reset()
  draw()
  check.eq(calls.count("Uniform4f"), 1)
  -- changing the current table in place is not seen
  gl.fix.color[1] = 1
  calls.reset()
  draw()
  check.eq(calls.count("Uniform4f"), 0)
  -- a program change sends it again
  gl.EnableClientState(gl.TEXTURE_COORD_ARRAY)
  calls.reset()
  draw()
  check.eq(calls.count("Uniform4f"), 1)
  arrays_off(gl)
end)

check.test("a draw with nothing changed sends only the arrays", function()
  arrays_off(gl)
  gl.Color(1, 1, 1, 1)
  draw()
  calls.reset()
  draw()
  check.same(calls.names(), { "VertexAttribPointer", "EnableVertexAttribArray", "core.DrawArrays" })
  check.same(calls.of("VertexAttribPointer")[1].args,
             { gl.programs.pos:attrib("a_vertex"), 2, gl.FLOAT, gl.FALSE, 0, QUAD })
end)

check.test("only the dirty matrix is sent again", function()
  arrays_off(gl)
  gl.Color(1, 0, 0, 1)
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  clear()
  draw(gl, CORNER)
  gl.Translate(1, 1, 0)
  gl.Color(0, 1, 0, 1)
  calls.reset()
  draw(gl, CORNER)
  local sent = calls.of("UniformMatrix4f")
  check.eq(#sent, 1)
  check.eq(sent[1].args[1], gl.programs.pos:uniform("modelview"))
  check.eq(sent[1].args[2], gl.matrix(gl.MODELVIEW))
  want_pixel(3, 3, RED)
  want_pixel(12, 12, GREEN)
  want_pixel(12, 3, GREY)
  -- the projection works the same way
  gl.MatrixMode(gl.PROJECTION)
  gl.Scale(0.5, 0.5, 1)
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  gl.Color(0, 0, 1, 1)
  clear()
  calls.reset()
  draw()
  check.eq(calls.count("UniformMatrix4f"), 2)
  want_pixel(1, 1, GREY)
  want_pixel(8, 8, BLUE)
  want_pixel(5, 10, BLUE)
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadIdentity()
  gl.MatrixMode(gl.MODELVIEW)
end)

check.test("the matrices reach a program chosen later", function()
  arrays_off(gl)
  gl.Color(1, 1, 1, 1)
  gl.LoadIdentity()
  gl.Translate(1, 1, 0)
  draw(gl, CORNER)
  gl.EnableClientState(gl.TEXTURE_COORD_ARRAY)
  clear()
  draw(gl, CORNER)
  -- the corner quad moved to the top right shows the whole texture there
  want_pixel(9, 9, RED)
  want_pixel(14, 14, WHITE)
  want_pixel(3, 3, GREY)
  local p = gl.programs.pos_tex
  local got = { gles.GetUniformf(p[0], p:uniform("modelview")) }
  check.same(got, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1 })
  gl.LoadIdentity()
  arrays_off(gl)
end)

check.cases("calls that make no GL call", {
  { name = "Color", function(g) g.Color(1, 0, 0, 1) end },
  { name = "Enable TEXTURE_2D", function(g) g.Enable(g.TEXTURE_2D) end },
  { name = "Enable LIGHTING", function(g) g.Enable(g.LIGHTING) end },
  { name = "Disable TEXTURE_2D", function(g) g.Disable(g.TEXTURE_2D) end },
  { name = "Disable LIGHTING", function(g) g.Disable(g.LIGHTING) end },
  { name = "Enable nil", function(g) g.Enable(nil) end },
  { name = "Disable false", function(g) g.Disable(false) end },
  { name = "EnableClientState", function(g) g.EnableClientState(g.COLOR_ARRAY) end },
  { name = "DisableClientState", function(g) g.DisableClientState(g.COLOR_ARRAY) end },
  { name = "VertexPointer", function(g) g.VertexPointer(2, g.FLOAT, 0, QUAD) end },
  { name = "TexCoordPointer", function(g) g.TexCoordPointer(2, g.FLOAT, 0, UV) end },
  { name = "ColorPointer", function(g) g.ColorPointer(4, g.FLOAT, 0, QUAD) end },
  { name = "matrix calls", function(g)
      g.MatrixMode(g.MODELVIEW); g.PushMatrix(); g.Translate(1, 2, 3); g.Rotate(9, 0, 0, 1)
      g.Scale(2, 2, 2); g.LoadMatrix(g.matrix(g.MODELVIEW)); g.PopMatrix()
    end },
  { name = "cached program", function(g) g.program("pos"); g.programs.pos:uniform("color") end },
  { name = "fix_program_changed", function(g) g.fix_program_changed() end },
}, function(c)
  local g, count = emulation()
  g.program("pos")
  g.programs.pos:uniform("color")
  count.reset()
  c[1](g)
  check.same(count.names(), {})
end)

check.cases("Enable and Disable", {
  { cap = "BLEND", gl_call = true },
  { cap = "DEPTH_TEST", gl_call = true },
  { cap = "TEXTURE_2D", gl_call = false },
  { cap = "LIGHTING", gl_call = false },
}, function(c)
  local g, count = emulation()
  local cap = g[c.cap]
  g.Enable(cap)
  check.eq(g.fix.client[cap], true)
  if c.gl_call then
    check.same(count.names(), { "Enable" })
    check.same(count.of("Enable")[1].args, { cap })
    check.eq(gles.IsEnabled(cap), true)
  end
  count.reset()
  g.Disable(cap)
  check.eq(g.fix.client[cap], false)
  check.same(count.names(), c.gl_call and { "Disable" } or {})
  check.eq(gles.IsEnabled(cap), false)
  g.Enable(nil)
  g.Enable(false)
  check.eq(g.fix.client[false], nil)
end)

check.test("client state and pointers are remembered", function()
  local g = emulation()
  g.EnableClientState(g.COLOR_ARRAY)
  check.eq(g.fix.client[g.COLOR_ARRAY], true)
  g.DisableClientState(g.COLOR_ARRAY)
  check.eq(g.fix.client[g.COLOR_ARRAY], false)
  g.VertexPointer(3, g.FLOAT, 12, QUAD)
  g.TexCoordPointer(2, g.FLOAT, 8, 16)
  g.ColorPointer(4, g.UNSIGNED_BYTE, 0)
  check.same(g.fix.pointer, {
    vertex = { 3, g.FLOAT, 12, QUAD }, texcoord = { 2, g.FLOAT, 8, 16 },
    color = { 4, g.UNSIGNED_BYTE, 0 },
  })
  check.eq(g.fix.color, nil)
  local c = { 1, 2, 3, 4 }
  g.Color(unpack(c))
  check.same(g.fix.color, c)
  check.ok(g.fix.color ~= c)
end)

check.test("before any Color the colour is never sent", function()
  local g, count = emulation()
  gles.ClearColor(1, 1, 1, 1)
  gles.Clear(gles.COLOR_BUFFER_BIT)
  draw(g)
  check.eq(count.count("Uniform4f"), 0)
  local p = g.programs.pos
  check.same({ gles.GetUniformf(p[0], p:uniform("color"), 4) }, { 0, 0, 0, 0 })
  want_pixel(8, 8, CLEAR)
end)

check.cases("draws that fail", {
  { name = "pointers are given again for each draw",
    want = "'DrawArrays' has no vertex array (give one with VertexPointer before each draw)",
    run = function(g)
      g.Color(1, 1, 1, 1)
      draw(g)
      g.DrawArrays(g.TRIANGLE_STRIP, 0, 4)
    end },
  { name = "texture array without its pointer", want = "'DrawArrays' has no texture coordinate "
      .. "array (TEXTURE_COORD_ARRAY is on: give one with TexCoordPointer before each draw)",
    run = function(g)
      g.EnableClientState(g.TEXTURE_COORD_ARRAY)
      g.VertexPointer(2, g.FLOAT, 0, QUAD)
      g.DrawArrays(g.TRIANGLE_STRIP, 0, 4)
    end },
  { name = "colour array without its pointer", want = "'DrawArrays' has no colour array "
      .. "(COLOR_ARRAY is on: give one with ColorPointer before each draw)",
    run = function(g)
      g.EnableClientState(g.COLOR_ARRAY)
      g.VertexPointer(2, g.FLOAT, 0, QUAD)
      g.DrawArrays(g.TRIANGLE_STRIP, 0, 4)
    end },
  { name = "a colour of three values", want = "bad argument #4 to 'Color' (number expected, got nil)",
    run = function(g)
      g.Color(1, 1, 1)
    end },
  { name = "no projection selected", want = "a nil value", fresh = true, run = function(g)
      g.MatrixMode(g.MODELVIEW)
      g.LoadIdentity()
      draw(g)
    end },
  { name = "more vertices than the client array holds", want = "reads 40 bytes of a string of 32",
    run = function(g)
      g.Color(1, 1, 1, 1)
      g.VertexPointer(2, g.FLOAT, 0, QUAD)
      g.DrawArrays(g.TRIANGLE_STRIP, 0, 5)
    end },
  { name = "texture coordinates short of the vertices", want = "reads 32 bytes of a string of 24",
    run = function(g)
      g.Color(1, 1, 1, 1)
      g.EnableClientState(g.TEXTURE_COORD_ARRAY)
      g.VertexPointer(2, g.FLOAT, 0, QUAD)
      g.TexCoordPointer(2, g.FLOAT, 0, UV:sub(1, 24))
      g.DrawArrays(g.TRIANGLE_STRIP, 0, 4)
    end },
  { name = "a program that does not build", want = "failed to build shader f_color", run = function(g)
      g.shaders.f_color.source = "#version 100\nnot glsl\n"
      draw(g)
    end },
}, function(c)
  local g
  if c.fresh then g = glesfix.create(gles) else g = emulation() end
  check.raises(function() c.run(g) end, c.want)
  gles.GetError()
end)

-- What a text or sprite draw does: select a program itself and draw.
local function direct_draw(g)
  local p = g.program("pos_tex")
  gles.UseProgram(p[0])
  gles.Uniform4f(p:uniform("color"), 0, 0, 0, 0)
end

check.test("after a program chosen directly the emulation selects again", function()
  local g, count = emulation()
  g.Color(1, 0, 0, 1)
  draw(g)
  direct_draw(g)
  g.fix_program_changed()
  check.eq(g.fix.cache.UseProgram, nil)
  check.eq(g.fix.cache.color, nil)
  clear()
  count.reset()
  draw(g)
  check.same(count.of("UseProgram")[1].args, { g.programs.pos[0] })
  check.eq(count.count("UniformMatrix4f"), 2)
  check.eq(count.count("Uniform4f"), 1)
  want_pixel(8, 8, RED)
end)

gles.DeleteTexture(texture)
ctx:close()

-- A lost context for real: a new context numbers its objects from the
-- start again, so the rebuilt program gets the very name the emulation
-- remembers from before.
check.test("forget also forgets the selected program and colour", function()
  local first = glcontext.open { width = W, height = H }
  local g, count = emulation()
  g.Color(1, 0, 0, 1)
  draw(g)
  want_pixel(8, 8, RED)
  local before = g.programs.pos[0]
  first:close()

  local second = glcontext.open { width = W, height = H }
  g.forget()
  check.eq(g.fix.cache.UseProgram, nil)
  check.eq(g.fix.cache.color, nil)
  check.eq(g.programs.pos[0], nil)
  clear()
  count.reset()
  g.Color(0, 1, 0, 1)
  draw(g)
  check.eq(g.programs.pos[0], before, "the same GL name again")
  check.same(count.of("UseProgram")[1].args, { before })
  check.eq(gles.Get(gles.CURRENT_PROGRAM), before)
  check.eq(count.count("Uniform4f"), 1)
  want_pixel(8, 8, GREEN)
  second:close()
end)

-- Each call is made on the line its function is defined on, and the error
-- must name that line: the face checks its arguments where the script
-- calls it, before anything reaches GL or the emulation's state.
check.cases("the face refuses arguments of the wrong type at the caller's line", {
  { name = "Color", n = 1, got = "string", call = function(g) g.Color("red", 1, 1, 1) end },
  { name = "Color", n = 4, got = "table", call = function(g) g.Color(1, 1, 1, {}) end },
  { name = "Enable", n = 1, got = "string", call = function(g) g.Enable("blend") end },
  { name = "Disable", n = 1, got = "table", call = function(g) g.Disable({}) end },
  { name = "EnableClientState", n = 1, got = "nil", call = function(g) g.EnableClientState() end },
  { name = "DisableClientState", n = 1, got = "boolean",
    call = function(g) g.DisableClientState(true) end },
  { name = "VertexPointer", n = 1, got = "string",
    call = function(g) g.VertexPointer("two", g.FLOAT, 0, QUAD) end },
  { name = "TexCoordPointer", n = 2, got = "nil", call = function(g) g.TexCoordPointer(2) end },
  { name = "ColorPointer", n = 3, got = "function",
    call = function(g) g.ColorPointer(4, g.FLOAT, print, QUAD) end },
  { name = "DrawArrays", n = 3, got = "string",
    call = function(g) g.VertexPointer(2, g.FLOAT, 0, QUAD); g.DrawArrays(g.TRIANGLES, 0, "all") end },
  { name = "MatrixMode", n = 1, got = "nil", call = function(g) g.MatrixMode(g.MODELVIEWS) end },
  { name = "MultMatrix", n = 1, got = "number", want = "table", call = function(g) g.MultMatrix(1) end },
  { name = "Translate", n = 1, got = "string", call = function(g) g.Translate("x", 0, 0) end },
  { name = "Translate", n = 3, got = "nil", call = function(g) g.Translate(1, 2) end },
  { name = "Rotate", n = 1, got = "string", call = function(g) g.Rotate("a", 0, 0, 1) end },
  { name = "Rotate", n = 4, got = "nil", call = function(g) g.Rotate(90, 0, 0) end },
  { name = "Scale", n = 2, got = "table", call = function(g) g.Scale(1, {}, 1) end },
}, function(c)
  local g, count = emulation()
  local before = g.matrix(g.MODELVIEW)[13]
  count.reset()
  local err = check.raises(function() c.call(g) end)
  local line = debug.getinfo(c.call, "S").linedefined
  check.eq(err, ("%s:%d: bad argument #%d to '%s' (%s expected, got %s)"):format(
    debug.getinfo(1, "S").short_src, line, c.n, c.name, c.want or "number", c.got))
  check.eq(count.total(), 0, "nothing reached GL")
  check.eq(g.matrix(g.MODELVIEW)[13], before, "no matrix changed")
end)

-- Strings that read as numbers are taken, as the binding takes them.
check.test("the face takes strings that read as numbers", function()
  local g = emulation()
  g.Translate("2", "0x10", 0)
  check.eq(g.matrix(g.MODELVIEW)[13], 2)
  check.eq(g.matrix(g.MODELVIEW)[14], 16)
  g.Color("1", 0, 0, "1")
  check.same(g.fix.color, { 1, 0, 0, 1 })
  g.EnableClientState(tostring(g.TEXTURE_COORD_ARRAY))
  check.eq(g.fix.client[g.TEXTURE_COORD_ARRAY], true)
  g.DisableClientState(g.TEXTURE_COORD_ARRAY)
end)

check.done()
