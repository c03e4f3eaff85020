-- Binary records: the packing core with named fields and colour
-- conversions on top.
--
--   local pack = require "morvex.pack"
--   local ev = pack.load(bytes, { "u32", "sec", "u32", "usec", "u16", "type",
--                                 "u16", "code", "s32", "value" })

local core = require "morvex.pack.core"
require "morvex.string"
local bit = require "bit"

local band, rshift = bit.band, bit.rshift
local error, type = error, type

local M = {}

M.alloc = core.alloc
M.sizeof = core.sizeof
M.tostring = core.tostring

-- The first value of a load, or nil.
function M.read(data, fmt, off)
  local t = core.load(data, fmt, off)
  return t and t[1]
end

function M.load_array(data, fmt, off, count)
  return core.load(data, fmt, off)
end

function M.save_array(values, fmt, off, count, buf)
  return core.save(values, fmt, off, buf)
end

-- An interleaved list {code, name, code, name, ...} as a field list and
-- the list of names (which ends at the first missing name).
local function split(fmts)
  if type(fmts) ~= "table" then error("need a table to describe packed data", 0) end
  local codes, names = {}, {}
  local named = true
  for i = 1, #fmts, 2 do
    local k = (i + 1) / 2
    codes[k] = fmts[i]
    if named and fmts[i + 1] ~= nil then
      names[k] = fmts[i + 1]
    else
      named = false
    end
  end
  return codes, names
end

-- A table of the values by name and the byte count; fields that add up to
-- no bytes read nothing, giving an empty table and 0.
function M.load(data, fmts, off)
  local codes, names = split(fmts)
  local values, count = core.load(data, codes, off)
  local result = {}
  if not values then return result, 0 end
  for k, name in ipairs(names) do
    result[name] = values[k]
  end
  return result, count
end

-- The packed string of the values by name, and the byte count.
function M.save(data, fmts, off)
  if type(data) ~= "table" then error("need a table to save packed data from", 0) end
  local codes, names = split(fmts)
  local values = {}
  for k, name in ipairs(names) do
    values[k] = data[name]
  end
  return core.save(values, codes, off)
end

-- Channels of `bits` bits each, a r g b from the top, as premultiplied
-- r, g, b, a in 0..1.
local function premultiplied(c, bits)
  local max = bit.lshift(1, bits) - 1
  local a = band(rshift(c, 3 * bits), max) / max
  local r = band(rshift(c, 2 * bits), max)
  local g = band(rshift(c, bits), max)
  local b = band(c, max)
  return a * r / max, a * g / max, a * b / max, a
end

-- A 16-bit colour 0xARGB as premultiplied r, g, b, a in 0..1.
function M.argb4_pmf4(c)
  return premultiplied(c, 4)
end

-- A 32-bit colour 0xAARRGGBB as premultiplied r, g, b, a in 0..1.
function M.argb8_pmf4(c)
  return premultiplied(c, 8)
end

-- Four channels in 0..1 as a colour 0xAARRGGBB (a plain, never negative
-- number); each channel rounds to the nearest of 0..255.
function M.f4_argb(r, g, b, a)
  r, g, b, a = band(r * 255, 255), band(g * 255, 255), band(b * 255, 255), band(a * 255, 255)
  return a * 16777216 + r * 65536 + g * 256 + b
end

return M
