-- The same frames as text_bench.lua drawn with love.graphics.print.
--   love love/ seconds length... [font file size]
-- prints one line per length: "love <length> <glyphs per second> <frames>"
package.path = os.getenv("BENCH_DIR") .. "/?.lua;" .. package.path
local strings = require "strings"

function love.run()
  -- The command line after the game's folder (arg[1] is the folder).
  local args = love.arg.parseGameArguments(arg)
  local seconds = tonumber(args[1]) or 2
  local lengths, font_file, font_size = {}, nil, 12
  for i = 2, #args do
    local n = tonumber(args[i])
    if n then lengths[#lengths + 1] = n
    elseif not font_file then font_file = args[i]; font_size = tonumber(args[i + 1]) or 12; break end
  end
  if font_file then
    local f = assert(io.open(font_file, "rb"))
    local bytes = f:read("*a")
    f:close()
    local data = love.filesystem.newFileData(bytes, "font.ttf")
    love.graphics.setFont(love.graphics.newFont(data, font_size))
  end
  local g = love.graphics
  local now = love.timer.getTime
  for _, n in ipairs(lengths) do
    local list = strings.make(n)
    local per_frame = #list * n
    local function frame()
      love.event.pump()
      g.origin()
      g.clear(0, 0, 0, 1)
      for i = 1, #list do
        local s = list[i]
        g.print(s.text, s.x, s.y)
      end
      g.present()
    end
    for _ = 1, 5 do frame() end
    local frames, start = 0, now()
    repeat
      frame()
      frames = frames + 1
    until now() - start >= seconds
    local elapsed = now() - start
    print(("love %d %.0f %d"):format(n, frames * per_frame / elapsed, frames))
    io.stdout:flush()
  end
  return function() return 0 end
end
