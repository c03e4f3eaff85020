-- The gl object the framework draws through: a small emulation of the old
-- fixed-function calls (current colour, enable flags, client arrays, array
-- pointers, matrix stacks, draw) on OpenGL ES 2.0, with four built-in
-- programs chosen by the client arrays that are on.  It is a glescode
-- object over the face gles, so whatever it does not define reaches the
-- face, and so GL, unchanged.
--
--   local gl = require("gles").gles1
--   gl.MatrixMode(gl.PROJECTION); gl.LoadIdentity()
--   gl.MatrixMode(gl.MODELVIEW); gl.LoadIdentity()
--   gl.Color(1, 1, 1, 1)
--   gl.VertexPointer(2, gl.FLOAT, 0, vertices)
--   gl.DrawArrays(gl.TRIANGLE_STRIP, 0, 4)
--
-- Pointers are forgotten after every draw: each draw gives them again.
--
-- The emulation's functions check their arguments where the script calls
-- them (numbers, or strings that read as numbers, where GL takes numbers;
-- all four components of a colour), and a draw checks that every array it
-- reads was given, so that a wrong call is reported at the script's own
-- line rather than later, inside another draw.
--
-- The emulation remembers which program it made current and which colour
-- table it sent, and skips both when they have not changed.  Code that
-- selects a program with UseProgram itself (the sprite draw) must call
-- gl.fix_program_changed() afterwards, so that the emulation's next draw
-- selects its program and sends the matrices and colour again; code that
-- draws with one of the emulation's own programs (the text draw) selects it
-- with gl.fix_use_program and sends its colour with gl.fix_send_color.

local kcode = require "glescode"

local pairs, type, error = pairs, type, error

local number_arg = kcode.number_arg

local M = {}

-- Vertex shaders compute in high precision, as GLSL ES has them by
-- default: at medium precision a driver may compute in 16-bit floats
-- (Mesa's software rasterizer does), which puts positions past 1024 view
-- units on whole units and takes texture coordinates to 1/2048, and is
-- slower there too.  Fragment shaders keep medium precision.
local vertex_prefix = "#version 100\nprecision highp float;\n"
local fragment_prefix = "#version 100\nprecision mediump float;\n"

local uniforms = [[
uniform mat4 modelview;
uniform mat4 projection;
uniform vec4 color;
]]

local position = "gl_Position = projection * modelview * vec4(a_vertex, 1.0);\n"

local sources = {
  v_pos = uniforms .. [[
attribute vec3 a_vertex;
varying vec4 v_color;
void main() {
]] .. position .. [[
  v_color = color;
}
]],
  v_pos_color = uniforms .. [[
attribute vec3 a_vertex;
attribute vec4 a_color;
varying vec4 v_color;
void main() {
]] .. position .. [[
  v_color = a_color * color;
}
]],
  v_pos_tex = uniforms .. [[
attribute vec3 a_vertex;
attribute vec2 a_texcoord;
varying vec2 v_texcoord;
varying vec4 v_color;
void main() {
]] .. position .. [[
  v_texcoord = a_texcoord;
  v_color = color;
}
]],
  v_pos_tex_color = uniforms .. [[
attribute vec3 a_vertex;
attribute vec2 a_texcoord;
attribute vec4 a_color;
varying vec2 v_texcoord;
varying vec4 v_color;
void main() {
]] .. position .. [[
  v_texcoord = a_texcoord;
  v_color = a_color * color;
}
]],
  f_color = [[
varying vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
]],
  f_tex = [[
uniform sampler2D tex;
varying vec2 v_texcoord;
varying vec4 v_color;
void main() {
  gl_FragColor = texture2D(tex, v_texcoord) * v_color;
}
]],
}

local programs = {
  pos = { "v_pos", "f_color" },
  pos_color = { "v_pos_color", "f_color" },
  pos_tex = { "v_pos_tex", "f_tex" },
  pos_tex_color = { "v_pos_tex_color", "f_tex" },
}

function M.create(gles)
  local gl = kcode.create(gles)

  for name, body in pairs(sources) do
    local prefix = name:sub(1, 2) == "v_" and vertex_prefix or fragment_prefix
    gl.shaders[name] = { name = name, source = prefix .. body }
  end
  for name, pair in pairs(programs) do
    gl.programs[name] = { name = name, vshaders = { pair[1] }, fshaders = { pair[2] } }
  end

  local fix = { client = {}, pointer = {}, cache = {} }
  gl.fix = fix

  local MODELVIEW, PROJECTION = gles.MODELVIEW, gles.PROJECTION
  local COLOR_ARRAY, TEXTURE_COORD_ARRAY = gles.COLOR_ARRAY, gles.TEXTURE_COORD_ARRAY
  local LIGHTING, TEXTURE_2D, FALSE = gles.LIGHTING, gles.TEXTURE_2D, gles.FALSE

  -- The emulation's record of what it made current no longer holds.
  function gl.fix_program_changed()
    fix.cache.UseProgram = nil
    fix.cache.color = nil
  end

  -- After a lost context the programs are built again and may get the
  -- very GL name remembered here: forget the selection as well, or the next
  -- draw would skip UseProgram and draw with no program.
  local forget = gl.forget
  function gl.forget()
    forget()
    gl.fix_program_changed()
  end

  -- A new table each call: only a new table is sent again, so changing the
  -- elements of the current one in place is never seen.
  function gl.Color(r, g, b, a, ...)
    if type(r) ~= "number" then r = number_arg(r, 1, "Color") end
    if type(g) ~= "number" then g = number_arg(g, 2, "Color") end
    if type(b) ~= "number" then b = number_arg(b, 3, "Color") end
    if type(a) ~= "number" then a = number_arg(a, 4, "Color") end
    fix.color = { r, g, b, a, ... }
  end

  -- GL answers a query of the viewport with its x only, so the rectangle
  -- last set through this object is kept as fix.viewport {x, y, w, h}:
  -- code that turns view coordinates into window pixels (the widget skin's
  -- clipping) reads it there.
  function gl.Viewport(x, y, w, h)
    fix.viewport = { x, y, w, h }
    return gles.Viewport(x, y, w, h)
  end

  -- Texturing follows the texture-coordinate array and there is no
  -- lighting, so those two flags are only remembered.
  function gl.Enable(cap)
    if not cap then return end
    if type(cap) ~= "number" then cap = number_arg(cap, 1, "Enable") end
    fix.client[cap] = true
    if cap ~= LIGHTING and cap ~= TEXTURE_2D then gles.Enable(cap) end
  end

  function gl.Disable(cap)
    if not cap then return end
    if type(cap) ~= "number" then cap = number_arg(cap, 1, "Disable") end
    fix.client[cap] = false
    if cap ~= LIGHTING and cap ~= TEXTURE_2D then gles.Disable(cap) end
  end

  function gl.EnableClientState(array)
    if type(array) ~= "number" then array = number_arg(array, 1, "EnableClientState") end
    fix.client[array] = true
  end

  function gl.DisableClientState(array)
    if type(array) ~= "number" then array = number_arg(array, 1, "DisableClientState") end
    fix.client[array] = false
  end

  -- VertexPointer, TexCoordPointer, ColorPointer(size, type, stride, data):
  -- the first three are numbers; the data is anything the binding takes (a
  -- string, a userdata, an offset).
  local function pointer_call(key, fname)
    return function(size, kind, stride, ...)
      if type(size) ~= "number" then size = number_arg(size, 1, fname) end
      if type(kind) ~= "number" then kind = number_arg(kind, 2, fname) end
      if type(stride) ~= "number" then stride = number_arg(stride, 3, fname) end
      fix.pointer[key] = { size, kind, stride, ... }
    end
  end
  gl.VertexPointer = pointer_call("vertex", "VertexPointer")
  gl.TexCoordPointer = pointer_call("texcoord", "TexCoordPointer")
  gl.ColorPointer = pointer_call("color", "ColorPointer")

  -- One attribute array from a remembered pointer: size, type, stride, data.
  local function bind(p, name, ptr)
    local loc = p:attrib(name)
    gl.VertexAttribPointer(loc, ptr[1], ptr[2], FALSE, ptr[3], ptr[4])
    gl.EnableVertexAttribArray(loc)
  end

  local function send_matrix(p, mode, uniform)
    gl.matrixclean(mode)
    gl.UniformMatrix4f(p:uniform(uniform), gl.matrix(mode))
  end

  -- Makes the named program current as the draw does: UseProgram and both
  -- matrices only when the record names another program, else just the
  -- matrices that changed.  Returns the program.  Code that draws with one
  -- of the emulation's programs itself (the canvas's text) uses this and
  -- fix_send_color, which keep the record true.
  function gl.fix_use_program(name)
    local cache = fix.cache
    local p = gl.program(name)
    local id = p[0]
    if cache.UseProgram ~= id then
      cache.color = nil
      cache.UseProgram = id
      gl.UseProgram(id)
      send_matrix(p, MODELVIEW, "modelview")
      send_matrix(p, PROJECTION, "projection")
    else
      if gl.matrixdirty(MODELVIEW) then send_matrix(p, MODELVIEW, "modelview") end
      if gl.matrixdirty(PROJECTION) then send_matrix(p, PROJECTION, "projection") end
    end
    return p
  end

  -- Sends a colour table to the current program p unless it was the last sent.
  function gl.fix_send_color(p, color)
    local cache = fix.cache
    if color ~= cache.color then
      cache.color = color
      gl.Uniform4f(p:uniform("color"), color[1], color[2], color[3], color[4])
    end
  end

  -- A draw that would read an array no pointer was given for, raised at
  -- the line that called DrawArrays.
  local function no_array(what, array, fname)
    error("'DrawArrays' has no " .. what .. " array (" .. (array and (array .. " is on: ") or "")
          .. "give one with " .. fname .. " before each draw)", 3)
  end

  function gl.DrawArrays(mode, first, count)
    if type(mode) ~= "number" then mode = number_arg(mode, 1, "DrawArrays") end
    if type(first) ~= "number" then first = number_arg(first, 2, "DrawArrays") end
    if type(count) ~= "number" then count = number_arg(count, 3, "DrawArrays") end
    local client, pointer = fix.client, fix.pointer
    local color_on, tex_on = client[COLOR_ARRAY], client[TEXTURE_COORD_ARRAY]
    if pointer.vertex == nil then no_array("vertex", nil, "VertexPointer") end
    if tex_on and pointer.texcoord == nil then
      no_array("texture coordinate", "TEXTURE_COORD_ARRAY", "TexCoordPointer")
    end
    if color_on and pointer.color == nil then no_array("colour", "COLOR_ARRAY", "ColorPointer") end
    local name
    if tex_on then
      name = color_on and "pos_tex_color" or "pos_tex"
    else
      name = color_on and "pos_color" or "pos"
    end
    local p = gl.fix_use_program(name)
    bind(p, "a_vertex", pointer.vertex)
    if tex_on then bind(p, "a_texcoord", pointer.texcoord) end
    if color_on then bind(p, "a_color", pointer.color) end
    gl.fix_send_color(p, fix.color)
    gl.core.DrawArrays(mode, first, count)
    fix.pointer = {}
  end

  return gl
end

return M
