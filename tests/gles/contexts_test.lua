-- gles.core with two windows: every GL context has its own record of
-- client arrays and of the index bytes in its element buffers, chosen by
-- the context current at each call, and a destroyed context's record goes
-- with it, and so do the references it held.
local check = require "check"
local wintest = require "wintest"
local ffi = require "ffi"

wintest.pin_gl_driver()
ffi.C.unsetenv("DISPLAY")
local core = require "morvex.win.raspi.core"
local gl = require "gles.core"
local pack = require "morvex.pack.core"

local FLOAT, POINTS, UNSIGNED_BYTE = 0x1406, 0x0000, 0x1401
local ELEMENT_ARRAY_BUFFER, STATIC_DRAW = 0x8893, 0x88E4

local VS = "attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); gl_PointSize = 1.0; }"
local FS = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }"

-- A window with its context current and a program reading "pos" from
-- attribute 0 in use.
local function window()
  local h = assert(core.create { width = 8, height = 8 })
  core.context(h)
  local p = gl.CreateProgram()
  for _, s in ipairs { { 0x8B31, VS }, { 0x8B30, FS } } do
    local id = gl.CreateShader(s[1])
    gl.ShaderSource(id, s[2])
    gl.CompileShader(id)
    gl.AttachShader(p, id)
  end
  gl.BindAttribLocation(p, 0, "pos")
  gl.LinkProgram(p)
  gl.UseProgram(p)
  return h
end

-- Points attribute 0 at `vertices` vertices of two floats in a raw buffer
-- no one else holds; returns a table that holds the buffer weakly.
local function point_at(vertices)
  local seen = setmetatable({}, { __mode = "k" })
  local data = pack.alloc(8 * vertices)
  seen[data] = true
  gl.VertexAttribPointer(0, 2, FLOAT, 0, 8, data)
  gl.EnableVertexAttribArray(0)
  return seen
end

local function collect()
  collectgarbage("collect")
  collectgarbage("collect")
end

-- "drawn", or the error that refused the draw.
local function draw(n)
  local ok, err = pcall(gl.DrawArrays, POINTS, 0, n)
  check.eq(gl.GetError(), 0, "GL error")
  return ok and "drawn" or err
end

local BIG = 50000
local REFUSED = "attribute 0 reads 400000 bytes of a userdata of 24"

-- The same steps in context A, alone and with context B's own calls in
-- between: A's draws get the same answer either way.
check.cases("a context's draws are checked against its own arrays", {
  { name = "A's array outlives the one B gives later", a = BIG, b = 3, draw = BIG, want = "drawn" },
  { name = "A's short array is not taken for B's long one", a = 3, b = BIG, draw = BIG,
    want = REFUSED },
}, function(c)
  local a, b = window(), window()
  for _, with_b in ipairs { false, true } do
    core.context(a)
    local seen = point_at(c.a)
    if with_b then
      core.context(b)
      point_at(c.b)
      check.eq(draw(c.b), "drawn", "B draws from its own array")
      core.context(a)
    end
    collect()
    check.ok(next(seen), "A's array is still held")
    check.contains(draw(c.draw), c.want, with_b and "with B" or "alone")
  end
  core.destroy(a)
  core.destroy(b)
end)

-- Each context names its buffers from 1 on: the same name in two contexts
-- is two buffers, and the indices kept for one say nothing of the other.
check.test("the index bytes kept are the context's own", function()
  local a, b = window(), window()
  core.context(b)
  point_at(3)
  local in_b = gl.GenBuffer()
  gl.BindBuffer(ELEMENT_ARRAY_BUFFER, in_b)
  gl.BufferData(ELEMENT_ARRAY_BUFFER, 3, string.char(0, 1, 200), STATIC_DRAW)
  local function draw_b()
    return check.raises(function() gl.DrawElements(POINTS, 3, UNSIGNED_BYTE, 0) end)
  end
  check.contains(draw_b(), "attribute 0 reads 1608 bytes of a userdata of 24")
  core.context(a)
  local in_a = gl.GenBuffer()
  check.eq(in_a, in_b, "both contexts give the same first name")
  gl.BindBuffer(ELEMENT_ARRAY_BUFFER, in_a)
  gl.BufferData(ELEMENT_ARRAY_BUFFER, 3, string.char(0, 1, 2), STATIC_DRAW)
  core.context(b)
  check.contains(draw_b(), "attribute 0 reads 1608 bytes of a userdata of 24")
  check.eq(gl.GetError(), 0, "nothing reached GL")
  core.destroy(a)
  core.destroy(b)
end)

-- What attribute 0 is given in place of a client array: the array's
-- buffer is let go, and what replaced it is drawn from (or refused).
local ARRAY_BUFFER = 0x8892
check.cases("an array given in place of a client array lets it go", {
  { name = "an offset into an array buffer", give = function()
      local vb = gl.GenBuffer()
      gl.BindBuffer(ARRAY_BUFFER, vb)
      gl.BufferData(ARRAY_BUFFER, 24, string.rep("\0", 24), STATIC_DRAW)
      gl.VertexAttribPointer(0, 2, FLOAT, 0, 8, 0)
      gl.BindBuffer(ARRAY_BUFFER, 0)
    end, want = "drawn" },
  { name = "another client array", give = function() return point_at(3) end,
    want = "drawn", holds = true },
  { name = "the null pointer", give = function() gl.VertexAttribPointer(0, 2, FLOAT, 0, 8, nil) end,
    want = "attribute 0 is enabled with no array given" },
}, function(c)
  local h = window()
  for _ = 1, 2 do
    local seen = point_at(BIG)
    local other = c.give()
    collect()
    check.eq(next(seen), nil, "the first array's buffer is let go")
    if c.holds then check.ok(next(other), "the new one is held") end
    check.contains(draw(3), c.want)
  end
  core.destroy(h)
end)

check.cases("a destroyed context takes its record and its references with it", {
  { name = "destroyed", gone = function(h) core.destroy(h) end },
  { name = "collected", gone = function() end },
}, function(c)
  local h = window()
  local seen = point_at(3)
  c.gone(h)
  h = nil
  collect()
  check.eq(next(seen), nil, "the array's buffer is let go")
  -- A new context, very likely at the same address, starts with nothing.
  local fresh = window()
  gl.EnableVertexAttribArray(0)
  check.contains(draw(3), "attribute 0 is enabled with no array given")
  core.destroy(fresh)
end)

check.done()
