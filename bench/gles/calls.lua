-- Calls per second of GetError, Uniform4f and VertexAttribPointer (an offset
-- into an array buffer, which the binding records) through gles.core and through
-- LuaJIT's ffi calling libGLESv2 directly, in one state and one context: a
-- small window's, made current by the window core as a game's is (run it
-- with MORVEX_DISPLAY=headless, as run.sh does, to keep it off the screen).
-- Each loop runs with the JIT compiler on, then in the interpreter only.
--   morvex calls.lua [seconds per measurement]
local ffi = require "ffi"
local core = require "morvex.win.raspi.core"

local seconds = tonumber(arg[1]) or 0.5
local window = assert(core.create { width = 16, height = 16 })
assert(core.context(window) == nil, "the window's context was not made current")
local gl = require "gles.core"

ffi.cdef [[
unsigned int glGetError(void);
void glUniform4f(int location, float x, float y, float z, float w);
void glVertexAttribPointer(unsigned int index, int size, unsigned int type,
                           unsigned char normalized, int stride, const void *pointer);
]]
local C = ffi.C

-- A program with a vec4 uniform to set.
local function shader(kind, source)
  local s = gl.CreateShader(kind)
  gl.ShaderSource(s, source)
  gl.CompileShader(s)
  return s
end
local program = gl.CreateProgram()
gl.AttachShader(program, shader(0x8B31, "void main() { gl_Position = vec4(0.0); }"))
gl.AttachShader(program, shader(0x8B30,
  "precision mediump float; uniform vec4 color; void main() { gl_FragColor = color; }"))
gl.LinkProgram(program)
gl.UseProgram(program)
local loc = gl.GetUniformLocation(program, "color")
assert(loc >= 0, "no uniform")

-- An array buffer to point attribute 0 into, as the framework's draws do.
local buffer = gl.GenBuffer()
gl.BindBuffer(0x8892, buffer)  -- ARRAY_BUFFER
gl.BufferData(0x8892, 4096, nil, 0x88E8)  -- DYNAMIC_DRAW

-- Each loop body makes `n` calls; the values change so GL cannot skip work.
local loops = {
  ["GetError, binding"] = function(n)
    local GetError = gl.GetError
    for _ = 1, n do GetError() end
  end,
  ["GetError, ffi"] = function(n)
    local glGetError = C.glGetError
    for _ = 1, n do glGetError() end
  end,
  ["Uniform4f, binding"] = function(n)
    local Uniform4f = gl.Uniform4f
    for i = 1, n do Uniform4f(loc, i, 0.5, 0.25, 1) end
  end,
  ["Uniform4f, ffi"] = function(n)
    local glUniform4f = C.glUniform4f
    for i = 1, n do glUniform4f(loc, i, 0.5, 0.25, 1) end
  end,
  ["VertexAttribPointer, binding"] = function(n)
    local VertexAttribPointer = gl.VertexAttribPointer
    for i = 1, n do VertexAttribPointer(0, 2, 0x1406, 0, 16, 4 * (i % 256)) end
  end,
  ["VertexAttribPointer, ffi"] = function(n)
    local glVertexAttribPointer = C.glVertexAttribPointer
    for i = 1, n do
      glVertexAttribPointer(0, 2, 0x1406, 0, 16, ffi.cast("const void *", 4 * (i % 256)))
    end
  end,
}
local order = { "GetError, binding", "GetError, ffi", "Uniform4f, binding", "Uniform4f, ffi",
                "VertexAttribPointer, binding", "VertexAttribPointer, ffi" }

local clock = os.clock

-- Calls per second: the best of three timed runs of about `seconds` each.
local function rate(loop)
  local n = 1000
  loop(n)  -- warm up (and let the JIT compile the loop)
  while true do
    local t0 = clock()
    loop(n)
    if clock() - t0 > seconds / 10 then break end
    n = n * 4
  end
  local t0 = clock()
  loop(n)
  n = math.max(1, math.floor(n * seconds / math.max(clock() - t0, 1e-6)))
  local best = 0
  for _ = 1, 3 do
    t0 = clock()
    loop(n)
    best = math.max(best, n / (clock() - t0))
  end
  return best
end

local function report(mode)
  local rates = {}
  for _, name in ipairs(order) do rates[name] = rate(loops[name]) end
  print(string.format("%s:", mode))
  for _, name in ipairs(order) do
    print(string.format("  %-30s %8.1f M calls/s  %6.1f ns/call", name, rates[name] / 1e6,
                        1e9 / rates[name]))
  end
  for _, fn in ipairs { "GetError", "Uniform4f", "VertexAttribPointer" } do
    local ratio = rates[fn .. ", binding"] / rates[fn .. ", ffi"]
    print(string.format("  %s: binding runs at %.2f x the ffi call's rate", fn, ratio))
  end
  assert(gl.GetError() == 0, "a GL error during the run")
end

print(gl.Get(0x1F01) .. ", " .. gl.Get(0x1F02) .. ", " .. jit.version)
jit.on()
report("JIT on")
jit.off()
jit.flush()
report("interpreter only")
core.destroy(window)
