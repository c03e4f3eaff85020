-- The root of the morvex namespace: the table that modules defined as
-- `morvex.<name>` with `module(...)` are stored in, and three small helpers.
--   local export, lookup, set_env = require("morvex"):export("export", "lookup", "set_env")
local select, type, unpack, setfenv = select, type, unpack, setfenv

module("morvex")

-- The values of env under the given names, as multiple results.  Trailing
-- nils give no results; a nil before a value is returned in its place.
function export(env, ...)
  local values, last = {}, 0
  for i = 1, select("#", ...) do
    local v = env[(select(i, ...))]
    values[i] = v
    if v ~= nil then last = i end
  end
  return unpack(values, 1, last)
end

-- tab[k1][k2]...: nil as soon as a step meets something that is no table.
function lookup(tab, ...)
  local v = tab
  for i = 1, select("#", ...) do
    if type(v) ~= "table" then return nil end
    v = v[(select(i, ...))]
  end
  return v
end

-- Makes env the globals of the calling function (where the engine allows
-- it) and returns env.
function set_env(env)
  if setfenv then setfenv(2, env) end
  return env
end
