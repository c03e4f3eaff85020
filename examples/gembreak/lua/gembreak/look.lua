-- What the game's screens share in drawing: the 640 x 480 view fitted
-- into the base canvas, colours, shadowed text and the sprite sheets.
local grd = require "morvex.grd"
local ffi = require "ffi"

local floor, min, ipairs, pcall, error = math.floor, math.min, ipairs, pcall, error

local M = {}

M.W, M.H = 640, 480
local FOV, DEPTH = 1 / 4, 1920

-- The pictures (data/gembreak/<name>.png), chopped into sprites with the
-- handle at each sprite's centre: bricks 1 to 6 the colours, 7 hard, 8
-- cracked; gems 1 to 4 the stones, 5 the ball, 6 a heart, 7 a spark.
M.SHEETS = {
  { "gembreak/bricks", 1 / 4, 1 / 2, 1 / 8, 1 / 4 },
  { "gembreak/gems", 1 / 8, 1, 1 / 16, 1 / 2 },
  { "gembreak/paddle", 1, 1, 1 / 2, 1 / 2 },
}
M.BACKDROP = "gembreak/backdrop"
M.BALL, M.HEART, M.SPARK = 5, 6, 7

-- How small each picture is drawn: the least view units an image pixel
-- takes anywhere in the game, as { view units, pixels }.  The pictures
-- are drawn at twice their size on the field (make/art.lua), and some
-- sprites smaller still.
local SMALLEST = {
  [M.BACKDROP] = { 480, 512 },          -- 512 x 512 over the 640 x 480 view
  ["gembreak/bricks"] = { 24, 48 },     -- 112 x 48 bricks drawn 56 x 24
  ["gembreak/gems"] = { 16, 64 },       -- 64 x 64 sprites, the ball 16 across
  ["gembreak/paddle"] = { 96, 288 },    -- 288 x 48, 96 to 144 wide, 24 high
}

-- Window pixels per view unit in a window of w x h: the view fills the
-- largest 4:3 area of the base canvas's layout, which is the whole window
-- in the layout's first mode.
function M.view_scale(w, h)
  return min(w / M.W, h / M.H)
end

-- The minifying filter for picture `name` at `scale` window pixels per
-- view unit: plain LINEAR when no pixel of it is ever drawn smaller than
-- a window pixel, since GL then filters it with the magnifying filter
-- (LINEAR too) whatever the minifying one, and LINEAR needs no mip chain;
-- else trilinear filtering over the chain, which a picture drawn smaller
-- needs to keep from shimmering.  A layout mode that gives the view a
-- smaller area (the on-screen keyboard's) draws a LINEAR picture at no
-- less than two thirds of a pixel a texel, where plain linear filtering
-- still reads every texel.
function M.filter(gl, name, scale)
  local least = SMALLEST[name]
  if least and least[1] * scale >= least[2] then return gl.LINEAR end
  return gl.LINEAR_MIPMAP_LINEAR
end

-- Loads the pictures, each with the filter for the view's scale in a
-- window of w x h, and chops the sprite sheets.
function M.load(tindel, gl, w, h)
  local images, scale = tindel.images, M.view_scale(w, h)
  local function load(name)
    local default = images.TEXTURE_MIN_FILTER
    images.TEXTURE_MIN_FILTER = M.filter(gl, name, scale)
    local ok, err = pcall(images.load, name)
    images.TEXTURE_MIN_FILTER = default
    if not ok then error(err, 0) end
  end
  load(M.BACKDROP)
  for _, sheet in ipairs(M.SHEETS) do load(sheet[1]) end
  tindel.sheets.loads_and_chops(M.SHEETS)
end

-- The brick colours, for the shards of a broken brick.
M.BRICK_COLOURS = { 0xe8485c, 0xff9838, 0xf8d040, 0x30c878, 0x4890f8, 0xa860e8, 0x9aa0b0 }

-- The font of titles and scores: set by the session once it knows what
-- the data holds (a TrueType font's name, else the built-in font 1).
M.font = 1

-- Clears the window and sets up the view: (0, 0) at the top-left and
-- (640, 480) at the bottom-right of the largest 4:3 area of the base
-- canvas's layout (the layout mod's main area), drawn with premultiplied
-- alpha.
function M.begin(state)
  local gl, canvas = state.gl, state.canvas
  gl.ClearColor(0, 0, 0, 1)
  gl.Clear(gl.COLOR_BUFFER_BIT)
  canvas.viewport()
  local pm = canvas.project23d(M.W, M.H, FOV, DEPTH)
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadMatrix(pm)
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  gl.Translate(-M.W / 2, -M.H / 2, -M.H / (2 * FOV))
  canvas.gl_default()
end

-- The view point under window point (x, y) (a mouse message's xraw, yraw).
function M.view_xy(state, x, y)
  local vx, vy = state.canvas.xyscale(x, y)
  return vx + M.W / 2, vy + M.H / 2
end

-- Sets the drawing colour from 0xRRGGBB and an alpha (premultiplied).
function M.color(gl, hex, a)
  a = a or 1
  local r, g, b = floor(hex / 65536) % 256 / 255, floor(hex / 256) % 256 / 255, hex % 256 / 255
  gl.Color(r * a, g * a, b * a, a)
end

-- Text of height `size` with its top at y; `align` "centre" or "right"
-- puts x at the text's middle or its end.  A soft shadow below it unless
-- `flat`.  Returns the text's width.
function M.text(state, str, x, y, size, hex, a, align, flat)
  local gl, font = state.gl, state.canvas.font
  font.set(state.tindel.fonts.get(M.font))
  font.set_size(size)
  local w = font.width(str)
  if align == "centre" then x = x - w / 2 elseif align == "right" then x = x - w end
  if not flat then
    local off = size > 24 and 3 or 2
    gl.Color(0, 0, 0, 0.6 * (a or 1))
    font.set_xy(x + off, y + off)
    font.draw(str)
  end
  M.color(gl, hex, a)
  font.set_xy(x, y)
  font.draw(str)
  return w
end

-- The backdrop over the whole view.
function M.backdrop(state)
  local t = state.tindel.images.get(M.BACKDROP)
  state.gl.Color(1, 1, 1, 1)
  state.canvas.blit(t, 0, 0, 0, 0, t.width, t.height, M.W, M.H)
end

-- Writes the window's current frame to a PNG file: read back as RGBA
-- rows from the bottom up, written as opaque ARGB rows from the top down
-- (the form the PNG writer takes).
function M.shot(state, path)
  local gles = require "gles"
  local win = state.win
  win:info()
  local w, h = win.width, win.height
  local rgba = grd.create("U8_RGBA", w, h, 1)
  local argb = grd.create("U8_ARGB", w, h, 1)
  gles.ReadPixels(0, 0, w, h, gles.RGBA, gles.UNSIGNED_BYTE, rgba.data)
  local src = ffi.cast("const uint8_t *", rgba.data)
  local dst = ffi.cast("uint8_t *", argb.data)
  local row = w * 4
  for y = 0, h - 1 do
    local s, d = src + (h - 1 - y) * row, dst + y * row
    for x = 0, row - 1, 4 do
      d[x], d[x + 1], d[x + 2], d[x + 3] = 255, s[x], s[x + 1], s[x + 2]
    end
  end
  rgba:destroy()
  local ok = argb:save(path)
  local err = argb.err
  argb:destroy()
  if not ok then return nil, "could not write " .. path .. ": " .. tostring(err) end
  return path
end

return M
