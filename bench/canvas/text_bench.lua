-- Glyphs drawn per second through the canvas's font cursor
-- (canvas.font.draw), 640 x 480, for strings of each length given; every
-- frame draws about strings.GLYPHS glyphs, clears before and swaps after.
--   morvex text_bench.lua seconds length... [font name size]
-- prints one line per length: "morvex <length> <glyphs per second> <frames>"
local strings = require "strings"

local seconds = tonumber(arg[1]) or 2
local lengths, font_name, font_size = {}, nil, 8
for i = 2, #arg do
  local n = tonumber(arg[i])
  if n then lengths[#lengths + 1] = n
  elseif not font_name then font_name = arg[i]; font_size = tonumber(arg[i + 1]) or 12; break end
end

local kwin = require "morvex.win"
local gles = require "gles"
local kit = require "morvex.tindelkit"

local W, H = strings.WIDTH, strings.HEIGHT
local win = assert(kwin.create { width = W, height = H })
win:context()
local gl = gles.gles1
local tindel = kit.bake { gl = gl, win = win, disable_sounds = true }
local canvas = tindel.canvas
local font = canvas.font

local dat = tindel.fonts.get(1)
if font_name then
  tindel.fonts.prefix, tindel.fonts.postfix = "", ""
  dat = tindel.fonts.load(font_name, "bench")
end

-- View units are window pixels from the top-left.
canvas.viewport()
gl.MatrixMode(gl.PROJECTION)
gl.LoadMatrix(canvas.project23d(W, H, 0.5, 1000))
gl.MatrixMode(gl.MODELVIEW)
gl.LoadIdentity()
gl.Translate(-W / 2, -H / 2, -H)
canvas.gl_default()
gl.ClearColor(0, 0, 0, 1)
font.set(dat)
font.set_size(font_size)

local now = win.time
local COLOR_BUFFER_BIT = gl.COLOR_BUFFER_BIT

for _, n in ipairs(lengths) do
  local list = strings.make(n)
  local per_frame = #list * n
  local set_xy, draw = font.set_xy, font.draw
  local function frame()
    gl.Clear(COLOR_BUFFER_BIT)
    for i = 1, #list do
      local s = list[i]
      set_xy(s.x, s.y)
      draw(s.text)
    end
    win:swap()
  end
  for _ = 1, 5 do frame() end -- warm up
  gl.Finish()
  local frames, start = 0, now()
  repeat
    frame()
    frames = frames + 1
  until now() - start >= seconds
  gl.Finish()
  local elapsed = now() - start
  print(("morvex %d %.0f %d"):format(n, frames * per_frame / elapsed, frames))
  io.stdout:flush()
end
