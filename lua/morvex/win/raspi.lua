-- The Raspberry Pi platform core of the window layer: every function of the
-- native window core, in a table of this module's own.
local core = require "morvex.win.raspi.core"

local M = {}
for name, f in pairs(core) do
  M[name] = f
end
return M
