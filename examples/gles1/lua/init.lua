-- Draws through the fixed-function emulation gles.gles1: a turning
-- triangle with a colour at each corner over a checker-board quad whose
-- tint pulses.  Run with "morvex -l start" from this folder; escape (or
-- EXAMPLE_SECONDS seconds, 10 by default) ends it.
local ffi = require "ffi"
local kwin = require "morvex.win"
local gles = require "gles"

local seconds = tonumber(os.getenv("EXAMPLE_SECONDS")) or 10

-- Vertex data for GL: numbers as the bytes of 32-bit floats.
local function floats(list)
  return ffi.string(ffi.new("float[?]", #list, list), 4 * #list)
end

-- An n x n checker board of two premultiplied colours, RGBA bytes.
local function checker(n, a, b)
  local rows = {}
  for y = 0, n - 1 do
    local row = {}
    for x = 0, n - 1 do row[x + 1] = (x + y) % 2 == 0 and a or b end
    rows[y + 1] = table.concat(row)
  end
  return table.concat(rows)
end

local win = kwin.create { width = 640, height = 480 }
win:context()
local gl = gles.gles1
local w, h = win.width, win.height

local texture = gl.GenTexture()
gl.BindTexture(gl.TEXTURE_2D, texture)
gl.TexParameter(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST)
gl.TexParameter(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST)
gl.TexImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 8, 8, 0, gl.RGBA, gl.UNSIGNED_BYTE,
  checker(8, "\255\255\255\255", "\64\64\96\255"))

-- Window pixels from the top-left corner: scale to the -1..1 square, y
-- down, then move the origin (a translation is never scaled).
gl.Viewport(0, 0, w, h)
gl.MatrixMode(gl.PROJECTION)
gl.LoadIdentity()
gl.Scale(2 / w, -2 / h, 1)
gl.Translate(-1, 1, 0)
gl.MatrixMode(gl.MODELVIEW)

gl.Enable(gl.BLEND)
gl.BlendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA)
gl.ClearColor(0.1, 0.1, 0.15, 1)

local size = math.min(w, h) * 0.4
local quad = floats { -size, -size, size, -size, -size, size, size, size }
local quad_uv = floats { 0, 0, 1, 0, 0, 1, 1, 1 }
local triangle = floats { 0, -size, size * 0.87, size * 0.5, -size * 0.87, size * 0.5 }
local corners = floats { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1 }

local function frame(t)
  gl.Clear(gl.COLOR_BUFFER_BIT)

  gl.LoadIdentity()
  gl.Translate(w / 2, h / 2, 0)
  local pulse = 0.6 + 0.4 * math.sin(t * 2)
  gl.Color(pulse, pulse, pulse, 1)
  gl.EnableClientState(gl.TEXTURE_COORD_ARRAY)
  gl.VertexPointer(2, gl.FLOAT, 0, quad)
  gl.TexCoordPointer(2, gl.FLOAT, 0, quad_uv)
  gl.DrawArrays(gl.TRIANGLE_STRIP, 0, 4)
  gl.DisableClientState(gl.TEXTURE_COORD_ARRAY)

  gl.LoadIdentity()
  gl.Rotate(t * 90, 0, 0, 1)
  gl.Translate(w / 2, h / 2, 0)
  gl.Color(1, 1, 1, 1)
  gl.EnableClientState(gl.COLOR_ARRAY)
  gl.VertexPointer(2, gl.FLOAT, 0, triangle)
  gl.ColorPointer(4, gl.FLOAT, 0, corners)
  gl.DrawArrays(gl.TRIANGLES, 0, 3)
  gl.DisableClientState(gl.COLOR_ARRAY)

  gl.CheckError()
end

-- Escape as the keys mod reports it, or as the raw keyboard record
-- (event type 1, key code 1, pressed) when no mod translates input.
local function wants_out(m)
  if m.class == "key" then return m.keyname == "escape" end
  return m.class == "posix_keyboard" and m.type == 1 and m.code == 1 and m.value == 1
end

local start = win:time()
local frames, now = 0, start
local done = false
while not done and now - start < seconds do
  for m in win:msgs() do
    if wants_out(m) then done = true end
  end
  frame(now - start)
  win:swap()
  frames = frames + 1
  win:sleep(1 / 60)
  now = win:time()
end

gl.DeleteTexture(texture)
print(string.format("drew %d frames in %.1f s", frames, now - start))
