-- Packing vertex data the way the canvas does every frame: 4096 floats into
-- a preallocated raw buffer, against packing into a new string each time,
-- and reading them back.  Prints the time per call and the memory the
-- collector saw allocated.
local core = require "morvex.pack.core"

local n = 4096
local values = {}
for i = 1, n do values[i] = i * 0.25 end
local buf = core.alloc(n * 4)
local packed = core.save(values, "f32")

local function measure(name, calls, fn)
  collectgarbage("collect")
  collectgarbage("stop")
  local kb = collectgarbage("count")
  local start = os.clock()
  for _ = 1, calls do fn() end
  local spent = os.clock() - start
  local grown = collectgarbage("count") - kb
  collectgarbage("restart")
  print(string.format("%-28s %8.2f us/call %10.1f KB allocated per call", name,
    spent / calls * 1e6, grown / calls))
end

measure("save into raw buffer", 2000, function() core.save(values, "f32", 0, buf) end)
measure("save into new string", 2000, function() core.save(values, "f32") end)
measure("load from string", 2000, function() core.load(packed, "f32") end)
