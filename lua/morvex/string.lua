-- Text utilities shared by the whole library.
local M = {}

local tonumber, gmatch, sub = tonumber, string.gmatch, string.sub

-- Constant tables from C header text: in every line whose first word is
-- "#define" and whose second word begins with `prefix`, the second word less
-- the prefix names the third word read as a number (decimal or 0x hex); a
-- third word that also begins with the prefix stands for the number of that
-- earlier name.  A value that reads as no number removes the name.  Words
-- after the third are ignored.  Returns the table name -> number.
function M.parse_defines(text, prefix)
  local defs = {}
  local plen = #prefix
  for line in gmatch(text, "[^\n]+") do
    local w1, w2, w3 = line:match("^%s*(%S+)%s+(%S+)%s+(%S+)")
    if w1 == "#define" and sub(w2, 1, plen) == prefix then
      local value
      if sub(w3, 1, plen) == prefix then
        value = defs[sub(w3, plen + 1)]
      else
        value = tonumber(w3)
      end
      defs[sub(w2, plen + 1)] = value
    end
  end
  return defs
end

return M
