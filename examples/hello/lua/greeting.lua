-- A module of the application, found on the search path that start set up.
local kstr = require "morvex.string"

local M = {}

function M.line(names)
  local shown = {}
  for i = 1, math.min(3, #names) do shown[i] = names[i] end
  if #names > 3 then shown[#shown + 1] = (#names - 3) .. " more" end
  return "hello from an application that can use " .. kstr.str_join_english_list(shown)
end

return M
