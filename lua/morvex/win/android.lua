-- The Android platform core of the window layer.  The host's events
-- ("app", "motion" and "key" tables, read from the native core's msg)
-- become window messages in a queue that `msg` empties, oldest first.
-- `create` waits until the host has a window to draw on.
local ok, core = pcall(require, "morvex.win.android.core")
if not ok or type(core) ~= "table" then
  package.loaded["morvex.win.android"] = nil -- so that a later require tries again
  error("morvex.win.android: no usable native core: " ..
    (ok and "not a table" or tostring(core)), 0)
end

local type, select, pairs, tostring, error = type, select, pairs, tostring, error
local concat, remove = table.concat, table.remove
local format = string.format

local M = {}

-- The core's function `name`, or an error naming what the core lacks.
local function need(name)
  local f = core[name]
  if type(f) ~= "function" then error("morvex.win.android: the native core has no " .. name, 3) end
  return f
end

-- Every argument as text, joined by tabs, as one line for the host's log.
-- The window layer's android_start makes this the global print.
function M.print(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
  return need("print")(concat(parts, "\t"))
end

-- True once the host has reported its window ("init_window").
M.win_ready = false

M.queue = {}

-- Host action of a motion event -> mouse action: down, up, else a move.
local motion_actions = { [0] = 1, [1] = -1 }

-- The window message of one host event, or nil for an event of no kind
-- this module knows (or a motion without a pointer: it has no position).
local function translate(ev)
  local kind = ev.event
  if kind == "app" then
    return { class = "app", cmd = ev.cmd, time = ev.eventtime }
  elseif kind == "motion" then
    local pointers = ev.pointers
    local first = type(pointers) == "table" and pointers[1]
    if type(first) ~= "table" then return nil end
    return {
      class = "mouse",
      action = motion_actions[ev.action] or 0,
      keycode = 1,
      x = first.x,
      y = first.y,
      time = ev.eventtime,
    }
  elseif kind == "key" then
    local code = ev.keycode
    if type(code) ~= "number" then
      error("morvex.win.android: key event keycode is " .. type(code) .. ", not a number", 3)
    end
    return {
      class = "key",
      action = ev.action == 0 and 1 or -1,
      keycode = code,
      keyname = format("android_%02x", code),
      ascii = "",
      time = ev.eventtime,
    }
  end
  return nil
end

-- Reads every event the host has waiting into the queue.
function M.queue_all_msgs()
  local read, queue = need("msg"), M.queue
  while true do
    local ev = read()
    if ev == nil or ev == false then break end
    if type(ev) == "table" then
      if ev.cmd == "init_window" then M.win_ready = true end
      local m = translate(ev)
      if m then queue[#queue + 1] = m end
    end
  end
end

-- Waits (draining the host's events, then sleeping a second) until the
-- host has a window, then opens it.
function M.create(opts)
  while true do
    M.queue_all_msgs()
    if M.win_ready then break end
    need("sleep")(1)
  end
  return need("create")(opts)
end

-- The oldest message, after reading whatever the host has waiting.
function M.msg()
  M.queue_all_msgs()
  return remove(M.queue, 1)
end

function M.start(...) return need("start")(...) end
function M.stop(...) return need("stop")(...) end

for name, f in pairs(core) do
  if type(f) == "function" and M[name] == nil then M[name] = f end
end
return M
