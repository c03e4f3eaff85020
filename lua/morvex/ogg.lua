-- The push/pull Ogg Vorbis decoder.  An object holds the core's box at
-- index 0 and the fields channels, rate and err, refreshed after every call
-- but destroy.  Push compressed bytes in any pieces; each pull returns up to
-- 4096 interleaved signed 16-bit samples, or nil with err saying why:
-- "push" (give it more bytes) or a decoding failure.  err is "end" with
-- audio that came from the stream's last page.
local core = require "morvex.ogg.core"

local assert, setmetatable = assert, setmetatable

local ogg = {}
local meta = { __index = ogg }

function ogg.create()
  local od = setmetatable({}, meta)
  od[0] = assert(core.create())
  core.info(od[0], od)
  return od
end

function ogg.destroy(od)
  core.destroy(od[0])
end

-- Starts a new stream (closing any earlier one).
function ogg.open(od)
  core.open(od[0])
  core.info(od[0], od)
  return od
end

function ogg.close(od)
  core.close(od[0])
  core.info(od[0], od)
  return od
end

-- Appends bytes; nil or false does nothing at all.
function ogg.push(od, dat)
  if not dat then return end
  core.push(od[0], dat)
  core.info(od[0], od)
end

function ogg.pull(od)
  local dat = core.pull(od[0])
  core.info(od[0], od)
  return dat
end

return ogg
