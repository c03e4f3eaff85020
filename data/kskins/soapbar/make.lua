-- Draws the four images of the "soapbar" widget skin: border.png,
-- buttof.png, button.png and buttin.png, 128 x 128 pixels each.  The skin
-- draws them as nine-patches with 24 x 24 corners, 15 pixels larger than the
-- widget on every side, so each picture is a rounded bar whose edge lies 15
-- pixels inside the image, with a soft shadow in that margin.  The pixels
-- are white and greys with alpha: the widget's colour tints them.
--
--   morvex data/kskins/soapbar/make.lua [folder]
--
-- writes the images into the folder (by default the one this script is in).
local grd = require "morvex.grd"

local floor, sqrt, max, min, char = math.floor, math.sqrt, math.max, math.min, string.char
local concat = table.concat

local SIZE = 128
local INSET = 15   -- the skin's margin: the widget's edge
local RADIUS = 8   -- corner rounding of the bar, inside the 24-pixel corner

-- Signed distance from the centre of pixel (x, y) to the bar's outline: a
-- square INSET pixels in from each side with corners rounded by `r`;
-- negative inside.  `dy` moves the outline down (for shadows).
local function outline(x, y, r, dy)
  local px, py = x + 0.5, y + 0.5 - (dy or 0)
  local lo, hi = INSET + r, SIZE - INSET - r
  local sx, sy = max(lo - px, px - hi), max(lo - py, py - hi)
  local qx, qy = max(sx, 0), max(sy, 0)
  return sqrt(qx * qx + qy * qy) + min(max(sx, sy), 0) - r
end

local function clamp(v)
  if v < 0 then return 0 end
  if v > 1 then return 1 end
  return v
end

-- How much of the pixel the shape with distance d covers (1 pixel of
-- smoothing across the edge).
local function coverage(d)
  return clamp(0.5 - d)
end

-- Straight-alpha colour c (grey level g, alpha a) put over b.
local function over(g, a, bg, ba)
  local oa = a + ba * (1 - a)
  if oa <= 0 then return 0, 0 end
  return (g * a + bg * ba * (1 - a)) / oa, oa
end

-- The image of a function giving grey level and alpha (0..1) per pixel,
-- saved as a PNG.
local function save(path, shade)
  local rows = {}
  for y = 0, SIZE - 1 do
    local row = {}
    for x = 0, SIZE - 1 do
      local g, a = shade(x, y)
      local gb, ab = floor(clamp(g) * 255 + 0.5), floor(clamp(a) * 255 + 0.5)
      if ab == 0 then gb = 0 end
      row[x + 1] = char(ab, gb, gb, gb)
    end
    rows[y + 1] = concat(row)
  end
  local image = grd.create("U8_ARGB", SIZE, SIZE, 1)
  image:pixels(0, 0, SIZE, SIZE, concat(rows))
  assert(image:save(path), "could not write " .. path)
  image:destroy()
end

-- A soft shadow below the bar: black, strongest at the outline and gone
-- `spread` pixels out.
local function shadow(x, y, strength, spread, dy)
  local d = outline(x, y, RADIUS, dy)
  if d <= 0 then return strength end
  local t = clamp(1 - d / spread)
  return strength * t * t
end

-- Vertical position inside the bar, 0 at its top edge and 1 at its bottom.
local function height(y)
  return clamp((y + 0.5 - INSET) / (SIZE - 2 * INSET))
end

local pictures = {}

-- Raised: light at the top shading to a soft grey at the bottom, a bright
-- rim just inside the top edge, a shadow under it.
function pictures.button(x, y)
  local d = outline(x, y, RADIUS)
  local c = coverage(d)
  local h = height(y)
  local g = 1 - 0.22 * h
  if y + 0.5 - INSET < 3 then g = min(1, g + 0.08) end       -- top rim
  if d > -1.5 then g = g * 0.82 end                          -- outline
  return over(g, 0.96 * c, 0, shadow(x, y, 0.45, INSET - 3, 2))
end

-- Held down: the shading turned over (darker at the top), an inner shadow
-- along the top edge and only a faint shadow outside.
function pictures.buttin(x, y)
  local d = outline(x, y, RADIUS)
  local c = coverage(d)
  local h = height(y)
  local g = 0.74 + 0.2 * h
  g = g - 0.18 * clamp(1 - (y + 0.5 - INSET) / 6)   -- inner shadow at the top
  if d > -1.5 then g = g * 0.8 end
  return over(g, 0.96 * c, 0, shadow(x, y, 0.25, 6, 0))
end

-- Switched off: flat and lighter grey, half see-through, no shadow.
function pictures.buttof(x, y)
  local d = outline(x, y, RADIUS)
  local c = coverage(d)
  local g = 0.8
  if d > -1.5 then g = 0.65 end
  return g, 0.6 * c
end

-- A frame for text: a grey ring three pixels wide with a faint inside, so a
-- text field reads as a well in its colour.
function pictures.border(x, y)
  local d = outline(x, y, RADIUS)
  local c = coverage(d)
  if d > -3 then
    return 0.6 + 0.3 * height(y), 0.95 * c       -- lit from above: bright bottom
  end
  return over(0.97, 0.35, 0, 0.18 * clamp(1 + (d + 3) / 6))   -- inner shade
end

local folder = arg and arg[1]
if not folder then
  local script = arg and arg[0] or ""
  folder = script:match("^(.*)/[^/]*$") or "."
end
for _, part in ipairs({ "border", "buttof", "button", "buttin" }) do
  save(folder .. "/" .. part .. ".png", pictures[part])
end
