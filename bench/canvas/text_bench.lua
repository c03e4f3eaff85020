-- The frames of frames.lua drawn through the canvas's font cursor
-- (set_xy, then draw), 640 x 480.
--   morvex text_bench.lua seconds length... [font file size]
-- With a font file the canvas draws it (atlas at 32 px, drawn at the size);
-- without, the built-in 8x8 font at size 8.
local strings = require "strings"
local frames = require "frames"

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

local COLOR_BUFFER_BIT, SCISSOR_TEST = gl.COLOR_BUFFER_BIT, gl.SCISSOR_TEST
local set_xy, draw = font.set_xy, font.draw
frames.run(seconds, lengths, "morvex", {
  clear = function() gl.Clear(COLOR_BUFFER_BIT) end,
  draw = function(text, x, y)
    set_xy(x, y)
    draw(text)
  end,
  present = function() win:swap() end,
  -- GL counts the box's y from the bottom.
  scissor = function(on)
    if on then
      gl.Scissor(0, H - 2, 2, 2)
      gl.Enable(SCISSOR_TEST)
    else
      gl.Disable(SCISSOR_TEST)
    end
  end,
  finish = function() gl.Finish() end,
  now = win.time,
})
