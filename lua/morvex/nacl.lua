-- The browser plug-in host's own module: the functions of its native core
-- and the host's input event types.
local ok, core = pcall(require, "morvex.nacl.core")
if not ok or type(core) ~= "table" then
  package.loaded["morvex.nacl"] = nil -- so that a later require tries again
  error("morvex.nacl: no usable native core: " ..
    (ok and "not a table" or tostring(core)), 0)
end

local M = {}

-- Input event types by number, and back from name to number (-1,
-- "UNDEFINED", has no reverse entry).
local types = {
  [-1] = "UNDEFINED",
  [0] = "MOUSEDOWN", "MOUSEUP", "MOUSEMOVE", "MOUSEENTER", "MOUSELEAVE",
  "WHEEL", "RAWKEYDOWN", "KEYDOWN", "KEYUP", "CHAR", "CONTEXTMENU",
  "IME_COMPOSITION_START", "IME_COMPOSITION_UPDATE", "IME_COMPOSITION_END",
  "IME_TEXT",
}
for n = 0, 14 do types[types[n]] = n end
M.PP_INPUTEVENT_TYPE = types

for name, f in pairs(core) do
  if type(f) == "function" and M[name] == nil then M[name] = f end
end
return M
