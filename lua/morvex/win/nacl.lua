-- The browser plug-in platform core of the window layer.  The host hands
-- its input events to the global `nacl_input_event` (set up by the window
-- layer's `nacl_start`), which comes here as `input_event`; they become
-- "mouse" and "key" window messages in a queue that `msg` empties, oldest
-- first.  Key numbers are named by the keys mod's virtual-key table, less
-- its ENTER line: the browser's 10 is no key.
local ok, core = pcall(require, "morvex.win.nacl.core")
if not ok or type(core) ~= "table" then
  package.loaded["morvex.win.nacl"] = nil -- so that a later require tries again
  error("morvex.win.nacl: no usable native core: " ..
    (ok and "not a table" or tostring(core)), 0)
end

local keys = require "morvex.tindelkit.mods.keys"

local type, select, pairs, tostring, error = type, select, pairs, tostring, error
local concat, remove = table.concat, table.remove
local format, gsub, match = string.format, string.gsub, string.match

local M = {}

--------------------------------------------------------------------------------
-- Key table: name -> number and number -> name, tables of this module's own

local header = gsub(keys.header, "[^\n]*\n?", function(line)
  if match(line, "^%s*#define%s+VK_ENTER%s") then return "" end
end)
M.vkeys, M.nkeys = keys.tables(header)
local nkeys = M.nkeys

--------------------------------------------------------------------------------
-- Operations over the core

-- The core's function `name`, or an error naming what the core lacks.
local function need(name)
  local f = core[name]
  if type(f) ~= "function" then error("morvex.win.nacl: the native core has no " .. name, 3) end
  return f
end

-- Every argument as text, joined by tabs, as one line for the host's console.
function M.print(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
  return need("print")(concat(parts, "\t"))
end

function M.context(...) return need("context")(...) end
function M.swap(...) return need("swap")(...) end
function M.time() return need("time")() end
function M.call(...) return need("call")(...) end
function M.getURL(url, callback) return need("getURL")(url, callback) end
M.info = core.info

--------------------------------------------------------------------------------
-- Input events and the message queue

M.queue = {}

-- The last key-down message: a character event fills in its text, and the
-- release copies it.  It may still be waiting in the queue when the
-- character arrives; it is the same table.
local last_down

local function push(m)
  local queue = M.queue
  queue[#queue + 1] = m
end

local function key_message(action, code)
  if type(code) ~= "number" then
    error("morvex.win.nacl: key event code is " .. type(code) .. ", not a number", 3)
  end
  return {
    class = "key",
    action = action,
    keycode = code,
    keyname = nkeys[code] or format("nacl_%02x", code),
    ascii = "",
    time = M.time(),
  }
end

-- One host input event: kind "mouse" (type 0 down, 1 up, anything else a
-- move; a is the button, b and c the position) or kind "key" (type 7 down,
-- 8 up with a the key code, 9 the character b typed by the last key-down).
function M.input_event(kind, etype, a, b, c)
  if kind == "mouse" then
    local action = 0
    if etype == 0 then action = 1 elseif etype == 1 then action = -1 end
    push {
      class = "mouse",
      action = action,
      keycode = a == 0 and 1 or 0,
      x = b,
      y = c,
      time = M.time(),
    }
  elseif kind == "key" then
    if etype == 7 then
      last_down = key_message(1, a)
      push(last_down)
    elseif etype == 8 then
      local m = key_message(-1, a)
      if last_down then m.ascii = last_down.ascii end
      push(m)
    elseif etype == 9 then
      if type(b) ~= "string" then
        error("morvex.win.nacl: character event text is " .. type(b) .. ", not a string", 2)
      end
      if last_down then last_down.ascii = b end
    end
  end
end

-- The oldest queued message, or nil.  The core's own msg is not used.
function M.msg()
  return remove(M.queue, 1)
end

for name, f in pairs(core) do
  if type(f) == "function" and M[name] == nil then M[name] = f end
end
return M
