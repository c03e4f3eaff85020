-- The desktop Linux platform core of the window layer.  The native core
-- opens the window and delivers window messages of its own; this module
-- renames the core's key names to the system's key names on the way out.
-- Keyboard, mouse and joystick records also come from the Linux input
-- devices, which the window layer reads whenever the core has nothing.
local ok, core = pcall(require, "morvex.win.linux.core")
if not ok or type(core) ~= "table" then
  package.loaded["morvex.win.linux"] = nil -- so that a later require tries again
  error("morvex.win.linux: no usable native core: " ..
    (ok and "not a table" or tostring(core)), 0)
end

local type, pairs, error = type, pairs, error
local lower = string.lower

local M = {}

-- Core key names (lower-cased) that the system names otherwise.
M.generic_keymap = {
  grave = "oem_3",
  backspace = "back",
}

function M.keymap(key)
  local name = lower(key)
  return M.generic_keymap[name] or name
end

-- The core's next message, its key name renamed.  Looked up through the
-- module table at each call, so a script may replace `keymap` or
-- `generic_keymap`.
function M.msg(handle)
  local f = core.msg
  if not f then error("morvex.win.linux: the native core has no msg", 2) end
  local m = f(handle)
  if type(m) == "table" and m.keyname then m.keyname = M.keymap(m.keyname) end
  return m
end

for name, f in pairs(core) do
  if type(f) == "function" and M[name] == nil then M[name] = f end
end
return M
