-- The texts both programs draw: for a length n, enough strings of n
-- printable bytes to make about GLYPHS glyphs a frame, each with its place
-- in a 640 x 480 window.  Plain Lua 5.1, read by morvex and by LÖVE.
local M = {}

M.GLYPHS = 5400
M.WIDTH, M.HEIGHT = 640, 480

local alphabet = "The quick brown fox jumps over the lazy dog 0123456789;"

function M.make(n)
  local count = math.max(1, math.floor(M.GLYPHS / n + 0.5))
  local list = {}
  for i = 1, count do
    local parts, k = {}, i
    for j = 1, n do
      k = (k * 31 + j) % #alphabet
      parts[j] = alphabet:sub(k + 1, k + 1)
    end
    list[i] = {
      text = table.concat(parts),
      x = (i * 37) % 200,
      y = (i * 13) % (M.HEIGHT - 16),
    }
  end
  return list
end

return M
