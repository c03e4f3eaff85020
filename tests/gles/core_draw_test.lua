-- gles.core: shaders and programs, uniforms, textures and buffers drawn and
-- read back, framebuffer objects, and the length checks on client memory.
local check = require "check"
local glcontext = require "glcontext"

local W, H = 16, 16
local ctx = glcontext.open { width = W, height = H }
local gl = require "gles.core"
local pack = require "morvex.pack.core"
local ffi = require "ffi"

local GL = {
  NO_ERROR = 0, INVALID_VALUE = 0x0501, INVALID_OPERATION = 0x0502,
  VERTEX_SHADER = 0x8B31, FRAGMENT_SHADER = 0x8B30,
  COMPILE_STATUS = 0x8B81, LINK_STATUS = 0x8B82, VALIDATE_STATUS = 0x8B83,
  SHADER_TYPE = 0x8B4F, ATTACHED_SHADERS = 0x8B85, ACTIVE_UNIFORMS = 0x8B86,
  ACTIVE_ATTRIBUTES = 0x8B89, DELETE_STATUS = 0x8B80,
  HIGH_FLOAT = 0x8DF2, FLOAT_VEC4 = 0x8B52, FLOAT_VEC2 = 0x8B50, FLOAT_MAT4 = 0x8B5C,
  INT_VEC3 = 0x8B54, FLOAT_MAT2 = 0x8B5A, SAMPLER_2D = 0x8B5E,
  ARRAY_BUFFER = 0x8892, ELEMENT_ARRAY_BUFFER = 0x8893, STATIC_DRAW = 0x88E4,
  DYNAMIC_DRAW = 0x88E8, BUFFER_SIZE = 0x8764,
  FLOAT = 0x1406, UNSIGNED_BYTE = 0x1401, UNSIGNED_SHORT = 0x1403,
  TRIANGLES = 0x0004, TRIANGLE_STRIP = 0x0005,
  TEXTURE_2D = 0x0DE1, TEXTURE0 = 0x84C0, TEXTURE_MIN_FILTER = 0x2801,
  TEXTURE_MAG_FILTER = 0x2800, TEXTURE_WRAP_S = 0x2802, TEXTURE_WRAP_T = 0x2803,
  NEAREST = 0x2600, CLAMP_TO_EDGE = 0x812F,
  RGBA = 0x1908, RGB = 0x1907, LUMINANCE = 0x1909, UNSIGNED_SHORT_5_6_5 = 0x8363,
  UNPACK_ALIGNMENT = 0x0CF5, UNPACK_ROW_LENGTH = 0x0CF2, UNPACK_SKIP_ROWS = 0x0CF3,
  COLOR_BUFFER_BIT = 0x4000,
  FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41, COLOR_ATTACHMENT0 = 0x8CE0,
  DEPTH_ATTACHMENT = 0x8D00, RGBA4 = 0x8056, DEPTH_COMPONENT16 = 0x81A5,
  FRAMEBUFFER_COMPLETE = 36053, FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT = 0x8CD7,
  FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE = 0x8CD0, FRAMEBUFFER_ATTACHMENT_OBJECT_NAME = 0x8CD1,
  RENDERBUFFER_WIDTH = 0x8D42, RENDERBUFFER_HEIGHT = 0x8D43,
  RENDERBUFFER_INTERNAL_FORMAT = 0x8D44, ETC1_RGB8_OES = 0x8D64,
  TEXTURE = 0x1702, VERSION = 0x1F02,
}

local function no_gl_error(label)
  check.eq(gl.GetError(), GL.NO_ERROR, label)
end

local function shader(kind, source)
  local s = gl.CreateShader(kind)
  gl.ShaderSource(s, source)
  gl.CompileShader(s)
  return s
end

local function program(vs_source, fs_source)
  local p = gl.CreateProgram()
  local vs = shader(GL.VERTEX_SHADER, vs_source)
  local fs = shader(GL.FRAGMENT_SHADER, fs_source)
  gl.AttachShader(p, vs)
  gl.AttachShader(p, fs)
  gl.LinkProgram(p)
  return p, vs, fs
end

local VS = [[
attribute vec2 pos;
attribute vec2 uv;
varying vec2 v_uv;
void main() { v_uv = uv; gl_Position = vec4(pos, 0.0, 1.0); }
]]
local FS_TEXTURE = [[
precision mediump float;
uniform sampler2D tex;
varying vec2 v_uv;
void main() { gl_FragColor = texture2D(tex, v_uv); }
]]
local FS_COLOR = [[
precision mediump float;
uniform vec4 color;
void main() { gl_FragColor = color; }
]]

-- The whole viewport as a strip of x, y, u, v vertices.
local QUAD = glcontext.floats {
  -1, -1, 0, 0,
   1, -1, 1, 0,
  -1,  1, 0, 1,
   1,  1, 1, 1,
}

local function bytes(list) return string.char(unpack(list)) end

-- Draws the quad from an array buffer with the given program.
local function draw_quad(p)
  gl.UseProgram(p)
  local buffer = gl.GenBuffer()
  gl.BindBuffer(GL.ARRAY_BUFFER, buffer)
  gl.BufferData(GL.ARRAY_BUFFER, #QUAD, QUAD, GL.STATIC_DRAW)
  local pos, uv = gl.GetAttribLocation(p, "pos"), gl.GetAttribLocation(p, "uv")
  gl.EnableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 16, 0)
  if uv >= 0 then
    gl.EnableVertexAttribArray(uv)
    gl.VertexAttribPointer(uv, 2, GL.FLOAT, 0, 16, "8")
  end
  gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4)
  gl.DisableVertexAttribArray(pos)
  if uv >= 0 then gl.DisableVertexAttribArray(uv) end
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(buffer)
end

local function clear(r, g, b, a)
  gl.ClearColor(r, g, b, a)
  gl.Clear(GL.COLOR_BUFFER_BIT)
end

-- The four quadrants' centre pixels: bottom left, bottom right, top left, top right.
local function quadrants()
  local q = {}
  for _, xy in ipairs { { W / 4, H / 4 }, { 3 * W / 4, H / 4 }, { W / 4, 3 * H / 4 },
                        { 3 * W / 4, 3 * H / 4 } } do
    q[#q + 1] = { glcontext.pixel(xy[1], xy[2]) }
  end
  return q
end

local texture_program = program(VS, FS_TEXTURE)
local color_program = program(VS, FS_COLOR)

-- Shaders and programs -----------------------------------------------------

check.test("a shader that compiles has status 1, an empty log and its source", function()
  local s = shader(GL.VERTEX_SHADER, VS)
  check.eq(gl.GetShader(s, GL.COMPILE_STATUS), 1)
  check.eq(gl.GetShader(s, GL.SHADER_TYPE), GL.VERTEX_SHADER)
  check.same({ gl.GetShaderInfoLog(s) }, { "" })
  check.eq(gl.GetShaderSource(s), VS)
  check.eq(gl.IsShader(s), true)
  gl.DeleteShader(s)
  check.eq(gl.IsShader(s), false)
  no_gl_error()
end)

check.test("a shader that fails has status 0 and says why", function()
  local s = shader(GL.FRAGMENT_SHADER, "void main() { gl_FragColor = undefined_thing; }")
  check.eq(gl.GetShader(s, GL.COMPILE_STATUS), 0)
  local log = gl.GetShaderInfoLog(s)
  check.contains(log, "undefined_thing")
  check.eq(log:find("\0", 1, true), nil, "the log ends at GL's zero byte")
  gl.DeleteShader(s)
end)

check.test("shader source is read up to its first zero byte", function()
  local s = shader(GL.VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }\0 garbage {{{")
  check.eq(gl.GetShader(s, GL.COMPILE_STATUS), 1)
  check.eq(gl.GetShaderSource(s), "void main() { gl_Position = vec4(0.0); }")
  gl.DeleteShader(s)
end)

check.test("the logs and source of an object that is no shader", function()
  check.same({ gl.GetShaderInfoLog(987654) }, { "" })
  check.same({ gl.GetShaderSource(987654) }, { "" })
  check.eq(gl.GetError(), GL.INVALID_VALUE)
end)

check.test("a program that links with an empty log gives no log value", function()
  check.eq(gl.GetProgram(color_program, GL.LINK_STATUS), 1)
  check.eq(select("#", gl.GetProgramInfoLog(color_program)), 0)
  check.eq(gl.GetProgram(color_program, GL.ATTACHED_SHADERS), 2)
  check.eq(gl.IsProgram(color_program), true)
  gl.ValidateProgram(color_program)
  check.eq(gl.GetProgram(color_program, GL.VALIDATE_STATUS), 1)
  no_gl_error()
end)

check.test("a program that fails to link has status 0 and a log", function()
  local p = gl.CreateProgram()
  local fs = shader(GL.FRAGMENT_SHADER, FS_COLOR)
  gl.AttachShader(p, fs)
  gl.LinkProgram(p)  -- no vertex shader
  check.eq(gl.GetProgram(p, GL.LINK_STATUS), 0)
  local log = gl.GetProgramInfoLog(p)
  check.ok(type(log) == "string" and #log > 0, "a non-empty log")
  gl.DetachShader(p, fs)
  gl.DeleteShader(fs)
  gl.DeleteProgram(p)
  check.eq(gl.IsProgram(p), false)
end)

check.test("GetAttachedShaders gives each shader, or nothing", function()
  local p, vs, fs = program(VS, FS_COLOR)
  local got = { gl.GetAttachedShaders(p) }
  table.sort(got)
  local want = { vs, fs }
  table.sort(want)
  check.same(got, want)
  gl.DetachShader(p, vs)
  check.same({ gl.GetAttachedShaders(p) }, { fs })
  local empty = gl.CreateProgram()
  check.eq(select("#", gl.GetAttachedShaders(empty)), 0)
  gl.DeleteProgram(empty)
  gl.DeleteProgram(p)
  no_gl_error()
end)

check.test("active attributes and uniforms: name, type, size", function()
  local seen = {}
  for i = 0, gl.GetProgram(texture_program, GL.ACTIVE_ATTRIBUTES) - 1 do
    local name, kind, size = gl.GetActiveAttrib(texture_program, i)
    seen[name] = { kind, size }
  end
  check.same(seen, { pos = { GL.FLOAT_VEC2, 1 }, uv = { GL.FLOAT_VEC2, 1 } })
  check.same({ gl.GetActiveUniform(color_program, 0) }, { "color", GL.FLOAT_VEC4, 1 })
  check.same({ gl.GetActiveUniform(texture_program, 0) }, { "tex", GL.SAMPLER_2D, 1 })
  no_gl_error()
end)

check.test("a long active name comes back cut to 255 bytes", function()
  local long = "a" .. string.rep("b", 299)
  local p = program("attribute vec4 " .. long .. "; void main() { gl_Position = " .. long .. "; }",
                    "void main() { gl_FragColor = vec4(1.0); }")
  check.eq(gl.GetProgram(p, GL.LINK_STATUS), 1)
  local name = gl.GetActiveAttrib(p, 0)
  check.eq(name, long:sub(1, 255))
  gl.DeleteProgram(p)
end)

check.test("attribute locations: bound, looked up, missing", function()
  local p = gl.CreateProgram()
  gl.AttachShader(p, shader(GL.VERTEX_SHADER, VS))
  gl.AttachShader(p, shader(GL.FRAGMENT_SHADER, FS_TEXTURE))
  gl.BindAttribLocation(p, 5, "uv")
  gl.LinkProgram(p)
  check.eq(gl.GetAttribLocation(p, "uv"), 5)
  check.eq(gl.GetAttribLocation(p, "nothing"), -1)
  check.eq(gl.GetUniformLocation(p, "nothing"), -1)
  check.ok(gl.GetUniformLocation(p, "tex") >= 0)
  gl.DeleteProgram(p)
end)

check.test("shader precision formats", function()
  check.same({ gl.GetShaderPrecisionFormat(GL.FRAGMENT_SHADER, GL.HIGH_FLOAT) }, { 127, 127, 23 })
end)

-- Uniforms -----------------------------------------------------------------

local UNIFORMS = program(VS, [[
precision mediump float;
uniform vec4 color;
uniform ivec3 counts;
uniform mat4 m4;
uniform mat2 m2;
uniform vec3 v3;
uniform vec2 v2;
uniform float f1;
uniform int i1;
uniform ivec2 i2;
uniform ivec4 i4;
uniform mat3 m3;
void main() {
  gl_FragColor = color + vec4(counts, 0) + m4[0] + vec4(m2[0], m3[0].xy) + vec4(v3, f1)
    + vec4(v2, float(i1), 0.0) + vec4(i2, 0, 0) + vec4(i4);
}
]])

local function loc(name)
  local l = gl.GetUniformLocation(UNIFORMS, name)
  assert(l >= 0, name)
  return l
end

local function zeros(n)
  local t = {}
  for i = 1, n do t[i] = 0 end
  return t
end

local function padded(list, n)
  local t = zeros(n)
  for i, v in ipairs(list) do t[i] = v end
  return t
end

check.test("Uniform*f and Uniform*i set what GetUniformf/i read", function()
  gl.UseProgram(UNIFORMS)
  gl.Uniform4f(loc("color"), 1, 2.5, "3", -4)
  gl.Uniform3f(loc("v3"), 1, 2, 3)
  gl.Uniform2f(loc("v2"), 5, 6)
  gl.Uniform1f(loc("f1"), 0.25)
  gl.Uniform1i(loc("i1"), 9)
  gl.Uniform2i(loc("i2"), -1, 2)
  gl.Uniform3i(loc("counts"), 4294967295, -7.9, "8")
  gl.Uniform4i(loc("i4"), 1, 2, 3, 4)
  no_gl_error("setting")
  check.same({ gl.GetUniformf(UNIFORMS, loc("color"), 4) }, { 1, 2.5, 3, -4 })
  check.same({ gl.GetUniformf(UNIFORMS, loc("v3"), 3) }, { 1, 2, 3 })
  check.same({ gl.GetUniformf(UNIFORMS, loc("v2"), 2) }, { 5, 6 })
  check.same({ gl.GetUniformf(UNIFORMS, loc("f1"), 1) }, { 0.25 })
  check.same({ gl.GetUniformi(UNIFORMS, loc("i1"), 1) }, { 9 })
  check.same({ gl.GetUniformi(UNIFORMS, loc("i2"), 2) }, { -1, 2 })
  check.same({ gl.GetUniformi(UNIFORMS, loc("counts"), 3) }, { 2147483647, -7, 8 })
  check.same({ gl.GetUniformi(UNIFORMS, loc("i4"), 4) }, { 1, 2, 3, 4 })
end)

check.cases("GetUniformf counts", {
  { count = 4, want = { 1, 2.5, 3, -4 } },
  { count = 2, want = { 1, 2.5 } },
  { count = "3", want = { 1, 2.5, 3 }, name = "numeric string" },
  { count = 6.7, want = { 1, 2.5, 3, -4, 0, 0 }, name = "beyond the uniform reads 0" },
  { count = nil, want = padded({ 1, 2.5, 3, -4 }, 16), name = "absent" },
  { count = "many", want = padded({ 1, 2.5, 3, -4 }, 16), name = "not a number" },
  { count = 20, want = padded({ 1, 2.5, 3, -4 }, 16), name = "above 16" },
  { count = 0, want = {} },
  { count = -3, want = {} },
}, function(c)
  local got = { gl.GetUniformf(UNIFORMS, loc("color"), c.count) }
  check.same(got, c.want)
  check.eq(select("#", gl.GetUniformf(UNIFORMS, loc("color"), c.count)), #c.want)
end)

check.test("GetUniformi counts as GetUniformf does", function()
  check.same({ gl.GetUniformi(UNIFORMS, loc("i4")) }, padded({ 1, 2, 3, 4 }, 16))
  check.eq(select("#", gl.GetUniformi(UNIFORMS, loc("i4"), 0)), 0)
  check.same({ gl.GetUniformi(UNIFORMS, loc("i4"), 99) }, padded({ 1, 2, 3, 4 }, 16))
end)

check.test("uniform matrices: column order, short tables, non-numbers, metamethods", function()
  gl.UseProgram(UNIFORMS)
  gl.UniformMatrix4f(loc("m4"), { 1 })
  check.same({ gl.GetUniformf(UNIFORMS, loc("m4"), 16) }, padded({ 1 }, 16))
  local m = {}
  for i = 1, 16 do m[i] = i end
  gl.UniformMatrix4f(loc("m4"), m)
  check.same({ gl.GetUniformf(UNIFORMS, loc("m4"), 16) }, m)
  gl.UniformMatrix2f(loc("m2"), { 1, "2", "x", true })
  check.same({ gl.GetUniformf(UNIFORMS, loc("m2"), 4) }, { 1, 2, 0, 0 })
  local computed = setmetatable({}, { __index = function(_, i) return i * 10 end })
  gl.UniformMatrix3f(loc("m3"), computed)
  check.same({ gl.GetUniformf(UNIFORMS, loc("m3"), 9) }, { 10, 20, 30, 40, 50, 60, 70, 80, 90 })
  no_gl_error()
  check.raises(function() gl.UniformMatrix4f(loc("m4"), nil) end, "attempt to index")
  check.raises(function() gl.UniformMatrix4f(nil, m) end, "bad argument #1 to 'UniformMatrix4f'")
end)

check.test("a uniform drawn: color reaches the pixels", function()
  gl.UseProgram(color_program)
  gl.Uniform4f(gl.GetUniformLocation(color_program, "color"), 1, 0, 1, 1)
  clear(0, 0, 0, 1)
  draw_quad(color_program)
  check.same(quadrants(), { { 255, 0, 255, 255 }, { 255, 0, 255, 255 }, { 255, 0, 255, 255 },
                            { 255, 0, 255, 255 } })
  no_gl_error()
end)

-- Textures -----------------------------------------------------------------

local RED, GREEN, BLUE, WHITE = { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 },
                                { 255, 255, 255, 255 }

local function new_texture()
  local t = gl.GenTexture()
  gl.ActiveTexture(GL.TEXTURE0)
  gl.BindTexture(GL.TEXTURE_2D, t)
  gl.TexParameter(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.NEAREST)
  gl.TexParameter(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER, GL.NEAREST)
  gl.TexParameter(GL.TEXTURE_2D, GL.TEXTURE_WRAP_S, GL.CLAMP_TO_EDGE)
  gl.TexParameter(GL.TEXTURE_2D, GL.TEXTURE_WRAP_T, GL.CLAMP_TO_EDGE)
  return t
end

local function draw_texture()
  gl.UseProgram(texture_program)
  gl.Uniform1i(gl.GetUniformLocation(texture_program, "tex"), 0)
  clear(0, 0, 0, 0)
  draw_quad(texture_program)
end

-- 2 x 2 RGBA texels, bottom row first: red, green / blue, white.
local TEXELS = bytes { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 }

check.test("TexImage2D from a string, drawn and read back", function()
  local t = new_texture()
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, TEXELS)
  no_gl_error("upload")
  draw_texture()
  check.same(quadrants(), { RED, GREEN, BLUE, WHITE })
  gl.DeleteTexture(t)
end)

check.test("TexImage2D from a raw buffer", function()
  local t = new_texture()
  local buf = pack.alloc(16)
  pack.save({ 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255 }, "u8", 0, buf)
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, buf)
  no_gl_error("upload")
  draw_texture()
  check.same(quadrants(), { GREEN, BLUE, WHITE, RED })
  check.raises(function()
    gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, pack.alloc(15))
  end, "bad argument #9 to 'TexImage2D' (userdata of 15 bytes, GL reads 16)")
  gl.DeleteTexture(t)
end)

check.test("TexSubImage2D replaces one texel", function()
  local t = new_texture()
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, TEXELS)
  gl.TexSubImage2D(GL.TEXTURE_2D, 0, 1, 1, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, bytes(RED))
  no_gl_error("upload")
  draw_texture()
  check.same(quadrants(), { RED, GREEN, BLUE, RED })
  gl.DeleteTexture(t)
end)

check.test("TexImage2D with no data allocates the image", function()
  local t = new_texture()
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, nil)
  no_gl_error()
  gl.TexSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, TEXELS)
  draw_texture()
  check.same(quadrants(), { RED, GREEN, BLUE, WHITE })
  gl.DeleteTexture(t)
end)

check.test("RGB rows honour the unpack alignment", function()
  local t = new_texture()
  -- 2 x 2 RGB: rows of 6 bytes, padded to 8 at alignment 4.
  local padded_rows = bytes { 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255 }
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGB, 2, 2, 0, GL.RGB, GL.UNSIGNED_BYTE, padded_rows)
  draw_texture()
  check.same(quadrants(), { RED, GREEN, BLUE, WHITE })
  gl.PixelStore(GL.UNPACK_ALIGNMENT, 1)
  local tight = bytes { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 }
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGB, 2, 2, 0, GL.RGB, GL.UNSIGNED_BYTE, tight)
  draw_texture()
  check.same(quadrants(), { RED, GREEN, BLUE, WHITE })
  gl.PixelStore(GL.UNPACK_ALIGNMENT, 4)
  gl.DeleteTexture(t)
  no_gl_error()
end)

check.test("CopyTexImage2D and CopyTexSubImage2D take the framebuffer", function()
  clear(0, 1, 0, 1)
  local t = new_texture()
  gl.CopyTexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 0, 0, 2, 2, 0)
  clear(0, 0, 1, 1)
  gl.CopyTexSubImage2D(GL.TEXTURE_2D, 0, 1, 1, 0, 0, 1, 1)
  no_gl_error()
  draw_texture()
  check.same(quadrants(), { GREEN, GREEN, GREEN, BLUE })
  gl.GenerateMipmap(GL.TEXTURE_2D)
  no_gl_error("mipmaps")
  gl.DeleteTexture(t)
end)

-- A string or raw buffer shorter than the image GL would read is refused;
-- a long enough one is taken.
check.cases("upload lengths are checked against the image", {
  { name = "RGBA exact", w = 2, h = 2, format = GL.RGBA, type = GL.UNSIGNED_BYTE, len = 16 },
  { name = "RGBA short", w = 2, h = 2, format = GL.RGBA, type = GL.UNSIGNED_BYTE, len = 15,
    err = "string of 15 bytes, GL reads 16" },
  { name = "RGB padded rows", w = 3, h = 2, format = GL.RGB, type = GL.UNSIGNED_BYTE, len = 21 },
  { name = "RGB last row unpadded", w = 3, h = 2, format = GL.RGB, type = GL.UNSIGNED_BYTE,
    len = 20, err = "GL reads 21" },
  { name = "RGB alignment 1", w = 3, h = 2, format = GL.RGB, type = GL.UNSIGNED_BYTE, len = 18,
    align = 1 },
  { name = "RGB alignment 8", w = 3, h = 2, format = GL.RGB, type = GL.UNSIGNED_BYTE, len = 24,
    align = 8, err = "GL reads 25" },
  { name = "LUMINANCE", w = 4, h = 4, format = GL.LUMINANCE, type = GL.UNSIGNED_BYTE, len = 16 },
  { name = "5_6_5", w = 2, h = 2, format = GL.RGB, type = GL.UNSIGNED_SHORT_5_6_5, len = 7,
    err = "GL reads 8" },
  { name = "empty image", w = 0, h = 0, format = GL.RGBA, type = GL.UNSIGNED_BYTE, len = 0 },
  { name = "unknown pair: the largest pixel", w = 1, h = 1, format = 0x1234,
    type = GL.UNSIGNED_BYTE, len = 15, err = "GL reads 16" },
  { name = "huge sides saturate", w = 2147483647, h = 2147483647, format = GL.RGBA,
    type = GL.FLOAT, len = 64, err = "GL reads 18446744073709551615" },
}, function(c)
  local t = new_texture()
  gl.PixelStore(GL.UNPACK_ALIGNMENT, c.align or 4)
  local data = string.rep("\255", c.len)
  local function upload()
    gl.TexImage2D(GL.TEXTURE_2D, 0, c.format, c.w, c.h, 0, c.format, c.type, data)
  end
  local function update()
    gl.TexSubImage2D(GL.TEXTURE_2D, 0, 0, 0, c.w, c.h, c.format, c.type, data)
  end
  if c.err then
    check.raises(upload, "bad argument #9 to 'TexImage2D' (string of " .. c.len .. " bytes")
    check.raises(upload, c.err)
    gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, nil)
    check.raises(update, "bad argument #9 to 'TexSubImage2D'")
    check.raises(update, c.err)
  else
    upload()
    update()
  end
  no_gl_error()
  gl.PixelStore(GL.UNPACK_ALIGNMENT, 4)
  gl.DeleteTexture(t)
end)

local es3 = gl.Get(GL.VERSION):match("^OpenGL ES (%d+)") + 0 >= 3

check.test("ES 3 row length and skips count in the image's extent", function()
  if not es3 then return end
  local t = new_texture()
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, nil)
  gl.PixelStore(GL.UNPACK_ROW_LENGTH, 4)  -- rows of 16 bytes, the last one 8
  check.raises(function()
    gl.TexSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, TEXELS)
  end, "GL reads 24")
  gl.PixelStore(GL.UNPACK_SKIP_ROWS, 1)
  check.raises(function()
    gl.TexSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, string.rep("x", 39))
  end, "GL reads 40")
  gl.TexSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, string.rep("x", 40))
  gl.PixelStore(GL.UNPACK_ROW_LENGTH, 0)
  gl.PixelStore(GL.UNPACK_SKIP_ROWS, 0)
  no_gl_error()
  gl.DeleteTexture(t)
end)

check.test("compressed uploads hand GL the data's length", function()
  if not gl.Get(0x1F03):find("GL_OES_compressed_ETC1_RGB8_texture", 1, true) then return end
  local t = new_texture()
  -- ETC1 stores each 4 x 4 block in 8 bytes: a 64 x 64 image is 2048.
  gl.CompressedTexImage2D(GL.TEXTURE_2D, 0, GL.ETC1_RGB8_OES, 64, 64, 0, string.rep("\0", 2048))
  no_gl_error("2048 bytes for 64 x 64")
  gl.CompressedTexImage2D(GL.TEXTURE_2D, 0, GL.ETC1_RGB8_OES, 64, 64, 0, string.rep("\0", 2047))
  check.eq(gl.GetError(), GL.INVALID_VALUE, "one byte short: GL refuses the size")
  gl.CompressedTexImage2D(GL.TEXTURE_2D, 0, GL.ETC1_RGB8_OES, 64, 64, 0, debug.upvalueid(new_texture, 1))
  check.eq(gl.GetError(), GL.INVALID_VALUE, "a light userdata has no length")
  gl.CompressedTexImage2D(GL.TEXTURE_2D, 0, GL.ETC1_RGB8_OES, 4, 4, 0, string.rep("\0", 8))
  gl.CompressedTexSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 4, 4, GL.ETC1_RGB8_OES, string.rep("\0", 8))
  -- ETC1 images cannot be updated in part: GL rejects the call, reading nothing.
  gl.GetError()
  gl.DeleteTexture(t)
end)

-- Buffers ------------------------------------------------------------------

-- Draws a 4-vertex strip of `color` from a new array buffer that `fill`
-- uploads, with positions at `offset`, `stride` bytes apart; returns the
-- quadrants.  The buffer stays bound while `fill` and `after` run.
local function draw_strip(color, fill, stride, offset, after)
  local p = color_program
  gl.UseProgram(p)
  gl.Uniform4f(gl.GetUniformLocation(p, "color"), unpack(color))
  local b = gl.GenBuffer()
  gl.BindBuffer(GL.ARRAY_BUFFER, b)
  fill()
  local pos = gl.GetAttribLocation(p, "pos")
  gl.EnableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, stride, offset)
  clear(0, 0, 0, 1)
  gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4)
  no_gl_error()
  local q = quadrants()
  if after then after() end
  gl.DisableVertexAttribArray(pos)
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(b)
  return q
end

local BLACK, YELLOW = { 0, 0, 0, 255 }, { 255, 255, 0, 255 }

check.test("BufferData and BufferSubData feed a draw", function()
  local q = draw_strip({ 0, 1, 0, 1 }, function()
    gl.BufferData(GL.ARRAY_BUFFER, 80, nil, GL.DYNAMIC_DRAW)
    check.eq(gl.GetBufferParameter(GL.ARRAY_BUFFER, GL.BUFFER_SIZE), 80)
    -- The left half of the viewport as a strip, after 16 unused bytes.
    local half = glcontext.floats { -1, -1, 0, -1, -1, 1, 0, 1 }
    gl.BufferSubData(GL.ARRAY_BUFFER, 16, #half, half)
  end, 8, "16")
  check.same(q, { GREEN, BLACK, GREEN, BLACK })
end)

check.test("BufferData uploads an 80-byte raw buffer", function()
  -- The top half of the viewport as x, y, u, v rows, then 16 spare bytes.
  local buf = pack.alloc(80)
  pack.save({ -1, 0, 0, 0, 1, 0, 0, 0, -1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0 }, "f32", 0, buf)
  local q = draw_strip({ 1, 1, 0, 1 }, function()
    gl.BufferData(GL.ARRAY_BUFFER, 80, buf, GL.DYNAMIC_DRAW)
    check.eq(gl.GetBufferParameter(GL.ARRAY_BUFFER, GL.BUFFER_SIZE), 80)
  end, 16, 0, function()
    check.raises(function() gl.BufferSubData(GL.ARRAY_BUFFER, 0, 81, buf) end,
                 "bad argument #4 to 'BufferSubData' (userdata of 80 bytes, GL reads 81)")
  end)
  check.same(q, { BLACK, BLACK, YELLOW, YELLOW })
end)

-- GL reads a client array at every draw, not when it is given: the string
-- must live on after the script lets go of it.  Strings of the same size,
-- made after it is collected, would take its memory and draw elsewhere.
check.test("a client array stays alive until its attribute points elsewhere", function()
  local p = color_program
  gl.UseProgram(p)
  gl.Uniform4f(gl.GetUniformLocation(p, "color"), 0, 1, 0, 1)
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  local pos = gl.GetAttribLocation(p, "pos")
  gl.EnableVertexAttribArray(pos)
  -- The left half of the viewport, in a string no one else holds.
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, glcontext.floats { -1, -1, 0, -1, -1, 1, 0, 1 })
  collectgarbage("collect")
  collectgarbage("collect")
  local right = {}
  for i = 1, 2000 do right[i] = glcontext.floats { 0, -1, 1, -1, 0, 1, 1, 1 + i / 2 ^ 20 } end
  clear(0, 0, 0, 1)
  gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4)
  no_gl_error()
  check.same(quadrants(), { GREEN, BLACK, GREEN, BLACK })
  -- A call GL refuses (size 7) leaves the array GL keeps, and its string, alone.
  gl.VertexAttribPointer(pos, 7, GL.FLOAT, 0, 8, right[1])
  check.eq(gl.GetError(), GL.INVALID_VALUE)
  collectgarbage("collect")
  for i = 2001, 4000 do right[i] = glcontext.floats { 0, -1, 1, -1, 0, 1, 1, 1 + i / 2 ^ 20 } end
  clear(0, 0, 0, 1)
  gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4)
  check.same(quadrants(), { GREEN, BLACK, GREEN, BLACK })
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, right[1])
  clear(0, 0, 0, 1)
  gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4)
  check.same(quadrants(), { BLACK, GREEN, BLACK, GREEN })
  gl.DisableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, 0)
end)

-- Selects the colour program in that colour and points its positions at a
-- client array; returns the attribute's location.
local function client_positions(r, g, b, stride, data)
  gl.UseProgram(color_program)
  gl.Uniform4f(gl.GetUniformLocation(color_program, "color"), r, g, b, 1)
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  local pos = gl.GetAttribLocation(color_program, "pos")
  gl.EnableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, stride, data)
  return pos
end

-- A draw reads every vertex up to its last from each client array the
-- program reads: one that ends sooner is refused before GL reads past it.
check.cases("draws refuse client arrays that end before their last vertex", {
  { name = "tightly packed string", stride = 0, data = glcontext.floats { -1, -1, 0, -1, -1, 1, 0, 1 },
    fits = { 0, 4 }, over = { 0, 5 }, err = "attribute %d reads 40 bytes of a string of 32" },
  { name = "a later first vertex", stride = 0, data = glcontext.floats { -1, -1, 0, -1, -1, 1, 0, 1 },
    fits = { 1, 3 }, over = { 1, 4 }, err = "attribute %d reads 40 bytes of a string of 32" },
  { name = "a stride past the element", stride = 12,
    data = glcontext.floats { -1, -1, 0, 0, -1, 0, -1, 1, 0, 0, 1 },
    fits = { 0, 4 }, over = { 0, 5 }, err = "attribute %d reads 56 bytes of a string of 44" },
  { name = "a raw buffer", stride = 0, raw = { -1, -1, 0, -1, -1, 1, 0, 1 },
    fits = { 0, 4 }, over = { 2, 3 }, err = "attribute %d reads 40 bytes of a userdata of 32" },
  -- GL reads a negative first vertex before the start of the array.
  { name = "a first vertex just before the start", stride = 0,
    data = glcontext.floats { -1, -1, 0, -1, -1, 1, 0, 1 },
    fits = { 0, 4 }, over = { -1, 3 }, err = "attribute %d reads vertex -1, before the start of a string of 32" },
  { name = "a first vertex far before the start of a raw buffer", stride = 0,
    raw = { -1, -1, 0, -1, -1, 1, 0, 1 }, fits = { 0, 4 }, over = { -100000000, 3 },
    err = "attribute %d reads vertex -100000000, before the start of a userdata of 32" },
}, function(c)
  local data = c.data
  if c.raw then
    data = pack.alloc(#c.raw * 4)
    pack.save(c.raw, "f32", 0, data)
  end
  local pos = client_positions(0, 1, 0, c.stride, data)
  clear(0, 0, 0, 1)
  gl.DrawArrays(GL.TRIANGLE_STRIP, c.fits[1], c.fits[2])
  no_gl_error()
  check.raises(function() gl.DrawArrays(GL.TRIANGLE_STRIP, c.over[1], c.over[2]) end,
               "bad argument #3 to 'DrawArrays' (" .. c.err:format(pos) .. ")")
  check.eq(gl.GetError(), GL.NO_ERROR, "nothing reached GL")
  gl.DisableVertexAttribArray(pos)
  gl.DrawArrays(GL.TRIANGLE_STRIP, c.over[1], c.over[2])  -- a disabled array is not read
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, 0)
end)

-- An enabled attribute with no array and no array buffer is read from the
-- null pointer, wherever GL has it point: refused before GL reads.
check.cases("an enabled attribute with no array is refused at the draw", {
  { name = "never given an array" },
  { name = "given the null pointer", give = function(pos) gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, nil) end },
  { name = "given offset 0 in a buffer since deleted", give = function(pos)
      local vb = gl.GenBuffer()
      gl.BindBuffer(GL.ARRAY_BUFFER, vb)
      gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, 0)
      gl.BindBuffer(GL.ARRAY_BUFFER, 0)
      gl.DeleteBuffer(vb)
    end },
}, function(c)
  gl.UseProgram(color_program)
  gl.Uniform4f(gl.GetUniformLocation(color_program, "color"), 0, 1, 0, 1)
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  -- An attribute the program reads that this file gives no array.
  local pos = gl.GetAttribLocation(color_program, "pos") + 5
  gl.BindAttribLocation(color_program, pos, "pos")
  gl.LinkProgram(color_program)
  if c.give then c.give(pos) end
  gl.EnableVertexAttribArray(pos)
  clear(0, 0, 0, 1)
  for _, draw in ipairs {
    { "DrawArrays", 3, function() gl.DrawArrays(GL.TRIANGLES, 0, 3000000) end },
    { "DrawElements", 4, function() gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, bytes { 0, 1, 2 }) end },
  } do
    check.raises(draw[3], ("bad argument #%d to '%s' (attribute %d is enabled with no array given)")
      :format(draw[2], draw[1], pos))
  end
  no_gl_error("nothing reached GL")
  check.same(quadrants(), { BLACK, BLACK, BLACK, BLACK })
  gl.DisableVertexAttribArray(pos)
  gl.BindAttribLocation(color_program, pos - 5, "pos")
  gl.LinkProgram(color_program)
end)

-- A call the binding cannot vouch GL takes (a type only an extension adds,
-- a stride past the least limit, a size GL refuses) goes into the record
-- as GL's own answers have it.
check.cases("calls left to GL's answer are recorded as GL took them", {
  { name = "a type an extension adds", type = 0x8D61, size = 2, stride = 0,
    vertices = 3, err = "attribute %d reads 16 bytes of a string of 12",
    skip = not gl.Get(0x1F03):find("GL_OES_vertex_half_float", 1, true) },
  { name = "a stride past 2048", type = GL.FLOAT, size = 2, stride = 3000,
    vertices = 2, err = "attribute %d reads 6008 bytes of a string of 3008" },
  { name = "a size GL refuses keeps the array before", type = GL.FLOAT, size = 7, stride = 0,
    vertices = 4, refused = true, err = "attribute %d reads 40 bytes of a string of 32" },
}, function(c)
  if c.skip then return end
  local pos = client_positions(0, 1, 0, 0, glcontext.floats { -1, -1, 0, -1, -1, 1, 0, 1 })
  local bytes_given = c.type == GL.FLOAT and c.stride * (c.vertices - 1) + 8 or 4 * c.vertices
  gl.VertexAttribPointer(pos, c.size, c.type, 0, c.stride, string.rep("\0", bytes_given))
  check.eq(gl.GetError(), c.refused and GL.INVALID_VALUE or GL.NO_ERROR)
  local n = c.refused and 4 or c.vertices
  gl.DrawArrays(GL.TRIANGLE_STRIP, 0, n)
  no_gl_error()
  check.raises(function() gl.DrawArrays(GL.TRIANGLE_STRIP, 0, n + 1) end, c.err:format(pos))
  gl.DisableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, 0)
end)

check.test("arrays the program does not read, and arrays in buffers, are left to GL", function()
  local p = color_program
  gl.UseProgram(p)
  gl.Uniform4f(gl.GetUniformLocation(p, "color"), 0, 1, 0, 1)
  local pos = gl.GetAttribLocation(p, "pos")
  local unused = pos + 3
  -- An enabled array of one vertex at a location the program has no input for.
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.EnableVertexAttribArray(unused)
  gl.VertexAttribPointer(unused, 2, GL.FLOAT, 0, 8, glcontext.floats { 0, 0 })
  local vb = gl.GenBuffer()
  gl.BindBuffer(GL.ARRAY_BUFFER, vb)
  gl.BufferData(GL.ARRAY_BUFFER, #QUAD, QUAD, GL.STATIC_DRAW)
  gl.EnableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 16, 0)
  clear(0, 0, 0, 1)
  gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4)
  no_gl_error()
  check.same(quadrants(), { GREEN, GREEN, GREEN, GREEN })
  -- A string given while an array buffer is bound is an offset into it.
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 16, glcontext.floats { 0 })
  gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 1)
  gl.GetError()
  gl.DisableVertexAttribArray(unused)
  gl.VertexAttribPointer(unused, 2, GL.FLOAT, 0, 8, 0)
  gl.DisableVertexAttribArray(pos)
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(vb)
end)

-- A number is an offset into a bound buffer.  With none bound GL would take
-- it as an address and read whatever lies there (or crash), and indices
-- that are no string or userdata would be read from the null pointer: such
-- draws are refused before GL reads anything.
check.cases("offsets, and indices, with no buffer bound are refused at the draw", {
  { name = "positions at an offset, DrawArrays", offset = 16,
    draw = function() gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4) end,
    err = "bad argument #3 to 'DrawArrays' (attribute %d was given the offset 16 with no array buffer bound)" },
  { name = "positions at an offset, DrawElements from an element buffer", offset = 4096,
    elements = true,
    draw = function() gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, 0) end,
    err = "bad argument #4 to 'DrawElements' (attribute %d was given the offset 4096 with no array buffer bound)" },
  { name = "indices at an offset with no element buffer",
    draw = function() gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, 8) end,
    err = "bad argument #4 to 'DrawElements' (an offset of indices with no element array buffer bound)" },
  { name = "no indices and no element buffer",
    draw = function() gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, nil) end,
    err = "bad argument #4 to 'DrawElements' (indices expected (a string or userdata, or an offset into a bound element array buffer))" },
  { name = "a table of indices",
    draw = function() gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, { 0, 1, 2 }) end,
    err = "bad argument #4 to 'DrawElements' (indices expected (a string or userdata, or an offset into a bound element array buffer))" },
}, function(c)
  local pos = client_positions(0, 1, 0, 0, glcontext.floats { -1, -1, 1, -1, -1, 1, 1, 1 })
  if c.offset then gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 0, c.offset) end
  local eb
  if c.elements then
    eb = gl.GenBuffer()
    gl.BindBuffer(GL.ELEMENT_ARRAY_BUFFER, eb)
    gl.BufferData(GL.ELEMENT_ARRAY_BUFFER, 3, bytes { 0, 1, 2 }, GL.STATIC_DRAW)
  end
  clear(0, 0, 0, 1)
  check.raises(c.draw, c.err:format(pos))
  check.eq(gl.GetError(), GL.NO_ERROR, "nothing reached GL")
  check.same(quadrants(), { BLACK, BLACK, BLACK, BLACK })
  -- A disabled array is not read; the same offset in a bound buffer is GL's.
  gl.DisableVertexAttribArray(pos)
  if c.offset then
    local vb = gl.GenBuffer()
    gl.BindBuffer(GL.ARRAY_BUFFER, vb)
    gl.BufferData(GL.ARRAY_BUFFER, #QUAD + c.offset, string.rep("\0", c.offset) .. QUAD, GL.STATIC_DRAW)
    gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 0, c.offset)
    gl.EnableVertexAttribArray(pos)
    c.draw()
    no_gl_error()
    gl.DisableVertexAttribArray(pos)
    gl.BindBuffer(GL.ARRAY_BUFFER, 0)
    gl.DeleteBuffer(vb)
  end
  if eb then
    gl.BindBuffer(GL.ELEMENT_ARRAY_BUFFER, 0)
    gl.DeleteBuffer(eb)
  end
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, 0)
end)

-- Uploads read their data at once.  A buffer upload never takes an offset,
-- and a texture upload takes one only from a bound pixel unpack buffer: a
-- nonzero number there would have GL read at that address.
check.cases("uploads refuse a number that would be read as an address", {
  { name = "BufferData", call = function() gl.BufferData(GL.ARRAY_BUFFER, 16, 4096, GL.STATIC_DRAW) end,
    err = "bad argument #3 to 'BufferData' (a number is no data (GL would read at that address): give a string or userdata)" },
  { name = "BufferSubData", call = function() gl.BufferSubData(GL.ARRAY_BUFFER, 0, 16, "4096") end,
    err = "bad argument #4 to 'BufferSubData' (a number is no data (GL would read at that address): give a string or userdata)" },
  { name = "TexImage2D", call = function()
      gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, 64) end,
    err = "bad argument #9 to 'TexImage2D' (an offset of pixels with no pixel unpack buffer bound)" },
  { name = "TexSubImage2D", call = function()
      gl.TexSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, 64) end,
    err = "bad argument #9 to 'TexSubImage2D' (an offset of pixels with no pixel unpack buffer bound)" },
  { name = "CompressedTexImage2D", call = function()
      gl.CompressedTexImage2D(GL.TEXTURE_2D, 0, GL.ETC1_RGB8_OES, 4, 4, 0, 64) end,
    err = "bad argument #7 to 'CompressedTexImage2D' (an offset of pixels with no pixel unpack buffer bound)" },
}, function(c)
  local vb, tex = gl.GenBuffer(), gl.GenTexture()
  gl.BindBuffer(GL.ARRAY_BUFFER, vb)
  gl.BufferData(GL.ARRAY_BUFFER, 16, nil, GL.STATIC_DRAW)
  gl.BindTexture(GL.TEXTURE_2D, tex)
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, 0)
  no_gl_error("0 is no data: allowed")
  check.raises(c.call, c.err)
  check.eq(gl.GetError(), GL.NO_ERROR, "nothing reached GL")
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(vb)
  gl.DeleteTexture(tex)
end)

-- When an array buffer is deleted GL detaches it from the attributes that
-- read it and keeps their offsets, which it then reads as addresses, also
-- for an attribute pointed and enabled by code outside the binding (here
-- GL called through the ffi).  A store made smaller is still GL's: it
-- reads buffers within their stores.
ffi.cdef [[
void glVertexAttribPointer(unsigned int index, int size, unsigned int type,
                           unsigned char normalized, int stride, const void *pointer);
void glEnableVertexAttribArray(unsigned int index);
]]
check.cases("an attribute whose array buffer was deleted is refused at the draw", {
  { func = "DrawArrays", arg = 3, draw = function() gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4) end },
  { func = "DrawElements", arg = 4,
    draw = function() gl.DrawElements(GL.TRIANGLE_STRIP, 4, GL.UNSIGNED_BYTE, bytes { 0, 1, 2, 3 }) end },
  { func = "DrawArrays", arg = 3, outside = true, name = "pointed outside the binding",
    draw = function() gl.DrawArrays(GL.TRIANGLE_STRIP, 0, 4) end },
}, function(c)
  gl.UseProgram(color_program)
  gl.Uniform4f(gl.GetUniformLocation(color_program, "color"), 0, 1, 0, 1)
  local pos = gl.GetAttribLocation(color_program, "pos")
  local other, vb = gl.GenBuffer(), gl.GenBuffer()
  gl.BindBuffer(GL.ARRAY_BUFFER, other)
  gl.BindBuffer(GL.ARRAY_BUFFER, vb)
  gl.BufferData(GL.ARRAY_BUFFER, 0x10000 + #QUAD, string.rep("\0", 0x10000) .. QUAD, GL.STATIC_DRAW)
  if c.outside then
    gl.DisableVertexAttribArray(pos)
    ffi.C.glEnableVertexAttribArray(pos)
    ffi.C.glVertexAttribPointer(pos, 2, GL.FLOAT, 0, 16, ffi.cast("const void *", 0x10000))
  else
    gl.EnableVertexAttribArray(pos)
    gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 16, 0x10000)
  end
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(other)
  clear(0, 0, 0, 1)
  c.draw()
  no_gl_error("drawn from the buffer; deleting another buffer changes nothing")
  check.same(quadrants(), { GREEN, GREEN, GREEN, GREEN })
  gl.BindBuffer(GL.ARRAY_BUFFER, vb)
  gl.BufferData(GL.ARRAY_BUFFER, 8, nil, GL.STATIC_DRAW)
  c.draw()
  gl.GetError()
  gl.DeleteBuffer(vb)
  clear(0, 0, 0, 1)
  check.raises(c.draw, string.format("bad argument #%d to '%s' (attribute %d was given the offset "
    .. "65536 into array buffer %d, which has been deleted)", c.arg, c.func, pos, vb))
  no_gl_error("nothing reached GL")
  check.same(quadrants(), { BLACK, BLACK, BLACK, BLACK })
  -- An array given anew is drawn again.
  local fresh = gl.GenBuffer()
  gl.BindBuffer(GL.ARRAY_BUFFER, fresh)
  gl.BufferData(GL.ARRAY_BUFFER, #QUAD, QUAD, GL.STATIC_DRAW)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 16, 0)
  c.draw()
  no_gl_error()
  check.same(quadrants(), { GREEN, GREEN, GREEN, GREEN })
  gl.DisableVertexAttribArray(pos)
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(fresh)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, 0)
end)

local function shorts(list) return ffi.string(ffi.new("uint16_t[?]", #list, list), 2 * #list) end
local function ints(list) return ffi.string(ffi.new("uint32_t[?]", #list, list), 4 * #list) end

-- Indices held in an element buffer name vertices of the client arrays as
-- much as client indices do: the binding keeps the index bytes uploaded
-- there, and the largest index in the range a draw reads must lie in every
-- client array.  Bytes it has not seen (never written, or written through
-- another target) it cannot vouch for.
local NOT_SEEN = "through indices in element array buffer"
check.cases("indices in an element buffer name only vertices the client arrays hold", {
  { name = "bytes within", data = bytes { 0, 1, 3 } },
  { name = "a byte past", data = bytes { 0, 1, 4 }, err = "attribute %d reads 40 bytes of a string of 32" },
  { name = "only the range drawn counts", data = bytes { 200, 0, 1, 3, 200 }, offset = 1 },
  { name = "shorts within", type = GL.UNSIGNED_SHORT, data = shorts { 0, 1, 3 } },
  { name = "a short far past", type = GL.UNSIGNED_SHORT, data = shorts { 0, 1000, 3 },
    err = "attribute %d reads 8008 bytes of a string of 32" },
  { name = "an int of 1e8", type = 0x1405, data = ints { 0, 1e8, 2 },
    err = "attribute %d reads 800000008 bytes of a string of 32" },
  { name = "raised by BufferSubData", data = bytes { 0, 1, 3 }, sub = { 1, bytes { 9 } },
    err = "attribute %d reads 80 bytes of a string of 32" },
  { name = "lowered by BufferSubData", data = bytes { 0, 9, 3 }, sub = { 1, bytes { 1 } } },
  { name = "BufferSubData past the store is refused by GL", data = bytes { 0, 1, 3 },
    sub = { 2, bytes { 9, 9 } }, gl_error = GL.INVALID_VALUE },
  { name = "a store given no data", data = 3, err = NOT_SEEN },
  { name = "the written part of a store", data = 6, sub = { 0, bytes { 0, 1, 3 } } },
  { name = "reaching past the written part", data = 6, sub = { 0, bytes { 0, 1, 3 } }, offset = 1,
    err = NOT_SEEN },
  { name = "past the store", data = bytes { 0, 1, 2 }, offset = 1, err = NOT_SEEN },
  { name = "uploaded through the array target", data = bytes { 0, 1, 2 }, through = GL.ARRAY_BUFFER,
    err = NOT_SEEN },
  { name = "the restart index skipped", type = GL.UNSIGNED_SHORT, data = shorts { 0, 1, 3, 0xffff },
    count = 4, restart = true },
  { name = "the restart index is an index when restart is off", type = GL.UNSIGNED_SHORT,
    data = shorts { 0, 1, 3, 0xffff }, count = 4,
    err = "attribute %d reads 524288 bytes of a string of 32" },
}, function(c)
  local pos = client_positions(0, 0, 1, 0, glcontext.floats { -1, -1, 1, -1, -1, 1, 1, 1 })
  local itype = c.type or GL.UNSIGNED_BYTE
  local size = itype == GL.UNSIGNED_BYTE and 1 or itype == GL.UNSIGNED_SHORT and 2 or 4
  local target = c.through or GL.ELEMENT_ARRAY_BUFFER
  local eb = gl.GenBuffer()
  gl.BindBuffer(target, eb)
  if type(c.data) == "number" then
    gl.BufferData(target, c.data, nil, GL.STATIC_DRAW)
  else
    gl.BufferData(target, #c.data, c.data, GL.STATIC_DRAW)
  end
  if c.sub then gl.BufferSubData(target, c.sub[1], #c.sub[2], c.sub[2]) end
  check.eq(gl.GetError(), c.gl_error or GL.NO_ERROR, "the upload")
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.BindBuffer(GL.ELEMENT_ARRAY_BUFFER, eb)
  if c.restart then gl.Enable(0x8D69) end  -- PRIMITIVE_RESTART_FIXED_INDEX
  local function draw() gl.DrawElements(GL.TRIANGLES, c.count or 3, itype, (c.offset or 0) * size) end
  clear(0, 0, 0, 1)
  if c.err then
    check.raises(draw, c.err:format(pos))
    no_gl_error("nothing reached GL")
    check.same(quadrants(), { BLACK, BLACK, BLACK, BLACK })
  else
    draw()
    no_gl_error()
    check.same(quadrants()[2], { 0, 0, 255, 255 }, "the lower right triangle drawn")
  end
  gl.Disable(0x8D69)
  gl.BindBuffer(GL.ELEMENT_ARRAY_BUFFER, 0)
  gl.DeleteBuffer(eb)
  gl.DisableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, 0)
end)

check.test("client indices name only vertices the client arrays hold", function()
  local pos = client_positions(0, 0, 1, 0, glcontext.floats { -1, -1, 1, -1, -1, 1, 1, 1 })
  clear(0, 0, 0, 1)
  gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, bytes { 0, 1, 3 })
  no_gl_error()
  check.same(quadrants()[2], { 0, 0, 255, 255 })
  check.raises(function() gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, bytes { 0, 4, 3 }) end,
               "bad argument #4 to 'DrawElements' (attribute " .. pos .. " reads 40 bytes of a string of 32)")
  check.raises(function()
    gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, bytes { 0, 0, 0, 1, 3, 0 })
  end, "reads 2056 bytes of a string of 32")
  no_gl_error()
  gl.DisableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 8, 0)
end)

check.test("DrawElements with client indices and with an element buffer", function()
  local p = color_program
  gl.UseProgram(p)
  gl.Uniform4f(gl.GetUniformLocation(p, "color"), 0, 0, 1, 1)
  local vb = gl.GenBuffer()
  gl.BindBuffer(GL.ARRAY_BUFFER, vb)
  gl.BufferData(GL.ARRAY_BUFFER, #QUAD, QUAD, GL.STATIC_DRAW)
  local pos = gl.GetAttribLocation(p, "pos")
  gl.EnableVertexAttribArray(pos)
  gl.VertexAttribPointer(pos, 2, GL.FLOAT, 0, 16, 0)
  -- The lower right triangle only: vertices 0, 1, 3.
  local indices = bytes { 0, 1, 3 }
  clear(0, 0, 0, 1)
  gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, indices)
  no_gl_error("client indices")
  local q = quadrants()
  check.same({ q[2], q[3] }, { { 0, 0, 255, 255 }, { 0, 0, 0, 255 } })
  check.raises(function() gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, indices) end,
               "bad argument #4 to 'DrawElements' (string of 3 bytes, GL reads 6)")
  local eb = gl.GenBuffer()
  gl.BindBuffer(GL.ELEMENT_ARRAY_BUFFER, eb)
  gl.BufferData(GL.ELEMENT_ARRAY_BUFFER, 6, bytes { 9, 9, 0, 2, 3, 0 }, GL.STATIC_DRAW)
  clear(0, 0, 0, 1)
  gl.DrawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, 2)  -- offset 2: vertices 0, 2, 3
  no_gl_error("element buffer")
  q = quadrants()
  check.same({ q[2], q[3] }, { { 0, 0, 0, 255 }, { 0, 0, 255, 255 } })
  gl.BindBuffer(GL.ELEMENT_ARRAY_BUFFER, 0)
  gl.DeleteBuffer(eb)
  gl.DisableVertexAttribArray(pos)
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(vb)
end)

check.cases("buffer uploads refuse data shorter than their size", {
  { call = function() gl.BufferData(GL.ARRAY_BUFFER, 80, string.rep("x", 79), GL.STATIC_DRAW) end,
    err = "bad argument #3 to 'BufferData' (string of 79 bytes, GL reads 80)" },
  { call = function() gl.BufferSubData(GL.ARRAY_BUFFER, 0, 16, "short") end,
    err = "bad argument #4 to 'BufferSubData' (string of 5 bytes, GL reads 16)" },
  { call = function() gl.BufferData(GL.ARRAY_BUFFER, 8, newproxy(false), GL.STATIC_DRAW) end,
    err = "bad argument #3 to 'BufferData' (userdata of 0 bytes, GL reads 8)" },
  { call = function() gl.BufferData(GL.ARRAY_BUFFER, 4, "longer than four", GL.STATIC_DRAW) end },
  { call = function() gl.BufferSubData(GL.ARRAY_BUFFER, 4, 0, "") end },
}, function(c)
  local b = gl.GenBuffer()
  gl.BindBuffer(GL.ARRAY_BUFFER, b)
  gl.BufferData(GL.ARRAY_BUFFER, 32, nil, GL.STATIC_DRAW)
  if c.err then check.raises(c.call, c.err) else c.call() end
  no_gl_error()
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(b)
end)

-- Framebuffer objects ------------------------------------------------------

check.test("a texture framebuffer: complete, drawn into, sampled", function()
  local target = new_texture()
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, W, H, 0, GL.RGBA, GL.UNSIGNED_BYTE, nil)
  local fb = gl.GenFramebuffers()
  gl.BindFramebuffer(GL.FRAMEBUFFER, fb)
  check.eq(gl.CheckFramebufferStatus(GL.FRAMEBUFFER), GL.FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT)
  gl.FramebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, target, 0)
  check.eq(gl.CheckFramebufferStatus(GL.FRAMEBUFFER), GL.FRAMEBUFFER_COMPLETE)
  check.eq(gl.GetFramebufferAttachmentParameter(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0,
    GL.FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL.TEXTURE)
  check.eq(gl.GetFramebufferAttachmentParameter(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0,
    GL.FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), target)
  clear(1, 1, 0, 1)
  check.same({ glcontext.pixel(1, 1) }, { 255, 255, 0, 255 }, "drawn into the texture")
  gl.BindFramebuffer(GL.FRAMEBUFFER, 0)
  draw_texture()
  check.same(quadrants()[4], { 255, 255, 0, 255 }, "the texture drawn on the screen")
  gl.DeleteFramebuffer(fb)
  gl.DeleteTexture(target)
  no_gl_error()
end)

check.test("renderbuffers: storage, parameters, attachment", function()
  local color, depth = gl.GenRenderbuffers(), gl.GenRenderbuffers()
  gl.BindRenderbuffer(GL.RENDERBUFFER, color)
  gl.RenderbufferStorage(GL.RENDERBUFFER, GL.RGBA4, 8, 4)
  check.eq(gl.GetRenderbufferParameter(GL.RENDERBUFFER, GL.RENDERBUFFER_WIDTH), 8)
  check.eq(gl.GetRenderbufferParameter(GL.RENDERBUFFER, GL.RENDERBUFFER_HEIGHT), 4)
  check.eq(gl.GetRenderbufferParameter(GL.RENDERBUFFER, GL.RENDERBUFFER_INTERNAL_FORMAT), GL.RGBA4)
  gl.BindRenderbuffer(GL.RENDERBUFFER, depth)
  gl.RenderbufferStorage(GL.RENDERBUFFER, GL.DEPTH_COMPONENT16, 8, 4)
  local fb = gl.GenFramebuffers()
  gl.BindFramebuffer(GL.FRAMEBUFFER, fb)
  gl.FramebufferRenderbuffer(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.RENDERBUFFER, color)
  gl.FramebufferRenderbuffer(GL.FRAMEBUFFER, GL.DEPTH_ATTACHMENT, GL.RENDERBUFFER, depth)
  check.eq(gl.CheckFramebufferStatus(GL.FRAMEBUFFER), GL.FRAMEBUFFER_COMPLETE)
  check.eq(gl.GetFramebufferAttachmentParameter(GL.FRAMEBUFFER, GL.DEPTH_ATTACHMENT,
    GL.FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), depth)
  clear(1, 0, 0, 1)
  check.same({ glcontext.pixel(7, 3) }, { 255, 0, 0, 255 })
  gl.BindFramebuffer(GL.FRAMEBUFFER, 0)
  gl.DeleteFramebuffer(fb)
  gl.DeleteRenderbuffer(color)
  gl.DeleteRenderbuffer(depth)
  check.eq(gl.IsRenderbuffer(color), false)
  no_gl_error()
end)

-- ReadPixels ---------------------------------------------------------------

check.test("ReadPixels into a raw buffer gives what was drawn", function()
  local t = new_texture()
  gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, TEXELS)
  draw_texture()
  gl.DeleteTexture(t)
  local buf = pack.alloc(W * H * 4)
  gl.ReadPixels(0, 0, W, H, GL.RGBA, GL.UNSIGNED_BYTE, buf)
  no_gl_error()
  local got = pack.tostring(buf)
  check.eq(got, glcontext.read_pixels(0, 0, W, H))
  check.eq(got:sub(1, 4), bytes(RED), "bottom left")
  check.eq(got:sub(-4), bytes(WHITE), "top right")
  local corner = pack.alloc(4)
  gl.ReadPixels(W - 1, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, corner)
  check.eq(pack.tostring(corner), bytes(GREEN), "one pixel")
end)

-- GL writes whole rows padded to the pack alignment, the last row unpadded.
check.cases("ReadPixels sizes its destination by the pack alignment", {
  { w = 3, h = 1, size = 12 },
  { w = 3, h = 2, size = 24, align = 4 },
  { w = 3, h = 2, size = 28, align = 8 },
  { w = 1, h = 3, size = 20, align = 8 },
  { w = 0, h = 5, size = 1, name = "nothing to write" },
}, function(c)
  gl.PixelStore(0x0D05, c.align or 4)  -- PACK_ALIGNMENT
  gl.ReadPixels(0, 0, c.w, c.h, GL.RGBA, GL.UNSIGNED_BYTE, pack.alloc(c.size))
  no_gl_error()
  if c.size > 1 then
    check.raises(function()
      gl.ReadPixels(0, 0, c.w, c.h, GL.RGBA, GL.UNSIGNED_BYTE, pack.alloc(c.size - 1))
    end, string.format("userdata of %d bytes, GL writes %d", c.size - 1, c.size))
  end
  gl.PixelStore(0x0D05, 4)
end)

check.cases("ReadPixels needs a userdata large enough", {
  { dest = nil, err = "bad argument #7 to 'ReadPixels' (userdata expected, got nil)" },
  { dest = "a string is no destination", err = "bad argument #7 to 'ReadPixels' (userdata expected, got string)" },
  { dest = 0, err = "bad argument #7 to 'ReadPixels' (userdata expected, got number)" },
  { dest = newproxy(false), err = "bad argument #7 to 'ReadPixels' (userdata of 0 bytes, GL writes 16)" },
}, function(c)
  check.raises(function() gl.ReadPixels(0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, c.dest) end, c.err)
end)

-- The bytes of a userdata with a metatable belong to its module: GL writing
-- the pixels over an open file's handle broke the file (SIGSEGV once it was
-- used or closed).
local function raw_with_metatable()
  local buf = pack.alloc(64)
  debug.setmetatable(buf, { __index = {} })
  return buf
end
check.cases("ReadPixels writes only into raw buffers", {
  { name = "an open file", make = io.tmpfile,
    after = function(f)
      check.ok(f:write("still a file"))
      f:seek("set")
      check.eq(f:read("*a"), "still a file")
      f:close()
    end },
  { name = "a proxy with a metatable", make = function() return newproxy(true) end },
  { name = "a raw buffer given a metatable", make = raw_with_metatable },
}, function(c)
  local dest = c.make()
  check.raises(function() gl.ReadPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, dest) end,
    "bad argument #7 to 'ReadPixels' (raw buffer expected, got userdata with a metatable)")
  check.eq(gl.GetError(), GL.NO_ERROR, "nothing reached GL")
  if c.after then c.after(dest) end
end)

ctx:close()
check.done()
