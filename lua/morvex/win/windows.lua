-- The Windows platform core of the window layer: every function of the
-- native core, in a table of this module's own.  The core's messages are
-- window messages already, so nothing is translated here.
local ok, core = pcall(require, "morvex.win.windows.core")
if not ok or type(core) ~= "table" then
  package.loaded["morvex.win.windows"] = nil -- so that a later require tries again
  error("morvex.win.windows: no usable native core: " ..
    (ok and "not a table" or tostring(core)), 0)
end

local M = {}
for name, f in pairs(core) do
  if type(f) == "function" then M[name] = f end
end
return M
