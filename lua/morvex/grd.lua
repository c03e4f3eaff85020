-- Images: objects over the boxes of morvex.grd.core, the format constants,
-- and blits clipped to both images.
--
--   local grd = require "morvex.grd"
--   local g = grd.create("data/hero.png")
--   g:convert("U8_RGBA_PREMULT")   -- then upload g.data, g.width, g.height
--
-- An image object holds its box at index 0 and the fields data, format,
-- width, height, depth and err, refreshed after every method but destroy
-- (which clears them) and blit: an operation that changes size or format moves the pixel
-- block, so data must be read again after it.  The module table shares the
-- objects' metatable, so grd.convert(g, fmt) is g:convert(fmt) and every
-- constant is reachable on both (grd.FMT_U8_ARGB, grd.U8_ARGB, g.U8_ARGB).

local core = require "morvex.grd.core"
local kstr = require "morvex.string"

local error, pairs, select, setmetatable, tonumber, type =
  error, pairs, select, setmetatable, tonumber, type

-- The format codes, as the image library's header defines them.
local header = [[
#define GRD_FMT_NONE                  0x0000
#define GRD_FMT_U8_ARGB               0x0001
#define GRD_FMT_U8_ARGB_PREMULT       0x0002
#define GRD_FMT_U8_RGBA               0x0003
#define GRD_FMT_U8_RGBA_PREMULT       0x0004
#define GRD_FMT_U16_ARGB_1555         0x0021
#define GRD_FMT_U16_ARGB_1555_PREMULT 0x0022
#define GRD_FMT_U16_RGBA_4444         0x0023
#define GRD_FMT_U16_RGBA_4444_PREMULT 0x0024
#define GRD_FMT_U16_RGB_565           0x0025
#define GRD_FMT_F16_ARGB_PREMULT      0x0041
#define GRD_FMT_F32_ARGB_PREMULT      0x0062
#define GRD_FMT_F64_ARGB_PREMULT      0x0083
#define GRD_FMT_U8_RGB                0x00a1
#define GRD_FMT_U8_INDEXED            0x00c1
#define GRD_FMT_U8_LUMINANCE          0x00e1
#define GRD_FMT_U8_ALPHA              0x00e2
#define GRD_FMT_HINT_NO_ALPHA         0x0101
#define GRD_FMT_HINT_ALPHA_1BIT       0x0102
#define GRD_FMT_HINT_ALPHA            0x0103
#define GRD_FMT_HINT_ONLY_ALPHA       0x0104
#define GRD_FMT_HINT_PNG              0x0105
#define GRD_FMT_HINT_JPG              0x0106
#define GRD_FMT_MAX                   0x0107
]]

local base = {}  -- methods and constants
local meta = { __index = base }
local grd = setmetatable({}, meta)

local defs = kstr.parse_defines(header, "GRD_")
local short = {}
for name, num in pairs(defs) do
  local rest = name:match("^FMT_(.*)$")
  if rest then short[rest] = num end
end
for name, num in pairs(short) do defs[name] = num end
local nums = {}
for name, num in pairs(defs) do
  base[name] = num
  nums[num] = name
end
base.defs = defs
base.nums = nums

local function refresh(g)
  core.info(g[0], g)
end

function base.stringtonum(name)
  return defs[name]
end

function base.numtostring(num)
  return nums[num]
end

-- A format given as a number or by name.
local function format_of(fmt)
  if type(fmt) == "string" then return defs[fmt] end
  return fmt
end

function base.create(...)
  local a, b = ...
  local g = setmetatable({}, meta)
  if type(a) == "table" then
    -- no box: the refresh below raises the native wrong-argument error
  elseif type(b) == "number" then
    g[0] = core.create(format_of(a), b, select(3, ...))
  elseif type(a) == "string" then
    g[0] = core.create()
    base.load_file(g, a, b)
  elseif type(a) == "userdata" then
    g[0] = a
  else
    g[0] = core.create()
  end
  refresh(g)
  return g
end

-- Releases the pixels and clears the fields, so the address of the
-- released block is published no longer: data becomes nil and the sizes 0.
function base.destroy(g)
  core.destroy(g[0])
  g.data, g.format, g.width, g.height, g.depth, g.err = nil, 0, 0, 0, 0, nil
end

function base.reset(g)
  core.reset(g[0])
  refresh(g)
  return g
end

function base.load(g, opts)
  if type(opts) == "table" then
    if opts.fmt == "jpg" then
      opts.fmt = defs.FMT_HINT_JPG
    elseif opts.fmt == "png" then
      opts.fmt = defs.FMT_HINT_PNG
    end
  end
  local r = core.load(g[0], opts)
  refresh(g)
  if r then return g end
  return nil
end

function base.load_file(g, filename, fmt)
  return base.load(g, { filename = filename, fmt = fmt })
end

function base.load_data(g, data, fmt)
  return base.load(g, { data = data, fmt = fmt })
end

function base.save(g, filename, opts)
  local r = core.save(g[0], filename, opts)
  refresh(g)
  if r then return g end
  return nil
end

function base.convert(g, fmt)
  local r = core.convert(g[0], format_of(fmt))
  refresh(g)
  if r then return g end
  return nil
end

function base.quant(g, num)
  core.quant(g[0], num)
  refresh(g)
  return g
end

function base.pixels(g, ...)
  local r = core.pixels(g[0], ...)
  refresh(g)
  return r
end

function base.palette(g, ...)
  local r = core.palette(g[0], ...)
  refresh(g)
  return r
end

function base.resize(g, ...)
  core.resize(g[0], ...)
  refresh(g)
  return g
end

function base.scale(g, ...)
  core.scale(g[0], ...)
  refresh(g)
  return g
end

function base.flipy(g)
  core.flipy(g[0])
  refresh(g)
  return g
end

function base.shrink(g, area)
  local r = core.shrink(g[0], area)
  refresh(g)
  if r then return g end
  return false
end

function base.info(g)
  refresh(g)
  return g
end

-- The arguments of blit: images are objects with their sizes, places and
-- clip sizes are numbers (or text that reads as one), checked here so that a
-- wrong one is named instead of failing inside the clipping arithmetic.
local function blit_image(g, i)
  if type(g) ~= "table" or type(g.width) ~= "number" or type(g.height) ~= "number" then
    error(("bad argument #%d to 'blit' (image expected, got %s)"):format(i, type(g)), 3)
  end
  return g
end

local function blit_number(v, i)
  local n = tonumber(v)
  if not n then
    error(("bad argument #%d to 'blit' (number expected, got %s)"):format(i, type(v)), 3)
  end
  return n
end

-- Draws the part cx, cy, cw, ch of gb (all of it when cx is nil) into ga at
-- x, y, clipped to both images; true when nothing is left to draw.
function base.blit(ga, gb, x, y, cx, cy, cw, ch)
  blit_image(ga, 1)
  blit_image(gb, 2)
  x, y = blit_number(x, 3), blit_number(y, 4)
  if cx then
    cx, cy = blit_number(cx, 5), blit_number(cy, 6)
    cw, ch = blit_number(cw, 7), blit_number(ch, 8)
    if cx < 0 then cw = cw + cx; cx = 0 end
    if cy < 0 then ch = ch + cy; cy = 0 end
    if cx + cw > gb.width then cw = gb.width - cx end
    if cy + ch > gb.height then ch = gb.height - cy end
  else
    cx, cy, cw, ch = 0, 0, gb.width, gb.height
  end
  if x < 0 then cx = cx - x; cw = cw + x; x = 0 end
  if y < 0 then cy = cy - y; ch = ch + y; y = 0 end
  if x + cw > ga.width then cw = ga.width - x end
  if y + ch > ga.height then ch = ga.height - y end
  if cw <= 0 or ch <= 0 then return true end
  return (core.blit(ga[0], gb[0], x, y, cx, cy, cw, ch))
end

function base.duplicate(g)
  return base.create(core.duplicate(g[0]))
end

function base.duplicate_convert(g, fmt)
  local r = core.duplicate_convert(g[0], format_of(fmt))
  if r == g[0] then r = core.duplicate(g[0]) end
  return base.create(r)
end

return grd
