-- lanes: Lua functions running in parallel, each on a thread and in a state
-- of its own, talking through lindas.
--
--   require "lanes"                                  -- also sets the global lanes
--   local gen = lanes.gen("*", { cancelstep = true }, function(n) return n * 2 end)
--   local h = gen(21)
--   print(h[1], h.status)                            -- 42  done
--   local linda = lanes.linda()
--   linda:send("jobs", 1); local v, key = linda:receive(1.0, "jobs")
--
-- lanes.gen([libs | opts ...,] func) returns a generator; each call of it
-- starts a lane running func with the call's arguments, all copied into the
-- lane's state (see the native core for what can be copied).  libs names the
-- standard libraries to open ("*" for all; base is always there); opts are
--   cancelstep  true (every 100 instructions) or a count: how often the lane
--               checks for cancellation by itself; such a lane runs without
--               the JIT compiler
--   priority    -2 .. 2 (accepted; threads run at the normal priority)
--   globals     a table of globals set in the lane before it starts
--
-- A lane handle h:
--   h[i]           result i, waiting for the lane; raises the lane's error
--   h[-1]          the lane's error value, without raising it
--   h.status       "pending", "running", "waiting", "done", "error", "cancelled"
--   h:join([secs]) the results; nil, error, traceback table; nothing once
--                  cancelled; nil at the timeout
--   h:cancel([secs [, force]])  asks the lane to stop; true once it has ended
--
-- Inside a lane: cancel_test(), set_finalizer(f), set_debug_threadname(name).

local core = require "lua51-lanes"

local type, select, pairs, error, tostring, tonumber = type, select, pairs, error, tostring, tonumber
local setmetatable, rawget, rawset, pcall = setmetatable, rawget, rawset, pcall
local thread_new, thread_join = core.thread_new, core.thread_join
local thread_status, thread_cancel = core.thread_status, core.thread_cancel
local check_libs = core.check_libs

local lanes = {}

lanes.linda = core.linda
lanes.now_secs = core.now_secs
lanes.cancel_error = core.cancel_error

-- Handle tables to their native lane; weak, so a dropped handle lets the
-- lane go (it runs on to its end by itself).
local natives = setmetatable({}, { __mode = "k" })

local methods = {}

function methods.join(h, secs)
  return thread_join(natives[h], secs)
end

function methods.cancel(h, secs, force)
  return thread_cancel(natives[h], secs, force)
end

-- Takes the lane's results into the handle, once: [1..n] the results, [-1]
-- the error value, [0] a mark that this is done.
local function take_results(h)
  if rawget(h, 0) then return end
  local native = natives[h]
  local function keep(...)
    local status = thread_status(native)
    if status == "done" then
      for i = 1, select("#", ...) do rawset(h, i, (select(i, ...))) end
    elseif status == "error" then
      rawset(h, -1, (select(2, ...)))
    end
  end
  keep(thread_join(native))
  rawset(h, 0, true)
end

local handle_mt = {}

function handle_mt.__index(h, k)
  if type(k) == "number" then
    take_results(h)
    local err = rawget(h, -1)
    if err ~= nil and k ~= -1 then error(err, 0) end
    return rawget(h, k)
  elseif k == "status" then
    return thread_status(natives[h])
  elseif methods[k] then
    return methods[k]
  end
  error("unknown key in a lane handle: " .. tostring(k), 2)
end

handle_mt.__newindex = function()
  error("a lane handle is read-only", 2)
end

local function option_error(what, level)
  error("lanes.gen: " .. what, level + 1)
end

function lanes.gen(...)
  local n = select("#", ...)
  if n == 0 then option_error("no lane function given", 2) end
  local func = select(n, ...)
  if type(func) ~= "function" then
    option_error("the last argument must be the lane function, not " .. type(func), 2)
  end
  local libs, opts = nil, {}
  for i = 1, n - 1 do
    local v = select(i, ...)
    if type(v) == "string" then
      libs = libs and (libs .. "," .. v) or v
    elseif type(v) == "table" then
      for k, x in pairs(v) do opts[k] = x end
    elseif v ~= nil then
      option_error("argument #" .. i .. " must be a library text or an options table, not " .. type(v), 2)
    end
  end
  if libs then
    local ok, err = pcall(check_libs, libs)
    if not ok then error(err, 2) end
  end
  local cancelstep, priority, globals = 0, 0, nil
  for k, v in pairs(opts) do
    if k == "cancelstep" then
      if v == true then
        cancelstep = 100
      elseif v == false then
        cancelstep = 0
      elseif type(v) == "number" and v >= 0 and v % 1 == 0 then
        cancelstep = v
      else
        option_error("bad cancelstep: " .. tostring(v), 2)
      end
    elseif k == "priority" then
      if type(v) ~= "number" or v < -2 or v > 2 or v % 1 ~= 0 then
        option_error("bad priority: " .. tostring(v), 2)
      end
      priority = v
    elseif k == "globals" then
      if type(v) ~= "table" then option_error("globals must be a table", 2) end
      globals = v
    else
      option_error("unknown option: " .. tostring(k), 2)
    end
  end
  return function(...)
    local h = setmetatable({}, handle_mt)
    natives[h] = thread_new(func, libs, cancelstep, priority, globals, ...)
    return h
  end
end

-- A counting lock over a linda key: lock(M) takes M of the N tokens
-- (waiting while they are taken), lock(-M) gives M back.
function lanes.genlock(linda, key, N)
  N = tonumber(N) or 1
  linda:limit(key, N)
  linda:set(key, nil)
  return function(M)
    M = M or 1
    if M > 0 then
      for _ = 1, M do linda:send(nil, key, true) end
      return true
    end
    for _ = 1, -M do
      if linda:receive(0, key) == nil then return false end
    end
    return false
  end
end

-- An atomic counter over a linda key: add(diff) adds and returns the sum.
-- The key holds the value; a second queued value marks it as taken.
function lanes.genatomic(linda, key, initial)
  linda:limit(key, 2)
  linda:set(key, initial or 0.0)
  return function(diff)
    linda:send(nil, key, true)
    local value = linda:get(key) + (diff or 1)
    linda:set(key, value)
    return value
  end
end

_G.lanes = lanes
return lanes
