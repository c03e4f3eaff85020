-- The brick layouts, one text row per brick row, ten columns: "1" to "6"
-- are the six colours (one hit each), "#" a hard brick (two hits), "." no
-- brick.  After the last layout the list starts again.
local M = {}

M.list = {
  { -- Stripes
    "..........",
    "1111111111",
    "2222222222",
    "3333333333",
    "4444444444",
    "5555555555",
    "6666666666",
  },
  { -- Pyramid
    "....11....",
    "...2222...",
    "..333333..",
    ".44444444.",
    "5555555555",
    "#6#6##6#6#",
  },
  { -- Checks
    "1.2.3.4.5.",
    ".2.3.4.5.6",
    "3.4.5.6.1.",
    ".#.#.#.#.#",
    "5.6.1.2.3.",
    ".6.1.2.3.4",
  },
  { -- Diamond
    "....##....",
    "...3113...",
    "..322223..",
    ".32444423.",
    "..355553..",
    "...3663...",
    "....##....",
  },
  { -- Fortress
    "##########",
    "#11111111#",
    "#2#2222#2#",
    "#33333333#",
    "#4#4444#4#",
    "#55555555#",
    "....66....",
  },
}

-- The rows of level n (1 up; past the last layout the list repeats).
function M.get(n)
  local list = M.list
  return list[(n - 1) % #list + 1]
end

-- The brick kind of a layout character, or nil for none.
function M.kind(ch)
  if ch == "#" then return 7 end
  local n = tonumber(ch)
  if n and n >= 1 and n <= 6 then return n end
  return nil
end

return M
