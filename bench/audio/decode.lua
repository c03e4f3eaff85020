-- Decodes a whole Ogg Vorbis file through morvex.ogg, pushing 4096 bytes
-- whenever the decoder asks, and prints what came out.
local ogg = require "morvex.ogg"

local path = assert(arg[1], "usage: decode.lua <file.ogg>")
local f = assert(io.open(path, "rb"))
local bytes = f:read("*a")
f:close()

local od = ogg.create():open()
local channels, rate
local pos, total, idle = 1, 0, 0
while idle < 8 do
  local dat = od:pull()
  if dat then
    total = total + #dat
    channels, rate = od.channels, od.rate
    idle = 0
  elseif od.err == "push" then
    if pos > #bytes then idle = idle + 1 end
    od:push(bytes:sub(pos, pos + 4095))
    pos = pos + 4096
  else
    error(od.err)
  end
end
od:destroy()
print(string.format("decoded %.1f s of audio, %d channels at %d Hz", total / (2 * channels * rate),
  channels, rate))
