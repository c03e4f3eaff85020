-- glescode: the matrix stacks (no GL needed) and the shader and program
-- cache (compiled by Mesa, GL calls counted).
local check = require "check"
local glcontext = require "glcontext"
local glcount = require "glcount"
local glescode = require "glescode"

local MODELVIEW, PROJECTION = 5888, 5889

local IDENTITY = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }
local ZERO = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }

local function plain(m)
  local t = {}
  for i = 1, 16 do t[i] = m[i] end
  return t
end

-- A code object over an empty GL table, the current mode a fresh
-- MODELVIEW loaded with the identity.
local function fresh()
  local code = glescode.create({})
  code.MatrixMode(MODELVIEW)
  code.LoadIdentity()
  return code
end

check.test("a new mode starts with one all-zero matrix", function()
  local code = glescode.create({})
  check.eq(code.stack_mode, nil)
  code.MatrixMode(PROJECTION)
  check.same(plain(code.matrix(PROJECTION)), ZERO)
  check.eq(#code.stacks[PROJECTION], 1)
  check.eq(code.matrixdirty(PROJECTION), true)
  check.eq(code.stack_mode, PROJECTION)
  check.eq(code.stack, code.stacks[PROJECTION])
  check.eq(code.stack_matrix, code.matrix(PROJECTION), "the top itself, not a copy")
  code.LoadIdentity()
  check.same(plain(code.matrix(PROJECTION)), IDENTITY)
  -- modes keep stacks of their own
  code.MatrixMode(MODELVIEW)
  code.Translate(1, 2, 3)
  check.same(plain(code.matrix(PROJECTION)), IDENTITY)
  check.same({ code.matrix(MODELVIEW)[13], code.matrix(MODELVIEW)[14] }, { 1, 2 })
end)

-- Each case runs `ops` on the identity and compares the top with `want`
-- (16 elements, or a table of element -> value for the ones that matter).
check.cases("matrix operations against hand values", {
  { name = "translate then scale", ops = function(c) c.Translate(10, 20, 0); c.Scale(2, 2, 1) end,
    want = { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1 } },
  { name = "scale then translate", ops = function(c) c.Scale(2, 2, 1); c.Translate(10, 20, 0) end,
    want = { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1 } },
  { name = "translate adds", ops = function(c) c.Translate(1, 2, 3); c.Translate(-4, 0.5, 1) end,
    want = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 2.5, 4, 1 } },
  { name = "translate leaves a rotation alone",
    ops = function(c) c.Rotate(90, 0, 0, 1); c.Translate(5, 0, 0) end,
    want = { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1 } },
  { name = "rotate z maps x to y", ops = function(c) c.Rotate(90, 0, 0, 1) end,
    want = { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } },
  { name = "the axis is normalised", ops = function(c) c.Rotate(90, 0, 0, 2) end,
    want = { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } },
  { name = "rotate x maps y to z", ops = function(c) c.Rotate(90, 1, 0, 0) end,
    want = { 1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1 } },
  { name = "rotate y maps z to x", ops = function(c) c.Rotate(90, 0, 1, 0) end,
    want = { 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1 } },
  { name = "rotate negative degrees", ops = function(c) c.Rotate(-90, 0, 0, 1) end,
    want = { 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } },
  { name = "rotate after translate keeps the translation",
    ops = function(c) c.Translate(5, 0, 0); c.Rotate(90, 0, 0, 1) end,
    want = { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1 } },
  { name = "scale scales columns", ops = function(c) c.Rotate(90, 0, 0, 1); c.Scale(2, 3, 4) end,
    want = { 0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1 } },
  { name = "mult on the identity", ops = function(c)
      c.MultMatrix { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }
    end,
    want = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } },
  { name = "mult applies after: the translation is scaled", ops = function(c)
      c.Translate(1, 0, 0)
      c.MultMatrix { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1 }
    end,
    want = { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 0, 0, 1 } },
  { name = "mult applies after: the translation is rotated", ops = function(c)
      c.Translate(1, 2, 3)
      c.MultMatrix { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }
    end,
    want = { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, -2, 1, 3, 1 } },
  { name = "load numbers", ops = function(c) c.LoadMatrix(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1) end,
    want = { 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 } },
  { name = "load keeps what is not given", ops = function(c) c.LoadMatrix(7, { 8, 9 }) end,
    want = { 7, 8, 9, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } },
  { name = "load a list", ops = function(c) c.LoadMatrix(IDENTITY); c.LoadMatrix({ 2 }, 3) end,
    want = { 2, 3, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } },
  { name = "push copies, pop restores", ops = function(c)
      c.Translate(1, 1, 1); c.PushMatrix(); c.Rotate(45, 1, 1, 0); c.Scale(9, 9, 9); c.PopMatrix()
    end,
    want = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1 } },
}, function(c)
  local code = fresh()
  c.ops(code)
  check.near(plain(code.matrix(MODELVIEW)), c.want, 1e-12)
  check.eq(code.stack_matrix, code.matrix(MODELVIEW))
end)

check.test("a pushed matrix is a new object with the same values", function()
  local code = fresh()
  code.Translate(3, 4, 5)
  local below = code.stack_matrix
  code.PushMatrix()
  check.ok(code.stack_matrix ~= below)
  check.same(plain(code.stack_matrix), plain(below))
  check.eq(getmetatable(code.stack_matrix), getmetatable(below))
  code.Translate(1, 0, 0)
  check.eq(below[13], 3)
  code.PopMatrix()
  check.eq(code.stack_matrix, below)
  check.eq(#code.stack, 1)
end)

-- Every operation that changes the current stack.
local CHANGES = {
  { name = "LoadIdentity", function(c) c.LoadIdentity() end },
  { name = "LoadMatrix", function(c) c.LoadMatrix(IDENTITY) end },
  { name = "MultMatrix", function(c) c.MultMatrix(IDENTITY) end },
  { name = "Translate", function(c) c.Translate(0, 0, 0) end },
  { name = "Rotate", function(c) c.Rotate(0, 0, 0, 1) end },
  { name = "Scale", function(c) c.Scale(1, 1, 1) end },
  { name = "PushMatrix", function(c) c.PushMatrix() end },
  { name = "PopMatrix", function(c) c.PopMatrix() end },
}

check.cases("every change marks the stack dirty", CHANGES, function(c)
  local code = fresh()
  code.PushMatrix()
  code.PushMatrix()
  code.matrixclean(MODELVIEW)
  check.eq(code.matrixdirty(MODELVIEW), false)
  c[1](code)
  check.eq(code.matrixdirty(MODELVIEW), true)
  -- the other mode's flag is its own
  code.MatrixMode(PROJECTION)
  code.matrixclean(PROJECTION)
  code.MatrixMode(MODELVIEW)
  code.matrixclean(MODELVIEW)
  c[1](code)
  check.eq(code.matrixdirty(PROJECTION), false)
end)

check.test("popping the last matrix", function()
  local code = fresh()
  code.matrixclean(MODELVIEW)
  check.raises(code.PopMatrix, "assertion failed!")
  check.eq(#code.stacks[MODELVIEW], 0, "the stack stays empty")
  check.eq(code.matrixdirty(MODELVIEW), false, "a failed pop changes no flag")
  check.raises(code.PopMatrix, "assertion failed!")
  check.raises(code.LoadIdentity, "attempt to index")
  check.raises(function() code.MatrixMode(MODELVIEW) end, "assertion failed!")
  code.MatrixMode(PROJECTION)
  check.eq(code.stack_mode, PROJECTION)
end)

local BEFORE_MODE = {
  { name = "matrix", function(c) c.matrix(MODELVIEW) end },
  { name = "matrixdirty", function(c) c.matrixdirty(MODELVIEW) end },
  { name = "matrixclean", function(c) c.matrixclean(MODELVIEW) end },
}
for _, c in ipairs(CHANGES) do BEFORE_MODE[#BEFORE_MODE + 1] = c end

check.cases("matrix operations before any MatrixMode", BEFORE_MODE, function(c)
  local code = glescode.create({})
  check.raises(function() c[1](code) end, "attempt to index")
end)

check.test("matrix of a mode never selected fails indexing its stack", function()
  local code = fresh()
  code.MatrixMode(MODELVIEW)
  check.raises(function() code.matrix(PROJECTION) end, "attempt to index")
end)

check.test("Frustum and reset_stacks", function()
  local code = fresh()
  check.raises(function() code.Frustum(-1, 1, -1, 1, 1, 10) end, "frustrum not suported")
  check.raises(code.Frustum, "frustrum not suported")
  code.reset_stacks()
  check.same(code.stacks, {})
  check.eq(code.stack_mode, nil)
  check.eq(code.stack, nil)
  check.eq(code.stack_matrix, nil)
  code.MatrixMode(MODELVIEW)
  check.same(plain(code.matrix(MODELVIEW)), ZERO)
end)

check.test("the code object answers for its GL table", function()
  local gl = { TEXTURE_2D = 3553, Flush = function() return "flushed" end }
  local code = glescode.create(gl)
  check.eq(code.TEXTURE_2D, 3553)
  check.eq(code.Flush(), "flushed")
  check.eq(rawget(code, "TEXTURE_2D"), nil)
  gl.Late = 1
  check.eq(code.Late, 1, "looked up at each read")
  check.ok(glescode.create(gl).stacks ~= code.stacks, "each object has its own stacks")
end)

--------------------------------------------------------------------------------
-- Shader and program cache, compiled by Mesa.

local ctx = glcontext.open { width = 8, height = 8 }
local gles = require "gles"

local PREFIX = "#version 100\nprecision mediump float;\n"
local VS = PREFIX .. [[
attribute vec3 a_vertex;
uniform vec4 tint;
varying vec4 v_color;
void main() { gl_Position = vec4(a_vertex, 1.0); v_color = tint; }
]]
local FS = PREFIX .. [[
varying vec4 v_color;
void main() { gl_FragColor = v_color; }
]]
-- Compiles, but needs a varying the vertex shader does not write.
local FS_LONELY = PREFIX .. [[
varying vec4 v_other;
void main() { gl_FragColor = v_other; }
]]

-- A code object over a counting face.
local function counted()
  local face, calls = glcount.wrap(gles)
  return glescode.create(face), calls
end

-- The same, with the shaders vs and fs and the program flat registered.
local function flat_code()
  local code, calls = counted()
  code.shaders.vs = { source = VS }
  code.shaders.fs = { source = FS }
  code.programs.flat = { vshaders = { "vs" }, fshaders = { "fs" } }
  return code, calls
end

check.test("a named program is built once", function()
  local code, calls = flat_code()
  local p = code.program("flat")
  check.eq(p, code.programs.flat)
  check.ok(gles.IsProgram(p[0]), "element 0 is a GL program")
  check.eq(gles.GetProgram(p[0], gles.LINK_STATUS), gles.TRUE)
  check.ok(gles.IsShader(code.shaders.vs[0]))
  check.eq(gles.GetShader(code.shaders.fs[0], gles.SHADER_TYPE), gles.FRAGMENT_SHADER)
  check.eq(calls.count("CreateProgram"), 1)
  check.eq(calls.count("CreateShader"), 2)
  check.eq(calls.count("LinkProgram"), 1)
  check.same(calls.of("CreateShader")[1].args, { gles.VERTEX_SHADER })
  calls.reset()
  check.eq(code.program("flat"), p)
  check.eq(code.shader(gles.VERTEX_SHADER, "vs"), code.shaders.vs[0])
  check.eq(calls.total(), 0, "cached: no GL call")
  check.eq(getmetatable(code.shaders.vs), nil, "shader records get no methods")
end)

check.test("locations are asked once", function()
  local code, calls = flat_code()
  local p = code.program("flat")
  calls.reset()
  local a = p:attrib("a_vertex")
  local u = p:uniform("tint")
  check.eq(a, gles.GetAttribLocation(p[0], "a_vertex"))
  check.eq(u, gles.GetUniformLocation(p[0], "tint"))
  check.eq(p:uniform("missing"), -1)
  check.same(calls.names(), { "GetAttribLocation", "GetUniformLocation", "GetUniformLocation" })
  calls.reset()
  check.eq(p:attrib("a_vertex"), a)
  check.eq(p:uniform("tint"), u)
  check.eq(p:uniform("missing"), -1, "a missing name is cached too")
  -- one cache for both kinds: asking an attribute's name as a uniform
  check.eq(p:uniform("a_vertex"), a)
  check.eq(calls.total(), 0)
  check.same(p.vars, { a_vertex = a, tint = u, missing = -1 })
end)

check.test("inline records are registered once", function()
  local code = counted()
  local vs, fs = { source = VS }, { source = FS }
  local rec = { vshaders = { vs }, fshaders = { fs } }
  local p = code.program(rec)
  check.eq(p, rec)
  check.eq(code.program(rec), rec)
  check.eq(code.programs[1], rec)
  check.eq(code.programs[rec], 1)
  check.eq(code.programs[2], nil)
  check.eq(code.shaders[1], vs)
  check.eq(code.shaders[2], fs)
  check.eq(code.shaders[vs], 1)
  check.eq(code.shaders[fs], 2)
  -- a named record handed as itself goes under its name
  local named = { name = "solo", vshaders = { vs }, fshaders = { fs } }
  check.eq(code.program(named), named)
  check.eq(code.programs.solo, named)
  check.eq(code.programs[named], "solo")
  check.eq(code.programs[2], nil)
  check.eq(named[0] ~= rec[0], true)
  -- and a second unnamed one takes the next key
  local other = { vshaders = { vs }, fshaders = { fs } }
  code.program(other)
  check.eq(code.programs[2], other)
end)

-- Every case builds a failing record and wants the exact message.
check.test("compile errors", function()
  local code, calls = counted()
  code.shaders.broken = { source = PREFIX .. "void main() { nonsense; }\n" }
  local err = check.raises(function() code.shader(gles.FRAGMENT_SHADER, "broken") end)
  local id = code.shaders.broken[0]
  check.ok(gles.IsShader(id), "element 0 keeps the failed shader")
  local log = gles.GetShaderInfoLog(id)
  check.ok(#log > 0, "the compiler wrote a log")
  check.eq(err, "failed to build shader broken\nSHADER COMPILER ERRORS\n\n" .. log .. "\n\n")
  -- later calls return the failed name without a new error or GL call
  calls.reset()
  check.eq(code.shader(gles.FRAGMENT_SHADER, "broken"), id)
  check.eq(calls.total(), 0)

  local inline = { source = "not a shader" }
  code.shaders[1] = { source = VS }
  err = check.raises(function() code.shader(gles.VERTEX_SHADER, inline) end)
  check.eq(code.shaders[2], inline)
  check.contains(err, "failed to build shader __inline__shader__2\nSHADER COMPILER ERRORS\n\n")

  -- through a program: the shader's error comes out of program
  code.programs.uses_broken = { vshaders = { code.shaders[1] }, fshaders = { "broken" } }
  code.shaders.broken[0] = nil
  err = check.raises(function() code.program("uses_broken") end)
  check.eq(err:sub(1, 30), "failed to build shader broken\n")
end)

check.test("the compile error when the log is empty", function()
  local face = setmetatable({
    GetShader = function() return gles.FALSE end,
    GetShaderInfoLog = function() return "" end,
  }, { __index = gles })
  local code = glescode.create(face)
  code.shaders.mute = { source = VS }
  local err = check.raises(function() code.shader(gles.VERTEX_SHADER, "mute") end)
  check.eq(err, "failed to build shader mute\nSHADER COMPILER ERRORS\n\nstoopid droid\n\n")
end)

check.test("link errors", function()
  local code = counted()
  code.shaders.vs = { source = VS }
  code.shaders.lonely = { source = FS_LONELY }
  code.programs.unlinked = { vshaders = { "vs" }, fshaders = { "lonely" } }
  local printed, real = {}, print
  print = function(...) printed[#printed + 1] = { n = select("#", ...), ... } end
  local ok, err = pcall(code.program, "unlinked")
  print = real
  check.eq(ok, false)
  check.eq(err, "failed to build program unlinked")
  local id = code.programs.unlinked[0]
  check.ok(gles.IsProgram(id))
  check.eq(#printed, 1)
  check.eq(printed[1].n, 2)
  check.eq(printed[1][1], gles.GetProgramInfoLog(id))
  check.eq(printed[1][2], "\n")
  check.eq(code.program("unlinked"), code.programs.unlinked, "no second error")

  print = function() end
  ok, err = pcall(code.program, { vshaders = { "vs" }, fshaders = { "lonely" } })
  print = real
  check.eq(err, "failed to build program __inline__program__1")
end)

check.cases("names and records that are not there", {
  { name = "unknown shader", function(c) c.shader(gles.VERTEX_SHADER, "nowhere") end, "assertion failed!" },
  { name = "unknown program", function(c) c.program("nowhere") end, "assertion failed!" },
  { name = "unknown shader in a program", function(c)
      c.programs.p = { vshaders = { "nowhere" }, fshaders = {} }
      c.program("p")
    end, "assertion failed!" },
  { name = "program of a number", function(c) c.program(42) end, "name or record expected, got number" },
  { name = "shader of nil", function(c) c.shader(gles.VERTEX_SHADER) end, "name or record expected, got nil" },
}, function(c)
  local code = counted()
  check.raises(function() c[1](code) end, c[2])
end)

check.test("forget makes every record build again", function()
  local code, calls = flat_code()
  local inline_fs = { source = FS }
  local inline = { vshaders = { "vs" }, fshaders = { inline_fs } }
  local p, q = code.program("flat"), code.program(inline)
  p:uniform("tint")
  code.MatrixMode(MODELVIEW)
  code.Translate(1, 2, 3)
  code.forget()
  for _, rec in ipairs { p, q, code.shaders.vs, code.shaders.fs, inline_fs } do
    check.eq(rec[0], nil)
  end
  check.eq(code.programs[inline], 1, "reverse entries stay")
  check.eq(code.programs.flat, p, "records stay registered")
  check.eq(code.matrix(MODELVIEW)[13], 1, "matrices survive")
  calls.reset()
  local old_vars = p.vars
  check.eq(code.program("flat"), p)
  check.eq(calls.count("CreateProgram"), 1)
  check.eq(calls.count("CreateShader"), 2)
  check.ok(gles.IsProgram(p[0]))
  check.ok(p.vars ~= old_vars, "locations are asked again")
  check.same(p.vars, {})
  code.program(inline)
  check.ok(gles.IsProgram(inline[0]))
  check.eq(calls.count("CreateShader"), 3, "vs is shared, the inline fs rebuilt")
end)

ctx:close()
check.done()
