-- gles.core: the module table, argument conversion, queries and state calls,
-- against a real GLES context.
local check = require "check"
local glcontext = require "glcontext"
local ffi = require "ffi"

local ctx = glcontext.open { width = 32, height = 32 }
local gl = require "gles.core"

local GL = {
  NO_ERROR = 0, INVALID_ENUM = 0x0500, INVALID_VALUE = 0x0501,
  VENDOR = 0x1F00, RENDERER = 0x1F01, VERSION = 0x1F02, EXTENSIONS = 0x1F03,
  VIEWPORT = 0x0BA2, STENCIL_CLEAR_VALUE = 0x0B91, DEPTH_WRITEMASK = 0x0B72,
  NUM_COMPRESSED_TEXTURE_FORMATS = 0x86A2, COMPRESSED_TEXTURE_FORMATS = 0x86A3,
  NUM_SHADER_BINARY_FORMATS = 0x8DF9, SHADER_BINARY_FORMATS = 0x8DF8,
  BLEND = 0x0BE2, DEPTH_TEST = 0x0B71, CULL_FACE = 0x0B44, SCISSOR_TEST = 0x0C11,
  FRONT = 0x0404, BACK = 0x0405, ALWAYS = 0x0207, LESS = 0x0201, GEQUAL = 0x0206,
  KEEP = 0x1E00, INCR = 0x1E02, DECR = 0x1E03, INVERT = 0x150A,
  STENCIL_FUNC = 0x0B92, STENCIL_REF = 0x0B97, STENCIL_VALUE_MASK = 0x0B93,
  STENCIL_FAIL = 0x0B94, STENCIL_PASS_DEPTH_FAIL = 0x0B95, STENCIL_PASS_DEPTH_PASS = 0x0B96,
  STENCIL_BACK_FUNC = 0x8800, STENCIL_BACK_REF = 0x8CA3, STENCIL_BACK_VALUE_MASK = 0x8CA4,
  STENCIL_BACK_FAIL = 0x8801,
  COLOR_BUFFER_BIT = 0x4000, TEXTURE_2D = 0x0DE1, ARRAY_BUFFER = 0x8892,
  CURRENT_VERTEX_ATTRIB = 0x8626, VERTEX_ATTRIB_ARRAY_POINTER = 0x8645,
  VERTEX_ATTRIB_ARRAY_SIZE = 0x8623, VERTEX_ATTRIB_ARRAY_STRIDE = 0x8624,
  VERTEX_ATTRIB_ARRAY_ENABLED = 0x8622, VERTEX_ATTRIB_ARRAY_NORMALIZED = 0x886A,
  FLOAT = 0x1406, UNSIGNED_BYTE = 0x1401, RGBA = 0x1908,
  BLEND_SRC_RGB = 0x80C9, BLEND_DST_RGB = 0x80C8, BLEND_SRC_ALPHA = 0x80CB,
  BLEND_DST_ALPHA = 0x80CA, BLEND_EQUATION_RGB = 0x8009, BLEND_EQUATION_ALPHA = 0x883D,
  SRC_ALPHA = 0x0302, ONE_MINUS_SRC_ALPHA = 0x0303, ONE = 1, ZERO = 0, DST_COLOR = 0x0306,
  FUNC_ADD = 0x8006, FUNC_SUBTRACT = 0x800A, FUNC_REVERSE_SUBTRACT = 0x800B,
  CULL_FACE_MODE = 0x0B45, FRONT_FACE = 0x0B46, CW = 0x0900, DEPTH_FUNC = 0x0B74,
  ACTIVE_TEXTURE = 0x84E0, TEXTURE3 = 0x84C3, SCISSOR_BOX = 0x0C10,
  GENERATE_MIPMAP_HINT = 0x8192, NICEST = 0x1102, UNPACK_ALIGNMENT = 0x0CF5,
  PACK_ALIGNMENT = 0x0D05, TEXTURE_MAG_FILTER = 0x2800, NEAREST = 0x2600,
  TEXTURE_BINDING_2D = 0x8069, ARRAY_BUFFER_BINDING = 0x8894,
}

local function no_gl_error(label)
  check.eq(gl.GetError(), GL.NO_ERROR, label)
end

-- The module table --------------------------------------------------------

local names = {
  "Get", "GetError", "Enable", "Disable", "ClearColor", "ClearDepth", "Clear", "Finish",
  "Flush", "GenTexture", "BindTexture", "DeleteTexture", "TexImage2D", "TexSubImage2D",
  "TexParameter", "BlendFunc", "Viewport", "DrawArrays", "DrawElements", "GenBuffer",
  "BindBuffer", "DeleteBuffer", "BufferData", "BufferSubData", "DepthMask", "DepthRange",
  "DepthFunc", "CreateShader", "DeleteShader", "ShaderSource", "CompileShader", "GetShader",
  "GetShaderInfoLog", "AttachShader", "CreateProgram", "DeleteProgram", "LinkProgram",
  "GetProgram", "UseProgram", "ValidateProgram", "GetProgramInfoLog", "GetAttribLocation",
  "GetUniformLocation", "EnableVertexAttribArray", "DisableVertexAttribArray",
  "VertexAttribPointer", "VertexAttrib1f", "VertexAttrib2f", "VertexAttrib3f",
  "VertexAttrib4f", "Uniform1f", "Uniform2f", "Uniform3f", "Uniform4f", "Uniform1i",
  "Uniform2i", "Uniform3i", "Uniform4i", "UniformMatrix2f", "UniformMatrix3f",
  "UniformMatrix4f", "BindAttribLocation", "GetActiveAttrib", "GetActiveUniform",
  "GetBufferParameter", "GetShaderPrecisionFormat", "GetShaderSource", "GetUniformf",
  "GetUniformi", "GetVertexAttrib", "GetVertexAttribPointer", "ReleaseShaderCompiler",
  "ActiveTexture", "BindFramebuffer", "BindRenderbuffer", "BlendColor", "BlendEquation",
  "BlendEquationSeparate", "BlendFuncSeparate", "CheckFramebufferStatus", "ClearStencil",
  "ColorMask", "CompressedTexImage2D", "CompressedTexSubImage2D", "CopyTexImage2D",
  "CopyTexSubImage2D", "CullFace", "DeleteFramebuffer", "DeleteRenderbuffer", "DetachShader",
  "FramebufferRenderbuffer", "FramebufferTexture2D", "FrontFace", "GenFramebuffers",
  "GenRenderbuffers", "GenerateMipmap", "GetAttachedShaders",
  "GetFramebufferAttachmentParameter", "GetRenderbufferParameter", "GetTexParameter", "Hint",
  "IsBuffer", "IsEnabled", "IsFramebuffer", "IsProgram", "IsRenderbuffer", "IsShader",
  "IsTexture", "LineWidth", "PixelStore", "PolygonOffset", "ReadPixels",
  "RenderbufferStorage", "SampleCoverage", "Scissor", "ShaderBinary", "StencilFunc",
  "StencilFuncSeparate", "StencilOp", "StencilOpSeparate",
}

check.test("the table holds the 120 functions and the pipeline flag, nothing else", function()
  check.eq(#names, 120)
  local want = { programmable_pipeline_available = true }
  for _, name in ipairs(names) do want[name] = "function" end
  local got = {}
  for k, v in pairs(gl) do got[k] = type(v) == "function" and "function" or v end
  check.same(got, want)
  check.eq(getmetatable(gl), nil)
  check.eq(gl.fixed_pipeline_available, nil)
  local fresh = package.preload["gles.core"]("gles.core")
  check.ok(fresh ~= gl and type(fresh.Get) == "function", "each open builds a new table")
end)

-- Argument conversion ------------------------------------------------------

-- ClearStencil keeps the value as given, so Get reads back the int32 the
-- binding handed to GL.
check.cases("integer arguments: truncation, clamping, numeric strings", {
  { arg = 7, want = 7 },
  { arg = -3.7, want = -3 },
  { arg = 3.99, want = 3 },
  { arg = 4294967295, want = 2147483647, name = "above int32" },
  { arg = -1e20, want = -2147483648, name = "below int32" },
  { arg = 1 / 0, want = 2147483647, name = "inf" },
  { arg = 0 / 0, want = 0, name = "nan" },
  { arg = "12", want = 12 },
  { arg = "0x10", want = 16 },
  { arg = " 5 ", want = 5, name = "spaces" },
  { arg = "-2.5", want = -2 },
}, function(c)
  gl.ClearStencil(c.arg)
  check.eq(gl.Get(GL.STENCIL_CLEAR_VALUE), c.want)
end)

check.cases("a non-number raises the standard argument error", {
  { call = function() gl.ClearStencil() end, want = "bad argument #1 to 'ClearStencil' (number expected, got no value)" },
  { call = function() gl.ClearStencil({}) end, want = "bad argument #1 to 'ClearStencil' (number expected, got table)" },
  { call = function() gl.ClearStencil("twelve") end, want = "bad argument #1 to 'ClearStencil' (number expected, got string)" },
  { call = function() gl.Viewport(0, 0, 8, true) end, want = "bad argument #4 to 'Viewport' (number expected, got boolean)" },
  { call = function() gl.BlendFunc(nil, {}) end, want = "bad argument #1 to 'BlendFunc'" },
  { call = function() gl.Uniform4f(0, 1, 2, 3) end, want = "bad argument #5 to 'Uniform4f' (number expected, got no value)" },
  { call = function() gl.ClearColor(0, "x", 0, 0) end, want = "bad argument #2 to 'ClearColor'" },
  { call = function() gl.DepthMask(nil) end, want = "bad argument #1 to 'DepthMask'" },
  { call = function() gl.GetAttribLocation(1, {}) end, want = "bad argument #2 to 'GetAttribLocation' (string expected, got table)" },
  { call = function() gl.ShaderSource(1) end, want = "bad argument #2 to 'ShaderSource' (string expected, got no value)" },
  { call = function() gl.TexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 1, 0, GL.RGBA) end, want = "bad argument #8 to 'TexImage2D'" },
}, function(c)
  check.raises(c.call, c.want)
end)

-- VertexAttrib4f stores single-precision floats that GetVertexAttrib reads back.
check.test("float arguments are rounded to single precision", function()
  gl.VertexAttrib4f(1, 0.1, "2.5", 1e300, -1e300)
  local x, y, z, w = gl.GetVertexAttrib(1, GL.CURRENT_VERTEX_ATTRIB)
  check.eq(x, tonumber(ffi.new("float", 0.1)))
  check.ok(x ~= 0.1, "0.1 is not exact in single precision")
  check.eq(y, 2.5)
  check.eq(z, 1 / 0)
  check.eq(w, -1 / 0)
  gl.VertexAttrib1f(1, 7)
  check.same({ gl.GetVertexAttrib(1, GL.CURRENT_VERTEX_ATTRIB) }, { 7, 0, 0, 1 })
  gl.VertexAttrib2f(1, 7, 8)
  check.same({ gl.GetVertexAttrib(1, GL.CURRENT_VERTEX_ATTRIB) }, { 7, 8, 0, 1 })
  gl.VertexAttrib3f(1, 7, 8, 9)
  check.same({ gl.GetVertexAttrib(1, GL.CURRENT_VERTEX_ATTRIB) }, { 7, 8, 9, 1 })
  no_gl_error()
end)

-- GL keeps the byte it is given as the depth write mask.
check.cases("flag arguments keep the low 8 bits of the integer", {
  { arg = 1, want = 1 },
  { arg = 0, want = 0 },
  { arg = 256, want = 0 },
  { arg = 257, want = 1 },
  { arg = 2, want = 2 },
  { arg = -256, want = 0 },
  { arg = "1", want = 1 },
  { arg = 1.9, want = 1 },
  { arg = 4294967295, want = 255, name = "clamped to int32 first" },
}, function(c)
  gl.DepthMask(c.arg)
  check.eq(gl.Get(GL.DEPTH_WRITEMASK), c.want)
  gl.DepthMask(1)
end)

check.test("ColorMask(256, 1, 1, 1) turns off writes to red", function()
  gl.ClearColor(0, 0, 0, 0)
  gl.Clear(GL.COLOR_BUFFER_BIT)
  gl.ColorMask(256, 1, 1, 1)
  gl.ClearColor(1, 1, 1, 1)
  gl.Clear(GL.COLOR_BUFFER_BIT)
  gl.ColorMask(1, 1, 1, 1)
  check.same({ glcontext.pixel(4, 4) }, { 0, 255, 255, 255 })
  no_gl_error()
end)

-- The data argument as a vertex attribute pointer, which GL hands back.
local function address_of(v)
  return tonumber(ffi.cast("uintptr_t", ffi.cast("const void *", v)))
end

local light = debug.upvalueid(address_of, 1)  -- some light userdata
local text = "not a number, just bytes"
local block = newproxy(false)                  -- a full userdata
local raw = require("morvex.pack.core").alloc(64)

check.cases("data arguments: offsets, addresses and null", {
  { arg = 12, want = 12, name = "number" },
  { arg = "12", want = 12, name = "numeric string" },
  { arg = "0x10", want = 16, name = "hex string" },
  { arg = 12.9, want = 12, name = "fraction dropped" },
  { arg = -5, want = 0, name = "negative" },
  { arg = 0, want = 0, name = "zero" },
  { arg = nil, want = 0, name = "nil" },
  { arg = true, want = 0, name = "boolean" },
  { arg = {}, want = 0, name = "table" },
  { arg = print, want = 0, name = "function" },
  { arg = text, want = address_of(text), name = "string bytes" },
  { arg = light, want = address_of(light), name = "light userdata" },
  { arg = block, want = address_of(block), name = "full userdata" },
  { arg = raw, want = address_of(raw), name = "raw buffer" },
}, function(c)
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.VertexAttribPointer(2, 3, GL.FLOAT, 0, 20, c.arg)
  check.eq(gl.GetVertexAttribPointer(2, GL.VERTEX_ATTRIB_ARRAY_POINTER), c.want)
  no_gl_error()
end)

check.test("GetVertexAttribPointer returns addresses above 32 bits whole", function()
  local big = address_of(text)
  if ffi.abi("64bit") then
    check.ok(big > 4294967295, "this machine's string addresses are above 4 GiB")
  end
  gl.VertexAttribPointer(2, 4, GL.FLOAT, 0, 0, text)
  check.eq(gl.GetVertexAttribPointer(2, GL.VERTEX_ATTRIB_ARRAY_POINTER), big)
  gl.VertexAttribPointer(2, 4, GL.FLOAT, 0, 0, 0)
end)

check.test("VertexAttribPointer and the integer vertex attribute queries", function()
  gl.VertexAttribPointer(3, 2, GL.UNSIGNED_BYTE, 257, 12, 0)
  gl.EnableVertexAttribArray(3)
  check.eq(gl.GetVertexAttrib(3, GL.VERTEX_ATTRIB_ARRAY_SIZE), 2)
  check.eq(gl.GetVertexAttrib(3, GL.VERTEX_ATTRIB_ARRAY_STRIDE), 12)
  check.eq(gl.GetVertexAttrib(3, GL.VERTEX_ATTRIB_ARRAY_NORMALIZED), 1)
  check.eq(gl.GetVertexAttrib(3, GL.VERTEX_ATTRIB_ARRAY_ENABLED), 1)
  gl.DisableVertexAttribArray(3)
  check.eq(gl.GetVertexAttrib(3, GL.VERTEX_ATTRIB_ARRAY_ENABLED), 0)
  no_gl_error()
  check.same({ gl.GetVertexAttrib(3, GL.VERSION) }, { 0 }, "a string pname asks nothing")
  no_gl_error("and leaves no GL error")
end)

-- Queries -------------------------------------------------------------------

check.test("Get returns GL's strings for the four string pnames", function()
  check.contains(gl.Get(GL.VERSION), "OpenGL ES")
  check.eq(type(gl.Get(GL.VENDOR)), "string")
  check.eq(type(gl.Get(GL.RENDERER)), "string")
  check.contains(gl.Get(GL.EXTENSIONS), "GL_")
  check.eq(gl.Get("7938"), gl.Get(GL.VERSION), "a numeric string pname")
end)

check.test("Get returns the first value only", function()
  gl.Viewport(5, 6, 7, 8)
  check.eq(gl.Get(GL.VIEWPORT), 5)
  gl.Scissor(1, 2, 3, 4)
  check.eq(gl.Get(GL.SCISSOR_BOX), 1)
  gl.Viewport(0, 0, 32, 32)
end)

check.test("Get makes room for every value of the list pnames", function()
  local n = gl.Get(GL.NUM_COMPRESSED_TEXTURE_FORMATS)
  check.ok(n > 16, "this GL lists more than 16 compressed formats")
  local first = gl.Get(GL.COMPRESSED_TEXTURE_FORMATS)
  check.ok(first > 0, "the first format")
  check.eq(gl.Get(GL.SHADER_BINARY_FORMATS), 0, "no shader binary formats")
  no_gl_error()
end)

check.test("a pname GL rejects gives 0 and leaves the error in GL", function()
  no_gl_error("before")
  check.eq(gl.Get(0x7fff), 0)
  check.eq(gl.GetError(), GL.INVALID_ENUM)
  no_gl_error("read once")
end)

-- Some drivers call through a null pointer for pnames of extensions they
-- list but do not carry (this machine's Mesa does for the two device-id
-- pnames): Get hands GL no pname it does not know, and GL's own answer to
-- an unknown pname, 0 and INVALID_ENUM, is what comes back.
check.cases("Get refuses pnames it does not know as GL does", {
  { pname = 0x7fff },
  { pname = 0x9599, name = "DEVICE_LUID_EXT" },
  { pname = 0x959A, name = "DEVICE_NODE_MASK_EXT" },
  { pname = "0x9599", name = "as a numeric string" },
  { pname = 0x10000 + 0x0BA2, name = "VIEWPORT beyond 16 bits" },
  { pname = -1 },
  { pname = 0 },
}, function(c)
  no_gl_error("before")
  check.same({ gl.Get(c.pname) }, { 0 })
  check.eq(gl.GetError(), GL.INVALID_ENUM)
  no_gl_error("one error")
end)

-- Every pname of the 2.0 header (the face's constants) and of the 3.x
-- headers gives what GL gives when asked directly, error included: Get
-- refuses none that GL answers.
check.test("Get answers every pname of the GLES headers as GL does", function()
  ffi.cdef [[
    void glGetIntegerv(unsigned int pname, int *data);
    unsigned int glGetError(void);
  ]]
  local pnames = {}
  for _, value in pairs(require("gles").defs) do pnames[value] = true end
  local header = io.open("/usr/include/GLES3/gl32.h")
  if header then
    for hex in header:read("*a"):gmatch("#define GL_[%w_]+%s+(0x%x+)") do
      pnames[tonumber(hex)] = true
    end
    header:close()
  end
  local room = ffi.new("int[4096]")
  local answered = 0
  for pname in pairs(pnames) do
    if pname < GL.VENDOR or pname > GL.EXTENSIONS then
      room[0] = 0
      ffi.C.glGetIntegerv(pname, room)
      local want, want_error = room[0], ffi.C.glGetError()
      local got = gl.Get(pname)
      check.same({ got, gl.GetError() }, { want, want_error }, string.format("pname 0x%04x", pname))
      if want_error == 0 then answered = answered + 1 end
    end
  end
  check.ok(answered > 150, "GL answers the pnames of its state tables")
end)

-- GL writes every value of a pname (four for a border colour, three for a
-- compute work group size) into the query's room; the first comes back.
check.test("queries of pnames with several values return the first", function()
  local t = gl.GenTexture()
  gl.BindTexture(GL.TEXTURE_2D, t)
  check.same({ gl.GetTexParameter(GL.TEXTURE_2D, 0x1004) }, { 0 })  -- TEXTURE_BORDER_COLOR
  gl.DeleteTexture(t)
  local s = gl.CreateShader(0x91B9)  -- COMPUTE_SHADER
  gl.ShaderSource(s, "#version 310 es\nlayout(local_size_x = 7, local_size_y = 2, local_size_z = 3) in;\nvoid main() {}\n")
  gl.CompileShader(s)
  local p = gl.CreateProgram()
  gl.AttachShader(p, s)
  gl.LinkProgram(p)
  check.eq(gl.GetProgram(p, 0x8B82), 1, "linked")  -- LINK_STATUS
  check.same({ gl.GetProgram(p, 0x8267) }, { 7 })  -- COMPUTE_WORK_GROUP_SIZE
  gl.DeleteProgram(p)
  gl.DeleteShader(s)
  no_gl_error()
end)

check.test("IsEnabled gives booleans", function()
  gl.Disable(GL.BLEND)
  check.eq(gl.IsEnabled(GL.BLEND), false)
  gl.Enable(GL.BLEND)
  check.eq(gl.IsEnabled(GL.BLEND), true)
  gl.Disable(GL.BLEND)
end)

-- Plain calls, each read back through the matching query: wrong argument
-- order or a wrong GL entry point shows here.
check.cases("state calls reach GL with their arguments in order", {
  { call = function() gl.BlendFunc(GL.SRC_ALPHA, GL.ONE_MINUS_SRC_ALPHA) end,
    want = { [GL.BLEND_SRC_RGB] = GL.SRC_ALPHA, [GL.BLEND_DST_RGB] = GL.ONE_MINUS_SRC_ALPHA } },
  { call = function() gl.BlendFuncSeparate(GL.ONE, GL.ZERO, GL.DST_COLOR, GL.SRC_ALPHA) end,
    want = { [GL.BLEND_SRC_RGB] = GL.ONE, [GL.BLEND_DST_RGB] = GL.ZERO,
             [GL.BLEND_SRC_ALPHA] = GL.DST_COLOR, [GL.BLEND_DST_ALPHA] = GL.SRC_ALPHA } },
  { call = function() gl.BlendEquation(GL.FUNC_SUBTRACT) end,
    want = { [GL.BLEND_EQUATION_RGB] = GL.FUNC_SUBTRACT, [GL.BLEND_EQUATION_ALPHA] = GL.FUNC_SUBTRACT } },
  { call = function() gl.BlendEquationSeparate(GL.FUNC_ADD, GL.FUNC_REVERSE_SUBTRACT) end,
    want = { [GL.BLEND_EQUATION_RGB] = GL.FUNC_ADD, [GL.BLEND_EQUATION_ALPHA] = GL.FUNC_REVERSE_SUBTRACT } },
  { call = function() gl.StencilFunc(GL.LESS, 3, 7) end,
    want = { [GL.STENCIL_FUNC] = GL.LESS, [GL.STENCIL_REF] = 3, [GL.STENCIL_VALUE_MASK] = 7 } },
  { call = function() gl.StencilFuncSeparate(GL.FRONT, GL.ALWAYS, 1, 255) end,
    want = { [GL.STENCIL_FUNC] = GL.ALWAYS, [GL.STENCIL_REF] = 1, [GL.STENCIL_VALUE_MASK] = 255 },
    name = "StencilFuncSeparate front" },
  { call = function() gl.StencilFuncSeparate(GL.BACK, GL.GEQUAL, 2, 15) end,
    want = { [GL.STENCIL_BACK_FUNC] = GL.GEQUAL, [GL.STENCIL_BACK_REF] = 2,
             [GL.STENCIL_BACK_VALUE_MASK] = 15 }, name = "StencilFuncSeparate back" },
  { call = function() gl.StencilOp(GL.INVERT, GL.INCR, GL.DECR) end,
    want = { [GL.STENCIL_FAIL] = GL.INVERT, [GL.STENCIL_PASS_DEPTH_FAIL] = GL.INCR,
             [GL.STENCIL_PASS_DEPTH_PASS] = GL.DECR } },
  { call = function() gl.StencilOpSeparate(GL.FRONT, GL.KEEP, GL.DECR, GL.INCR) end,
    want = { [GL.STENCIL_FAIL] = GL.KEEP, [GL.STENCIL_PASS_DEPTH_FAIL] = GL.DECR,
             [GL.STENCIL_PASS_DEPTH_PASS] = GL.INCR } },
  { call = function() gl.StencilOpSeparate(GL.BACK, GL.INCR, GL.KEEP, GL.KEEP) end,
    want = { [GL.STENCIL_BACK_FAIL] = GL.INCR }, name = "StencilOpSeparate back" },
  { call = function() gl.CullFace(GL.FRONT) end, want = { [GL.CULL_FACE_MODE] = GL.FRONT } },
  { call = function() gl.FrontFace(GL.CW) end, want = { [GL.FRONT_FACE] = GL.CW } },
  { call = function() gl.DepthFunc(GL.ALWAYS) end, want = { [GL.DEPTH_FUNC] = GL.ALWAYS } },
  { call = function() gl.ActiveTexture(GL.TEXTURE3) end, want = { [GL.ACTIVE_TEXTURE] = GL.TEXTURE3 } },
  { call = function() gl.Hint(GL.GENERATE_MIPMAP_HINT, GL.NICEST) end,
    want = { [GL.GENERATE_MIPMAP_HINT] = GL.NICEST } },
  { call = function() gl.PixelStore(GL.UNPACK_ALIGNMENT, 2) end, want = { [GL.UNPACK_ALIGNMENT] = 2 } },
  { call = function() gl.PixelStore(GL.PACK_ALIGNMENT, 8) end, want = { [GL.PACK_ALIGNMENT] = 8 } },
  { call = function() gl.Enable(GL.CULL_FACE) end, want = { [GL.CULL_FACE] = 1 } },
  { call = function() gl.Disable(GL.CULL_FACE) end, want = { [GL.CULL_FACE] = 0 } },
}, function(c)
  c.call()
  no_gl_error("the call")
  for pname, value in pairs(c.want) do
    check.eq(gl.Get(pname), value, string.format("pname 0x%04x", pname))
  end
end)
gl.ActiveTexture(0x84C0)
gl.PixelStore(GL.UNPACK_ALIGNMENT, 4)
gl.PixelStore(GL.PACK_ALIGNMENT, 4)

check.test("float state calls take GL's floats", function()
  -- Get reads float state as integers; these values survive that mapping.
  gl.LineWidth(1.0)
  check.eq(gl.Get(0x0B21), 1)  -- LINE_WIDTH
  gl.PolygonOffset(2, 3)
  check.eq(gl.Get(0x8038), 2)  -- POLYGON_OFFSET_FACTOR
  check.eq(gl.Get(0x2A00), 3)  -- POLYGON_OFFSET_UNITS
  gl.DepthRange(1, 0)
  check.eq(gl.Get(0x0B70), 2147483647)  -- DEPTH_RANGE: 1.0 maps to the int32 maximum
  gl.DepthRange(0, 1)
  gl.ClearDepth(0.5)
  gl.SampleCoverage(1, 1)
  check.eq(gl.Get(0x80AB), 1)  -- SAMPLE_COVERAGE_INVERT
  gl.SampleCoverage(1, 0)
  gl.BlendColor(1, 0, 0, 0)
  check.eq(gl.Get(0x8005), 2147483647)  -- BLEND_COLOR, red
  no_gl_error()
end)

check.test("GetError reads GL's errors unsigned, one per call", function()
  no_gl_error("before")
  gl.Enable(0x7fff)
  gl.Viewport(0, 0, -1, -1)
  check.eq(gl.GetError(), GL.INVALID_ENUM)
  no_gl_error("GL keeps the first error only")
  gl.Viewport(0, 0, 32, 32)
end)

check.test("object names: Gen, Bind, Is and Delete", function()
  local cases = {
    { gen = gl.GenTexture, bind = function(n) gl.BindTexture(GL.TEXTURE_2D, n) end,
      is = gl.IsTexture, del = gl.DeleteTexture },
    { gen = gl.GenBuffer, bind = function(n) gl.BindBuffer(GL.ARRAY_BUFFER, n) end,
      is = gl.IsBuffer, del = gl.DeleteBuffer },
    { gen = gl.GenFramebuffers, bind = function(n) gl.BindFramebuffer(0x8D40, n) end,
      is = gl.IsFramebuffer, del = gl.DeleteFramebuffer },
    { gen = gl.GenRenderbuffers, bind = function(n) gl.BindRenderbuffer(0x8D41, n) end,
      is = gl.IsRenderbuffer, del = gl.DeleteRenderbuffer },
  }
  for i, c in ipairs(cases) do
    local a, b = c.gen(), c.gen()
    check.ok(type(a) == "number" and a > 0 and b ~= a, "two new names " .. i)
    check.eq(c.is(a), false, "a name never bound is no object yet " .. i)
    c.bind(a)
    check.eq(c.is(a), true, "bound " .. i)
    c.bind(0)
    c.del(a)
    c.del(b)
    check.eq(c.is(a), false, "deleted " .. i)
  end
  no_gl_error()
end)

check.test("texture and buffer parameter queries", function()
  local t = gl.GenTexture()
  gl.BindTexture(GL.TEXTURE_2D, t)
  gl.TexParameter(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER, GL.NEAREST)
  check.eq(gl.GetTexParameter(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER), GL.NEAREST)
  check.eq(gl.Get(GL.TEXTURE_BINDING_2D), t)
  gl.DeleteTexture(t)
  local b = gl.GenBuffer()
  gl.BindBuffer(GL.ARRAY_BUFFER, b)
  gl.BufferData(GL.ARRAY_BUFFER, 80, nil, 0x88E8)  -- DYNAMIC_DRAW, store only
  check.eq(gl.GetBufferParameter(GL.ARRAY_BUFFER, 0x8764), 80)  -- BUFFER_SIZE
  check.eq(gl.GetBufferParameter(GL.ARRAY_BUFFER, 0x8765), 0x88E8)  -- BUFFER_USAGE
  gl.BindBuffer(GL.ARRAY_BUFFER, 0)
  gl.DeleteBuffer(b)
  no_gl_error()
end)

check.test("the default framebuffer is complete", function()
  local status = { gl.CheckFramebufferStatus(0x8D40) }
  check.same(status, { 36053 })
end)

check.test("ShaderBinary hands GL the data's length; GL refuses unknown formats", function()
  local s = gl.CreateShader(0x8B31)
  gl.ShaderBinary(s, 0x1234, "\1\2\3\4")
  check.eq(gl.GetError(), GL.INVALID_ENUM)
  gl.DeleteShader(s)
  gl.ReleaseShaderCompiler()
  gl.Finish()
  gl.Flush()
  no_gl_error()
end)

ctx:close()
check.done()
