-- The frames of frames.lua drawn with love.graphics.print.
--   love love/ seconds length... [font file size]
-- With a font file LÖVE draws it at the size; without, its default font.
package.path = os.getenv("BENCH_DIR") .. "/?.lua;" .. package.path
local frames = require "frames"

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
  local print_text = g.print
  frames.run(seconds, lengths, "love", {
    clear = function()
      love.event.pump()
      g.origin()
      g.clear(0, 0, 0, 1)
    end,
    draw = print_text,
    present = g.present,
    scissor = function(on)
      if on then g.setScissor(0, 0, 2, 2) else g.setScissor() end
    end,
    -- The frames are drawn once present returns; LÖVE has no finish of
    -- its own to call.
    finish = function() end,
    now = love.timer.getTime,
  })
  return function() return 0 end
end
