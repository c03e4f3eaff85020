-- Image files for the image tests: pictures made of raw pixel bytes,
-- written to PNG and JPEG by ImageMagick's convert and decoded by it for
-- reference, PNG files put together chunk by chunk, and loads that keep
-- the reader's message.
--
--   local files = require "grdfiles"
--   local src = files.noise(8, 8, 1)                -- RGBA bytes
--   local path = files.from_rgba(8, 8, src, "PNG32:", "a.png")
--   local ref = files.decode_rgba(path)            -- RGBA bytes again

local check = require "check"
local zlib = require "zlib"

local M = {}

local char, byte, floor = string.char, string.byte, math.floor
local unpack = unpack

-- A string of bytes from a list of numbers.
function M.bytes(list)
  local parts = {}
  for i = 1, #list, 4096 do
    parts[#parts + 1] = char(unpack(list, i, math.min(i + 4095, #list)))
  end
  return table.concat(parts)
end

function M.be32(n)
  return char(floor(n / 16777216) % 256, floor(n / 65536) % 256, floor(n / 256) % 256, n % 256)
end

-- Width * height pixels of RGBA bytes from a fixed pseudo-random sequence;
-- `map`, when given, turns each pixel's four numbers into the four stored.
-- The sequence is x = (1103515245 x + 12345) mod 2^31 taken exactly: the
-- multiplier is split in two halves so that no product passes 2^53.  (A
-- product rounded to a double gives one sequence in the interpreter and
-- another in code the arm64 trace compiler made, which fuses the multiply
-- and the add into one rounding.)
function M.noise(w, h, seed, map)
  local x = seed or 1
  local out = {}
  for i = 0, w * h - 1 do
    local p = {}
    for c = 1, 4 do
      x = ((x * 16838 % 32768) * 65536 + x * 20077 + 12345) % 2147483648
      p[c] = floor(x / 65536) % 256
    end
    if map then p = map(p, i) end
    for c = 1, 4 do out[4 * i + c] = p[c] end
  end
  return M.bytes(out)
end

local counter = 0
local function scratch_name(ext)
  counter = counter + 1
  return string.format("%s/grdfile%d.%s", check.scratch, counter, ext)
end

-- Runs convert with a list of words; raises with its message on failure.
function M.convert(words)
  local args = { "convert" }
  for _, w in ipairs(words) do args[#args + 1] = w end
  local r = check.run({ args = args })
  if r.status ~= 0 then error("convert " .. table.concat(words, " ") .. ": " .. r.err, 2) end
  return r
end

-- Writes w x h RGBA bytes to `out` (a path, with convert's format prefix
-- such as "PNG8:" given apart) through convert, with extra options before
-- the output.  Returns the path.
function M.from_rgba(w, h, rgba, prefix, out, options)
  local src = check.write(scratch_name("rgba"), rgba)
  local words = { "-size", w .. "x" .. h, "-depth", "8", "rgba:" .. src }
  for _, o in ipairs(options or {}) do words[#words + 1] = o end
  words[#words + 1] = (prefix or "") .. out
  M.convert(words)
  os.remove(src)
  return out
end

-- ImageMagick's decoding of an image file to 8-bit RGBA bytes.
function M.decode_rgba(path)
  local out = scratch_name("rgba")
  M.convert({ path, "-depth", "8", "rgba:" .. out })
  local bytes = check.read(out)
  os.remove(out)
  return bytes
end

-- The header fields of PNG bytes.
function M.ihdr(png)
  local function u32(at)
    local a, b, c, d = byte(png, at, at + 3)
    return ((a * 256 + b) * 256 + c) * 256 + d
  end
  return { w = u32(17), h = u32(21), depth = byte(png, 25), type = byte(png, 26),
           interlace = byte(png, 29) }
end

-- One PNG chunk with its length and check value.
function M.chunk(kind, data)
  return M.be32(#data) .. kind .. data .. M.be32(zlib.crc32()(kind .. data))
end

-- PNG bytes from the header fields (w, h, depth, type, interlace) and the
-- rows as strings (each row's filter byte 0 is added here); `chunks` is a
-- list of {kind, data} put between the header and the image data.
function M.png(opts)
  local ihdr = M.be32(opts.w) .. M.be32(opts.h)
      .. char(opts.depth, opts.type, 0, 0, opts.interlace or 0)
  local raw = {}
  for i, row in ipairs(opts.rows or {}) do raw[i] = "\0" .. row end
  local parts = { "\137PNG\r\n\26\n", M.chunk("IHDR", ihdr) }
  for _, c in ipairs(opts.chunks or {}) do parts[#parts + 1] = M.chunk(c[1], c[2]) end
  parts[#parts + 1] = M.chunk("IDAT", zlib.deflate()(table.concat(raw), "finish"))
  parts[#parts + 1] = M.chunk("IEND", "")
  return table.concat(parts)
end

-- The image a load gives (opts as morvex.grd.core's load takes them), or
-- nil and the reader's message.
function M.load(opts)
  local g = require("morvex.grd").create()
  local r, msg = require("morvex.grd.core").load(g[0], opts)
  if not r then return nil, msg end
  return g:info()
end

-- Layer 0 of an image as raw bytes.
function M.raw_pixels(g)
  return g:pixels(0, 0, g.width, g.height, "")
end

-- The chunks of PNG bytes in order: a list of {kind = ..., data = ...}.
function M.chunks(png)
  local list, at = {}, 9
  while at + 7 <= #png do
    local a, b, c, d = byte(png, at, at + 3)
    local len = ((a * 256 + b) * 256 + c) * 256 + d
    list[#list + 1] = { kind = png:sub(at + 4, at + 7), data = png:sub(at + 8, at + 7 + len) }
    at = at + 12 + len
  end
  return list
end

return M
