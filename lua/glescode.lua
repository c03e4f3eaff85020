-- What OpenGL ES 2.0 dropped from the old fixed pipeline and drawing code
-- still wants, over any GL table: matrix stacks worked like the old matrix
-- calls, and a cache that compiles and links shader programs on first use
-- and builds them again after the GL context was lost.
--
--   local gl = require("glescode").create(gles)  -- answers for gles too
--   gl.MatrixMode(gl.MODELVIEW); gl.LoadIdentity(); gl.Translate(10, 20, 0)
--   gl.programs.flat = { vshaders = { "v_flat" }, fshaders = { "f_flat" } }
--   local p = gl.program("flat"); gl.UseProgram(p[0]); p:uniform("color")
--
-- Matrices are m4 values of morvex.vaviza, in the element order
-- UniformMatrix4f hands to GL: elements 13 to 15 are the translation.  The
-- functions of a code object are called with a dot, like the GL table's.

local kvaviza = require "morvex.vaviza"

local type, pairs, ipairs, error, assert, tostring, setmetatable, tonumber =
      type, pairs, ipairs, error, assert, tostring, setmetatable, tonumber

local m4 = kvaviza.m4
local m4_new, m4_identity, m4_set = m4.new, m4.identity, m4.set
local m4_rotate, m4_scale_v3 = m4.rotate, m4.scale_v3
local m4_product_m4 = kvaviza.m4_product_m4

local M = {}

-- Argument n of the face function `fname` when it is not a number: a
-- string that reads as one is taken, as the GL binding takes it; anything
-- else is the caller's bad argument, raised at the line that called the
-- face function.  The face functions test type(v) == "number" first, so a
-- number costs them one test.
function M.number_arg(v, n, fname)
  local x = tonumber(v)
  if x == nil then
    error("bad argument #" .. n .. " to '" .. fname .. "' (number expected, got "
          .. type(v) .. ")", 3)
  end
  return x
end
local number_arg = M.number_arg

-- A record handed by name or as itself: the record, its display name.
-- A table not registered yet is stored under its name, or under the next
-- free list key, with the reverse entry record -> key.
local function lookup(registry, s, kind, what)
  if type(s) == "string" then
    local rec = registry[s]
    assert(rec)
    return rec, s
  end
  if type(s) ~= "table" then
    error("bad argument to '" .. what .. "' (name or record expected, got "
          .. type(s) .. ")", 3)
  end
  local key = registry[s]
  if key == nil then
    key = s.name
    if key == nil then key = #registry + 1 end
    registry[key] = s
    registry[s] = key
  end
  return s, s.name or ("__inline__" .. kind .. "__" .. tostring(key))
end

function M.create(gl)
  local code = setmetatable({}, { __index = gl })

  ------------------------------------------------------------------------
  -- Matrix stacks: mode -> list of m4 (the last is the top) with `dirty`.
  -- Every operation works on the current top in place.

  function code.reset_stacks()
    code.stacks = {}
    code.stack_mode = nil
    code.stack = nil
    code.stack_matrix = nil
  end

  -- A mode's stack starts with one all-zero matrix, not the identity.
  function code.MatrixMode(mode)
    if type(mode) ~= "number" then mode = number_arg(mode, 1, "MatrixMode") end
    local stack = code.stacks[mode]
    if not stack then
      stack = { m4_new(), dirty = true }
      code.stacks[mode] = stack
    end
    assert(stack[#stack])
    code.stack_mode = mode
    code.stack = stack
    code.stack_matrix = stack[#stack]
  end

  -- Each operation below marks the stack first, so one made before any
  -- MatrixMode fails right here, indexing the missing stack.
  function code.LoadIdentity()
    code.stack.dirty = true
    m4_identity(code.stack_matrix)
  end

  function code.LoadMatrix(...)
    code.stack.dirty = true
    m4_set(code.stack_matrix, ...)
  end

  -- The top becomes A.M: a is applied after the current transform.
  function code.MultMatrix(a)
    if type(a) ~= "table" then
      error("bad argument #1 to 'MultMatrix' (table expected, got " .. type(a) .. ")", 2)
    end
    code.stack.dirty = true
    local top = code.stack_matrix
    m4_product_m4(top, a, top)
  end

  -- A move in the outer frame: only the translation changes, so the
  -- current rotation and scale do not affect it.
  function code.Translate(x, y, z)
    if type(x) ~= "number" then x = number_arg(x, 1, "Translate") end
    if type(y) ~= "number" then y = number_arg(y, 2, "Translate") end
    if type(z) ~= "number" then z = number_arg(z, 3, "Translate") end
    code.stack.dirty = true
    local top = code.stack_matrix
    top[13] = top[13] + x
    top[14] = top[14] + y
    top[15] = top[15] + z
  end

  local axis = {}
  function code.Rotate(degrees, x, y, z)
    if type(degrees) ~= "number" then degrees = number_arg(degrees, 1, "Rotate") end
    if type(x) ~= "number" then x = number_arg(x, 2, "Rotate") end
    if type(y) ~= "number" then y = number_arg(y, 3, "Rotate") end
    if type(z) ~= "number" then z = number_arg(z, 4, "Rotate") end
    code.stack.dirty = true
    axis[1], axis[2], axis[3] = x, y, z
    m4_rotate(code.stack_matrix, degrees, axis)
  end

  function code.Scale(x, y, z)
    if type(x) ~= "number" then x = number_arg(x, 1, "Scale") end
    if type(y) ~= "number" then y = number_arg(y, 2, "Scale") end
    if type(z) ~= "number" then z = number_arg(z, 3, "Scale") end
    code.stack.dirty = true
    axis[1], axis[2], axis[3] = x, y, z
    m4_scale_v3(code.stack_matrix, axis)
  end

  function code.PushMatrix()
    local stack = code.stack
    stack.dirty = true
    local copy = m4_new(code.stack_matrix)
    stack[#stack + 1] = copy
    code.stack_matrix = copy
  end

  -- Removing the last matrix fails and leaves the stack empty.
  function code.PopMatrix()
    local stack = code.stack
    if stack[1] ~= nil then stack[#stack] = nil end
    code.stack_matrix = stack[#stack]
    assert(code.stack_matrix)
    stack.dirty = true
  end

  function code.Frustum()
    error("frustrum not suported", 2)
  end

  -- A mode never selected fails indexing its missing stack.
  function code.matrix(mode)
    local stack = code.stacks[mode]
    local top = stack[1]
    return stack[#stack] or top
  end

  function code.matrixdirty(mode)
    return code.stacks[mode].dirty
  end

  function code.matrixclean(mode)
    code.stacks[mode].dirty = false
  end

  code.reset_stacks()

  ------------------------------------------------------------------------
  -- Shader and program cache.  Element 0 of a record is its GL name once
  -- built (also when building failed, so the error is raised once).

  code.shaders = {}
  code.programs = {}

  local methods = {}
  local program_meta = { __index = methods }

  -- Locations are asked once; -1 (not found) is kept like any other.
  -- Attributes and uniforms share the one cache.
  local function location(p, name, ask)
    local vars = p.vars
    local loc = vars[name]
    if loc == nil then
      loc = gl[ask](p[0], name)
      vars[name] = loc
    end
    return loc
  end

  function methods.attrib(p, name)
    return location(p, name, "GetAttribLocation")
  end

  function methods.uniform(p, name)
    return location(p, name, "GetUniformLocation")
  end

  function code.shader(stype, s)
    local rec, label = lookup(code.shaders, s, "shader", "shader")
    local id = rec[0]
    if id ~= nil then return id end
    id = gl.CreateShader(stype)
    rec[0] = id
    gl.ShaderSource(id, rec.source)
    gl.CompileShader(id)
    if gl.GetShader(id, gl.COMPILE_STATUS) == gl.FALSE then
      local log = gl.GetShaderInfoLog(id)
      if log == nil or log == "" then log = "stoopid droid" end
      error("failed to build shader " .. label .. "\nSHADER COMPILER ERRORS\n\n"
            .. log .. "\n\n", 0)
    end
    return id
  end

  function code.program(p)
    local rec, label = lookup(code.programs, p, "program", "program")
    if rec[0] == nil then
      setmetatable(rec, program_meta)
      rec.vars = {}
      local id = gl.CreateProgram()
      rec[0] = id
      for _, s in ipairs(rec.vshaders) do
        gl.AttachShader(id, code.shader(gl.VERTEX_SHADER, s))
      end
      for _, s in ipairs(rec.fshaders) do
        gl.AttachShader(id, code.shader(gl.FRAGMENT_SHADER, s))
      end
      gl.LinkProgram(id)
      if gl.GetProgram(id, gl.LINK_STATUS) == gl.FALSE then
        -- the global print, which a console may have taken over
        print(gl.GetProgramInfoLog(id), "\n")
        error("failed to build program " .. label, 0)
      end
    end
    return rec
  end

  -- For a context that is already gone: every record is built again at its
  -- next use.  No GL object is deleted; matrices are kept.
  function code.forget()
    for _, rec in pairs(code.shaders) do
      if type(rec) == "table" then rec[0] = nil end
    end
    for _, rec in pairs(code.programs) do
      if type(rec) == "table" then rec[0] = nil end
    end
  end

  return code
end

return M
