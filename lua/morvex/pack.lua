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
local error, type, tonumber, setmetatable, loadstring = error, type, tonumber, setmetatable, loadstring
local floor = math.floor
local getmetatable = debug and debug.getmetatable or getmetatable

local new_table = select(2, pcall(require, "table.new"))
if type(new_table) ~= "function" then new_table = function() return {} end end

local M = {}

-- The fixed-width codes, their sizes and kinds: "u" unsigned, "s" signed,
-- "f" single precision.  A code of more than four characters is the core's
-- to read.
local codes = {}
for _, name in ipairs({ "u8", "s8", "u16", "s16", "u32", "s32", "f32" }) do
  local kind, bits = name:sub(1, 1), tonumber(name:sub(2))
  for prefix, big in pairs({ [""] = false, ["-"] = false, ["+"] = true }) do
    codes[prefix .. name] = { name = name, kind = kind, size = bits / 8, big = big }
  end
end

-- Store and load loops for one code, each compiled from its own text so
-- that every code gets traces of its own.  A loop stores values 1..n (or
-- loads n values) at elements k0, k0 + 1, ... of a typed pointer.  Values
-- convert as the core converts them: integers truncate toward zero and
-- saturate at the 32-bit limits, NaN giving 0, then keep their low bits;
-- single precision rounds to the nearest, and values beyond its largest
-- one go to it or to the infinity of their sign as IEEE rounding does.
local convert = {
  u = "if v > 0 then v = v >= 4294967295 and 4294967295 or floor(v) else v = 0 end",
  s = "if v >= 0 then v = v >= 2147483647 and 2147483647 or floor(v) " ..
      "elseif v < 0 then v = v <= -2147483648 and -2147483648 or ceil(v) else v = 0 end",
  f = "if v > FMAX then v = v >= OVER and huge or FMAX elseif v < -FMAX then v = v <= -OVER and -huge or -FMAX end",
}

local save_template = [[
local rawget, tonumber, type, floor, ceil, band, bor, lshift, rshift, bswap, tobit, huge, u, FMAX, OVER = ...
return function(q, k0, values, n)
  for i = 1, n do
    local v = rawget(values, i)
    if type(v) ~= "number" then v = tonumber(v) or 0 end
    $CONVERT
    $STORE
  end
end
]]

local load_template = [[
local band, bor, lshift, rshift, bswap, u, NAN = ...
return function(q, k0, t, n, f)
  for i = 1, n do
    $LOAD
    t[i] = x
  end
end
]]

-- A single-precision NaN, tested on its bits b read as an int32_t: the
-- exponent all ones and a fraction that is not 0, either sign.
local is_nan = "(b > 2139095040 or (b < 0 and b > -8388608))"

-- Per code: the element type each loop works through, and its store and
-- load statements, for fields in the host's byte order or (swapped) in the
-- other one; a float load also reads through a float pointer f.
local function loop_parts(code, swapped)
  local size, kind = code.size, code.kind
  local at = "q[k0 + i - 1]"
  if size == 1 then
    local ctype = kind == "s" and "int8_t" or "uint8_t"
    return "uint8_t", at .. " = band(v, 255)", ctype, "local x = " .. at
  elseif size == 2 then
    local sign = kind == "s" and " if x >= 32768 then x = x - 65536 end" or ""
    if not swapped then
      return "uint16_t", at .. " = band(v, 65535)", kind == "s" and "int16_t" or "uint16_t", "local x = " .. at
    end
    return "uint16_t", at .. " = bor(rshift(band(v, 65535), 8), band(lshift(v, 8), 65280))",
           "uint16_t", "local x = " .. at .. " x = bor(rshift(x, 8), band(lshift(x, 8), 65280))" .. sign
  elseif kind == "f" then
    -- A float's bits are tested first, and a NaN becomes the engine's own
    -- before it is ever a number: compiled code keeps a NaN's payload when
    -- it widens a float, and a payload in the range the engine tags its
    -- values with would read as a table, a string, nil...  Testing the
    -- number after the load is too late, as a trace exit hands it back as
    -- it was read.
    if not swapped then
      return "float", at .. " = v", "int32_t",
             "local b = " .. at .. " local x if " .. is_nan .. " then x = NAN else x = f[k0 + i - 1] end",
             "float"
    end
    return "int32_t", "u.f = v " .. at .. " = bswap(u.i)", "int32_t",
           "local b = bswap(" .. at .. ") local x if " .. is_nan .. " then x = NAN else u.i = b x = u.f end"
  else
    local unsign = kind == "u" and " if x < 0 then x = x + 4294967296 end" or ""
    if not swapped then
      return "int32_t", at .. " = tobit(v)", kind == "s" and "int32_t" or "uint32_t", "local x = " .. at
    end
    return "int32_t", at .. " = bswap(v)", "int32_t", "local x = bswap(" .. at .. ")" .. unsign
  end
end

local function fast_arrays(ffi)
  local cast, fill, fstring = ffi.cast, ffi.fill, ffi.string
  local host_big = ffi.abi("be")
  local u = ffi.new("union { float f; int32_t i; }")
  local FMAX = (2 - 2 ^ -23) * 2 ^ 127    -- the largest single-precision value
  local OVER = (2 - 2 ^ -24) * 2 ^ 127    -- half a unit above it: from here on, infinity

  -- n bytes from src[from] to dst[to] (uint8_t pointers), one at a time: a
  -- pointer sum would make a new cdata on every call.  The two ranges never
  -- overlap.
  local function move(dst, to, src, from, n)
    for k = 0, n - 1 do dst[to + k] = src[from + k] end
  end

  local function compile(template, parts, ...)
    local text = template:gsub("%$(%u+)", parts)
    return assert(loadstring(text, "=morvex.pack loop"))(...)
  end

  -- Typed pointers for a block, made once per element type.
  local function view(block, ctype)
    local p = block[ctype]
    if not p then
      p = cast(ctype .. " *", block.u8)
      block[ctype] = p
    end
    return p
  end

  -- A code's loops, compiled on its first use; "u16" and "-u16" are one
  -- layout and share them.
  local loops = {}
  local function ready(code)
    local layout = code.name .. (code.big and "+" or "-")
    local l = loops[layout]
    if not l then
      local swapped = code.size > 1 and code.big ~= host_big
      local stype, store, ltype, load, ftype = loop_parts(code, swapped)
      l = {
        save = compile(save_template, { CONVERT = convert[code.kind], STORE = store },
                       rawget, tonumber, type, floor, math.ceil, band, bit.bor, bit.lshift, rshift,
                       bit.bswap, bit.tobit, math.huge, u, FMAX, OVER),
        load = compile(load_template, { LOAD = load }, band, bit.bor, bit.lshift, rshift, bit.bswap, u, 0 / 0),
        stype = stype, ltype = ltype, const_ltype = "const " .. ltype .. " *",
        ftype = ftype, const_ftype = ftype and "const " .. ftype .. " *",
      }
      loops[layout] = l
    end
    code.save, code.load, code.stype, code.ltype, code.const_ltype = l.save, l.load, l.stype, l.ltype, l.const_ltype
    code.ftype, code.const_ftype = l.ftype, l.const_ftype
    return code
  end

  -- The raw buffers seen so far: their size, their address modulo 8 and
  -- their typed pointers, found once (a raw buffer keeps its address and
  -- size for its life); a light userdata is never kept, it has no size.
  local buffers = setmetatable({}, { __mode = "k" })
  local function buffer(buf)
    -- Asked every time: the debug library can give a buffer a metatable.
    if type(buf) ~= "userdata" or getmetatable(buf) ~= nil then return nil end
    local b = buffers[buf]
    if b then return b end
    local size = core.sizeof(buf)
    if not size then return nil end
    local u8 = cast("uint8_t *", buf)
    b = { size = size, u8 = u8, align = tonumber(cast("uintptr_t", u8)) % 8 }
    buffers[buf] = b
    return b
  end

  -- The scratch block: new strings are built in it, and fields to be saved
  -- unaligned are moved through it.  Arrays larger than it are the core's.
  -- A save takes it for as long as its bytes are in it and gives it back
  -- after: a collection step can come at any allocation or trace exit, and
  -- a finalizer that saves meanwhile must find no block to reuse (it makes
  -- one of its own).
  local scratch_max = 1048576
  local no_scratch = { size = 0 }
  local scratch = no_scratch
  local function take_scratch(size)
    local s = scratch
    if size > s.size then
      local cap = 4096
      while cap < size do cap = cap * 2 end
      local block = ffi.new("double[?]", cap / 8)
      s = { size = cap, block = block, u8 = cast("uint8_t *", block) }
    end
    scratch = no_scratch
    return s
  end
  local function give_back(s) scratch = s end

  -- A whole offset in 0 .. 2^31 - 1 (nil for none); anything else the core
  -- reads itself.
  local function offset(off)
    if off == nil then return 0 end
    if type(off) == "number" and off >= 0 and off < 2147483648 and off % 1 == 0 then return off end
  end

  local fast = {}

  function fast.save(values, fmt, off, buf)
    local code = codes[fmt]
    local at = offset(off)
    if not code or not at or type(values) ~= "table" then return core.save(values, fmt, off, buf) end
    if not code.save then ready(code) end
    local n = #values
    local size = code.size
    local bytes = n * size
    if n == 0 then return core.save(values, fmt, off, buf) end
    if buf == nil then
      if at + bytes > scratch_max then return core.save(values, fmt, off, buf) end
      if at % size == 0 then
        local s = take_scratch(at + bytes)
        local q = view(s, code.stype)
        fill(s.u8, at)
        code.save(q, at / size, values, n)
        local str = fstring(s.u8, at + bytes)
        give_back(s)
        return str, bytes
      end
      -- Built aligned past the string's end, then moved into place.
      local from = at + bytes + 8 - (at + bytes) % 8
      local s = take_scratch(from + bytes)
      local q = view(s, code.stype)
      fill(s.u8, at)
      code.save(q, from / size, values, n)
      move(s.u8, at, s.u8, from, bytes)
      local str = fstring(s.u8, at + bytes)
      give_back(s)
      return str, bytes
    end
    local b = buffer(buf)
    if not b or at + bytes > b.size then return core.save(values, fmt, off, buf) end
    if b.align % size == 0 and at % size == 0 then
      code.save(view(b, code.stype), at / size, values, n)
    else
      if bytes > scratch_max then return core.save(values, fmt, off, buf) end
      local s = take_scratch(bytes)
      local q = view(s, code.stype)
      code.save(q, 0, values, n)
      move(b.u8, at, s.u8, 0, bytes)
      give_back(s)
    end
    return buf, bytes
  end

  -- Strings and raw buffers start on an 8-byte boundary; data that did not
  -- (or offsets, which a single code never has) is the core's to read.
  function fast.load(data, fmt, off)
    local code = codes[fmt]
    if not code or (off ~= nil and off ~= 0) then return core.load(data, fmt, off) end
    if not code.save then ready(code) end
    local size = code.size
    local q, f, len
    if type(data) == "string" then
      len = #data
      if len < size then return core.load(data, fmt, off) end
      local u8 = cast("const uint8_t *", data)
      if tonumber(cast("uintptr_t", u8)) % size ~= 0 then return core.load(data, fmt, off) end
      q = cast(code.const_ltype, u8)
      if code.ftype then f = cast(code.const_ftype, u8) end
    else
      local b = buffer(data)
      if not b or b.size < size or b.align % size ~= 0 then return core.load(data, fmt, off) end
      len = b.size
      q = view(b, code.ltype)
      if code.ftype then f = view(b, code.ftype) end
    end
    local n = floor(len / size)
    local t = new_table(n, 0)
    code.load(q, 0, t, n, f)
    return t, len
  end

  return fast
end

M.alloc = core.alloc
M.sizeof = core.sizeof
M.tostring = core.tostring

-- The first value of a load, or nil.
function M.read(data, fmt, off)
  local t = core.load(data, fmt, off)
  return t and t[1]
end

-- Arrays of one fixed-width code go through ffi where it is there, with the
-- core's conversions, byte orders and bounds; every other call (and every
-- call that would fail) is the core's, so the results and errors are the
-- core's own.
-- The ffi path is the faster one only while the trace compiler is on; in
-- the interpreter alone the core is several times faster, so the choice is
-- made on every call.
-- The path is made on its first use (false in a state whose libraries leave
-- out ffi, which packs through the core alone).
local jit_on = type(jit) == "table" and jit.status or function() return false end
local fast
local function fast_path()
  if fast == nil then
    local ok, ffi = pcall(require, "ffi")
    fast = ok and fast_arrays(ffi) or false
  end
  return fast
end

function M.load_array(data, fmt, off, count)
  if jit_on() and (fast or fast_path()) then return fast.load(data, fmt, off) end
  return core.load(data, fmt, off)
end

function M.save_array(values, fmt, off, count, buf)
  if jit_on() and (fast or fast_path()) then return fast.save(values, fmt, off, buf) end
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
