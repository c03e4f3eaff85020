-- Draws the game's pictures and writes them as PNG files:
--
--   bricks.png    4 x 2 bricks of 112 x 48: the six colours, the hard brick
--                 and the hard brick cracked
--   gems.png      8 sprites of 64 x 64: ruby, topaz, sapphire, emerald, the
--                 ball, a heart (a life) and a spark
--   paddle.png    the paddle, 288 x 48
--   backdrop.png  the field's background, 512 x 512
--
--   morvex make/art.lua <folder>
--
-- Every picture is drawn at twice the size it takes on the 640 x 480
-- field, so it stays sharp in a large window.  Shapes are given as
-- functions of a point that return a colour with straight alpha; each
-- pixel averages 4 x 4 samples, so the edges come out smooth.
local grd = require "morvex.grd"

local floor, sqrt, abs, min, max, sin, cos, atan2, pi =
      math.floor, math.sqrt, math.abs, math.min, math.max, math.sin, math.cos, math.atan2, math.pi
local char, concat = string.char, table.concat

local folder = arg and arg[1]
if not folder then
  io.stderr:write("usage: morvex art.lua <folder>\n")
  os.exit(1)
end

local function clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end

local function mix(a, b, t)
  return a + (b - a) * t
end

-- 0xRRGGBB as three numbers from 0 to 1.
local function rgb(hex)
  return floor(hex / 65536) % 256 / 255, floor(hex / 256) % 256 / 255, hex % 256 / 255
end

-- A picture of w x h pixels, painted cell by cell; saved as straight-alpha
-- ARGB.
local function picture(w, h)
  local px = {}
  for i = 1, w * h * 4 do px[i] = 0 end
  local pic = { w = w, h = h, px = px }

  -- Paints shade(x, y) -> r, g, b, a over the cell at (ox, oy) of size
  -- cw x ch; x, y are cell coordinates of the sample point.
  function pic.paint(ox, oy, cw, ch, shade, samples)
    samples = samples or 4
    local n = samples * samples
    for y = 0, ch - 1 do
      for x = 0, cw - 1 do
        local sr, sg, sb, sa = 0, 0, 0, 0
        for j = 0, samples - 1 do
          for i = 0, samples - 1 do
            local r, g, b, a = shade(x + (i + 0.5) / samples, y + (j + 0.5) / samples)
            if a and a > 0 then
              sr, sg, sb, sa = sr + r * a, sg + g * a, sb + b * a, sa + a
            end
          end
        end
        local at = ((oy + y) * w + ox + x) * 4
        if sa > 0 then
          px[at + 1] = sa / n
          px[at + 2], px[at + 3], px[at + 4] = sr / sa, sg / sa, sb / sa
        end
      end
    end
  end

  function pic.save(name)
    local rows = {}
    for y = 0, h - 1 do
      local row = {}
      for x = 0, w - 1 do
        local at = (y * w + x) * 4
        local a = floor(clamp(px[at + 1], 0, 1) * 255 + 0.5)
        local function c(v) return a == 0 and 0 or floor(clamp(v, 0, 1) * 255 + 0.5) end
        row[x + 1] = char(a, c(px[at + 2]), c(px[at + 3]), c(px[at + 4]))
      end
      rows[y + 1] = concat(row)
    end
    local image = grd.create("U8_ARGB", w, h, 1)
    image:pixels(0, 0, w, h, concat(rows))
    local path = folder .. "/" .. name .. ".png"
    assert(image:save(path), "could not write " .. path)
    image:destroy()
  end

  return pic
end

-- Signed distance to a w x h rectangle with corners rounded by r, centred
-- on the origin; negative inside.
local function rounded_box(x, y, w, h, r)
  local qx, qy = abs(x) - w / 2 + r, abs(y) - h / 2 + r
  local ox, oy = max(qx, 0), max(qy, 0)
  return sqrt(ox * ox + oy * oy) + min(max(qx, qy), 0) - r
end

-- Signed distance to a regular polygon of n sides with circumradius r,
-- turned by `turn` radians.
local function polygon(x, y, n, r, turn)
  local a = atan2(y, x) - (turn or 0)
  local sector = 2 * pi / n
  local k = floor(a / sector + 0.5)
  local d = a - k * sector
  local len = sqrt(x * x + y * y)
  return len * cos(d) - r * cos(sector / 2)
end

--------------------------------------------------------------------------------
-- Bricks

local BRICK_W, BRICK_H = 112, 48
local COLOURS = { 0xe8485c, 0xff9838, 0xf8d040, 0x30c878, 0x4890f8, 0xa860e8 }

-- The crack of a hard brick that was hit once, as a line through points.
local CRACK = { { 40, 2 }, { 48, 14 }, { 42, 22 }, { 58, 28 }, { 54, 36 }, { 66, 46 } }

-- Distance from (x, y) to the segment from a to b.
local function segment(x, y, a, b)
  local dx, dy = b[1] - a[1], b[2] - a[2]
  local t = clamp(((x - a[1]) * dx + (y - a[2]) * dy) / (dx * dx + dy * dy), 0, 1)
  local ex, ey = x - a[1] - t * dx, y - a[2] - t * dy
  return sqrt(ex * ex + ey * ey)
end

local function brick(base_r, base_g, base_b, hard, cracked)
  return function(x, y)
    local cx, cy = x - BRICK_W / 2, y - BRICK_H / 2
    local d = rounded_box(cx, cy, BRICK_W - 4, BRICK_H - 4, 9)
    if d > 0 then return 0, 0, 0, 0 end
    local t = y / BRICK_H                       -- 0 at the top, 1 at the bottom
    local light = 1.25 - 0.5 * t
    local r, g, b = base_r * light, base_g * light, base_b * light
    -- A bright band along the top, a dark rim all round.
    if y < BRICK_H * 0.38 and d < -5 then
      local k = 0.28 * (1 - y / (BRICK_H * 0.38))
      r, g, b = mix(r, 1, k), mix(g, 1, k), mix(b, 1, k)
    end
    if d > -3.5 then
      r, g, b = r * 0.55, g * 0.55, b * 0.55
    end
    if hard then
      -- Four rivets near the corners.
      for _, p in ipairs { { 14, 12 }, { BRICK_W - 14, 12 }, { 14, BRICK_H - 12 }, { BRICK_W - 14, BRICK_H - 12 } } do
        local dx, dy = x - p[1], y - p[2]
        local rd = sqrt(dx * dx + dy * dy)
        if rd < 4.5 then
          local shine = clamp(1 - (dx + dy + 4) / 9, 0, 1)
          r, g, b = mix(0.35, 0.95, shine), mix(0.37, 0.95, shine), mix(0.42, 1, shine)
        end
      end
    end
    if cracked then
      -- A jagged crack from the top edge down to the bottom one.
      for i = 1, #CRACK - 1 do
        if segment(x, y, CRACK[i], CRACK[i + 1]) < 1.4 then r, g, b = 0.1, 0.1, 0.12 end
      end
    end
    return clamp(r, 0, 1), clamp(g, 0, 1), clamp(b, 0, 1), 1
  end
end

local function bricks()
  local pic = picture(BRICK_W * 4, BRICK_H * 2)
  for i = 1, 8 do
    local col, row = (i - 1) % 4, floor((i - 1) / 4)
    local shade
    if i <= 6 then
      local r, g, b = rgb(COLOURS[i])
      shade = brick(r, g, b)
    else
      shade = brick(0.55, 0.58, 0.66, true, i == 8)
    end
    pic.paint(col * BRICK_W, row * BRICK_H, BRICK_W, BRICK_H, shade)
  end
  pic.save("bricks")
end

--------------------------------------------------------------------------------
-- Gems, the ball, the heart and the spark

local CELL = 64

-- A cut stone seen from above: an outer ring of facets lit from the top
-- left, a flat table in the middle, a white glint.
local function gem(hex, sides, turn)
  local br, bg, bb = rgb(hex)
  return function(x, y)
    local cx, cy = x - CELL / 2, y - CELL / 2
    local outer = polygon(cx, cy, sides, 27, turn)
    if outer > 0 then return 0, 0, 0, 0 end
    local inner = polygon(cx, cy, sides, 14, turn)
    local a = atan2(cy, cx)
    local sector = 2 * pi / sides
    local facet = (floor((a - turn) / sector + 0.5)) * sector + turn
    local lit
    if inner < 0 then
      lit = 1.05 - 0.15 * (cy / 14)
    else
      lit = 0.6 + 0.45 * cos(facet - (-3 * pi / 4))
    end
    local r, g, b = br * lit, bg * lit, bb * lit
    if outer > -1.8 or abs(inner) < 0.9 then
      r, g, b = mix(r, 1, 0.35), mix(g, 1, 0.35), mix(b, 1, 0.35)
    end
    local gx, gy = cx + 7, cy + 8
    local glint = gx * gx + gy * gy
    if glint < 16 then r, g, b = mix(r, 1, 0.8), mix(g, 1, 0.8), mix(b, 1, 0.8) end
    return clamp(r, 0, 1), clamp(g, 0, 1), clamp(b, 0, 1), 1
  end
end

local function ball(x, y)
  local cx, cy = x - CELL / 2, y - CELL / 2
  local d = sqrt(cx * cx + cy * cy)
  if d > 28 then return 0, 0, 0, 0 end
  local nx, ny = cx / 28, cy / 28
  local nz = sqrt(max(0, 1 - nx * nx - ny * ny))
  local lit = clamp(0.35 + 0.75 * (-0.5 * nx - 0.6 * ny + 0.62 * nz), 0, 1)
  local shine = clamp(-0.5 * nx - 0.6 * ny + 0.62 * nz, 0, 1) ^ 24
  local r = mix(0.55, 1, lit) + shine
  local g = mix(0.65, 1, lit) + shine
  local b = mix(0.85, 1, lit) + shine
  return clamp(r, 0, 1), clamp(g, 0, 1), clamp(b, 0, 1), 1
end

local function heart(x, y)
  -- The curve (x^2 + y^2 - 1)^3 - x^2 y^3 = 0, upside down to fit the
  -- screen's y, scaled to the cell.
  local hx, hy = (x - CELL / 2) / 21, -(y - CELL / 2 - 2) / 21
  local q = hx * hx + hy * hy - 1
  local v = q * q * q - hx * hx * hy * hy * hy
  if v > 0 then return 0, 0, 0, 0 end
  local lit = clamp(1.1 - 0.25 * (y / CELL) - 0.4 * max(0, -v) ^ 0.3, 0.5, 1.2)
  local r, g, b = 0.95 * lit, 0.22 * lit, 0.32 * lit
  local gx, gy = x - 22, y - 22
  if gx * gx + gy * gy < 20 then r, g, b = mix(r, 1, 0.7), mix(g, 1, 0.7), mix(b, 1, 0.7) end
  return clamp(r, 0, 1), clamp(g, 0, 1), clamp(b, 0, 1), 1
end

local function spark(x, y)
  local cx, cy = x - CELL / 2, y - CELL / 2
  local ax, ay = abs(cx), abs(cy)
  -- A four-pointed star: the points thin out towards their tips.
  local star = sqrt(ax) + sqrt(ay)
  local glow = clamp(1 - star / 6.5, 0, 1)
  if glow <= 0 then return 0, 0, 0, 0 end
  return 1, 1, mix(0.7, 1, glow), glow ^ 1.5
end

local function gems()
  local pic = picture(CELL * 8, CELL)
  local shades = {
    gem(0xe8203c, 6, pi / 6),     -- ruby
    gem(0xffb020, 8, pi / 8),     -- topaz
    gem(0x2860f0, 6, 0),          -- sapphire
    gem(0x10c060, 4, pi / 4),     -- emerald
    ball, heart, spark,
  }
  for i = 1, #shades do pic.paint((i - 1) * CELL, 0, CELL, CELL, shades[i]) end
  pic.save("gems")
end

--------------------------------------------------------------------------------
-- The paddle

local PADDLE_W, PADDLE_H = 288, 48

local function paddle()
  local pic = picture(PADDLE_W, PADDLE_H)
  pic.paint(0, 0, PADDLE_W, PADDLE_H, function(x, y)
    local cx, cy = x - PADDLE_W / 2, y - PADDLE_H / 2
    local d = rounded_box(cx, cy, PADDLE_W - 4, PADDLE_H - 12, 18)
    if d > 0 then return 0, 0, 0, 0 end
    local t = (y - 6) / (PADDLE_H - 12)
    -- Metal: bright in the upper third, dark in the lower, cyan glow ends.
    local lit = 0.55 + 0.5 * cos((t - 0.3) * pi)
    local r, g, b = 0.55 * lit, 0.75 * lit, 0.9 * lit
    local ends = clamp((abs(cx) - (PADDLE_W / 2 - 40)) / 30, 0, 1)
    r, g, b = mix(r, 0.2, ends), mix(g, 0.95, ends), mix(b, 1, ends)
    if d > -2.5 then r, g, b = r * 0.6, g * 0.6, b * 0.6 end
    return clamp(r, 0, 1), clamp(g, 0, 1), clamp(b, 0, 1), 1
  end)
  pic.save("paddle")
end

--------------------------------------------------------------------------------
-- The backdrop

local function backdrop()
  local S = 512
  local pic = picture(S, S)
  -- Stars from a fixed sequence, so every build draws the same sky.
  local seed = 12345
  local function rnd()
    seed = (seed * 16807) % 2147483647
    return seed / 2147483647
  end
  local stars = {}
  for i = 1, 90 do stars[i] = { rnd() * S, rnd() * S, 0.6 + rnd() * 1.4, 0.3 + rnd() * 0.7 } end
  pic.paint(0, 0, S, S, function(x, y)
    local t = y / S
    local r, g, b = mix(0.04, 0.10, t), mix(0.05, 0.04, t), mix(0.16, 0.22, t)
    -- A faint grid of diagonal lines.
    local u = (x + y) % 64
    local v = (x - y) % 64
    if u < 1 or v < 1 then r, g, b = r + 0.025, g + 0.03, b + 0.06 end
    for i = 1, #stars do
      local s = stars[i]
      local dx, dy = x - s[1], y - s[2]
      local d2 = dx * dx + dy * dy
      if d2 < s[3] * s[3] * 4 then
        local k = s[4] * clamp(1 - sqrt(d2) / (s[3] * 2), 0, 1)
        r, g, b = mix(r, 1, k), mix(g, 1, k), mix(b, 1, k)
      end
    end
    return r, g, b, 1
  end, 1)
  pic.save("backdrop")
end

bricks()
gems()
paddle()
backdrop()
