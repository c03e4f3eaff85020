-- Packing vertex data the way the canvas does every frame: 4096 floats into
-- a preallocated raw buffer, into a new string each time, and reading them
-- back, with morvex.pack (its ffi path), with the core alone, and with the
-- peer: a plain ffi loop over a float array doing the same work.  Prints
-- the time per call, the memory the collector saw allocated, and the ratio
-- of morvex.pack's time to the peer's, with the goal for each.
local ffi = require "ffi"
local core = require "morvex.pack.core"
local pack = require "morvex.pack"
local new_table = require "table.new"

local n = 4096
local values = {}
for i = 1, n do values[i] = i * 0.25 end
local buf = core.alloc(n * 4)
local packed = core.save(values, "f32")
local floats = ffi.new("float[?]", n)

local rounds = tonumber(arg and arg[1]) or 5
local calls = 2000

-- The best time per call over the rounds (the collector running as usual,
-- so a path pays for its garbage), and the KB allocated per call, counted
-- over 200 calls with the collector stopped.
local function measure(fn)
  local best = math.huge
  for _ = 1, rounds do
    collectgarbage("collect")
    local start = os.clock()
    for _ = 1, calls do fn() end
    local spent = (os.clock() - start) / calls
    if spent < best then best = spent end
  end
  collectgarbage("collect")
  collectgarbage("stop")
  fn()  -- the first call after a collection may grow the stack it shrank
  local kb = collectgarbage("count")
  for _ = 1, 200 do fn() end
  local grown = (collectgarbage("count") - kb) / 200
  collectgarbage("restart")
  return best * 1e6, grown
end

local function peer_save()
  for i = 1, n do floats[i - 1] = values[i] end
end
-- New strings differ from call to call, as a frame's vertices do: each
-- call first moves the last vertex.
local function bump()
  values[n] = values[n] + 1
end
local function peer_string()
  bump()
  for i = 1, n do floats[i - 1] = values[i] end
  return ffi.string(floats, n * 4)
end
local src = ffi.cast("const float *", packed)
local function peer_load()
  local t = new_table(n, 0)
  for i = 1, n do t[i] = src[i - 1] end
  return t
end

local cases = {
  { name = "save 4096 f32 into a raw buffer", goal = 3, peer = peer_save,
    ours = function() pack.save_array(values, "f32", 0, nil, buf) end,
    core = function() core.save(values, "f32", 0, buf) end },
  { name = "save 4096 f32 into a new string", goal = 3, peer = peer_string,
    ours = function() bump() pack.save_array(values, "f32") end,
    core = function() bump() core.save(values, "f32") end },
  { name = "load 4096 f32 from a string", goal = 2, peer = peer_load,
    ours = function() pack.load_array(packed, "f32") end,
    core = function() core.load(packed, "f32") end },
}

-- The same bytes and values from every path, before anything is timed.
assert(pack.save_array(values, "f32") == packed and core.tostring(buf) ~= nil)
pack.save_array(values, "f32", 0, nil, buf)
assert(core.tostring(buf) == packed)
peer_save()
assert(ffi.string(floats, n * 4) == packed)

print(string.format("best of %d rounds of %d calls (CPU time per call)", rounds, calls))
print(string.format("%-34s %10s %10s %10s %8s %6s %s", "", "peer us", "pack us", "core us", "ratio",
  "goal", "KB/call pack"))
local met = true
for _, c in ipairs(cases) do
  local peer = measure(c.peer)
  local ours, kb = measure(c.ours)
  local native = measure(c.core)
  local ratio = ours / peer
  met = met and ratio <= c.goal
  print(string.format("%-34s %10.2f %10.2f %10.2f %8.2f %6s %.1f%s", c.name, peer, ours, native,
    ratio, "<= " .. c.goal, kb, ratio <= c.goal and "" or "  MISSED"))
end
print(met and "all goals met" or "a goal was missed")
