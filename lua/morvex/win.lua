-- The window and input layer.  When loaded it picks one platform core (a
-- table of optional functions) and from then on offers window objects whose
-- methods forward to that core, one stream of window messages per window
-- (messages queued by scripts, then the core's own, then records read from
-- Linux input devices), joystick reads as "joy" messages, a clock, a sleep,
-- the built-in 8x8 font and the application start-up functions.
--
-- Tests (and anyone running on a machine without input devices) can put a
-- folder in front of every input path with the environment variable
-- MORVEX_INPUT_ROOT: the device list is then read from
-- $MORVEX_INPUT_ROOT/proc/bus/input/devices and the devices opened under
-- $MORVEX_INPUT_ROOT/dev/input/.

local given_core = select(2, ...)

require "morvex.string"
local pack = require "morvex.pack"
local bit = require "bit"
local softcore = require "morvex.win.core"

local type, select, pairs, ipairs, pcall, require, error, assert, tonumber, tostring =
  type, select, pairs, ipairs, pcall, require, error, assert, tonumber, tostring
local setmetatable = setmetatable
local loadstring, os_getenv, os_time, io_open = loadstring, os.getenv, os.time, io.open
local format, lower, match, sub, gmatch = string.format, string.lower, string.match,
  string.sub, string.gmatch
local remove, sort = table.remove, table.sort
-- Device lines go out through the print of load time, so that a later
-- replacement of the global (the console's) does not catch them.
local print = print

-- Methods and fields shared by the module and every window object.
local base = { flavour = "raw", noblock = false }
local meta = { __index = base }
local M = setmetatable({}, meta)

M.softcore = softcore
M.files_prefix = "./files/"
M.cache_prefix = "./cache/"
M.generic_keymap = {
  android_04 = "escape",
  android_6f = "escape",
  android_42 = "return",
  android_43 = "back",
  android_70 = "delete",
  android_13 = "up",
  android_14 = "down",
  android_15 = "left",
  android_16 = "right",
  android_17 = "return",
}

--------------------------------------------------------------------------------
-- Platform selection

local flavours = {
  { "morvex.win.nacl", "nacl" },
  { "morvex.win.android", "android" },
  { "morvex.win.raspi", "raspi" },
  { "morvex.win.windows", "windows" },
  { "morvex.win.linux", "linux" },
}

local core
if type(given_core) == "table" then
  core = given_core
else
  for _, entry in ipairs(flavours) do
    local ok, found = pcall(require, entry[1])
    if ok and type(found) == "table" then
      core = found
      base.flavour = entry[2]
      break
    end
  end
end
base.noblock = base.flavour == "nacl"
if base.flavour == "raspi" or base.flavour == "linux" then
  M.posix = require "posix"
end
M.hardcore = core

-- The core, or a script error naming the caller when there is none.
local function need_core()
  if not core then error("morvex.win: no platform core (flavour \"raw\")", 3) end
  return core
end

--------------------------------------------------------------------------------
-- Window objects

function M.create(opts)
  local c = need_core()
  local w = setmetatable({}, meta)
  if c.create then
    local handle, message = c.create(opts)
    w[0] = assert(handle, message)
  end
  w.msgstack = {}
  w.width, w.height = 0, 0
  w:info()
  return w
end

function base.destroy(w)
  local c = need_core()
  if c.destroy then c.destroy(w[0], w) end
end

function base.info(w)
  local c = need_core()
  if c.info then c.info(w[0], w) end
end

-- Nothing when the context is current; nil and the core's message when EGL
-- refused, so a caller can tell that GL calls would go nowhere.
function base.context(w, opts)
  local c = need_core()
  if c.context then return c.context(w[0], opts) end
end

-- Operations that take the handle alone.
for _, name in ipairs { "start", "stop", "swap" } do
  base[name] = function(w)
    local c = need_core()
    local f = c[name]
    if f then f(w[0]) end
  end
end

function base.peek(w)
  local c = need_core()
  if c.peek then return c.peek(w[0]) end
end

function base.wait(w, t)
  local c = need_core()
  if c.wait then c.wait(w[0], t) end
end

--------------------------------------------------------------------------------
-- Messages

function M.keymap(key)
  local name = lower(key)
  return M.generic_keymap[name] or name
end

-- A message that is no table would only fail later, inside msg or a mod,
-- far from the push: it is refused here.  Nil pushes nothing.
function base.push_msg(w, m)
  if m ~= nil and type(m) ~= "table" then
    error("push_msg: a window message is a table, got " .. type(m), 2)
  end
  local stack = w.msgstack
  stack[#stack + 1] = m
end

-- One message: the oldest queued one, else the core's, else an input record.
function base.msg(w)
  local m
  local stack = w.msgstack
  if stack[1] ~= nil then m = remove(stack, 1) end
  if m == nil then
    local c = need_core()
    if c.msg then m = c.msg(w[0]) end
    if m == nil and M.posix then m = w:posix_msg() end
  end
  if m ~= nil and m.keyname then m.keyname = M.keymap(m.keyname) end
  return m
end

function base.msgs(w)
  return function() return w:msg() end
end

local joy_fields = { "u32", "time", "s16", "value", "u8", "type", "u8", "number" }

function base.jread(w, n)
  local c = need_core()
  if not c.jread then return nil end
  local record = c.jread(w[0], n)
  if type(record) ~= "string" or #record ~= 8 then return nil end
  local m = pack.load(record, joy_fields)
  m.class = "joy"
  return m
end

--------------------------------------------------------------------------------
-- Clock, sleep and font (a leading window object or module table is skipped)

function base.sleep(...)
  local c = need_core()
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if type(v) == "number" and c.sleep then c.sleep(v) end
  end
end

function base.time()
  local c = need_core()
  if c.time then return c.time() end
  return os_time()
end

function base.glyph_8x8(a, b)
  if type(a) == "table" then a = b end
  return softcore.glyph_8x8(a)
end

M.sleep, M.time, M.glyph_8x8 = base.sleep, base.time, base.glyph_8x8

function M.screen()
  local c = need_core()
  if not c.screen then return { width = 0, height = 0 } end
  local width, height = c.screen()
  return { width = width, height = height }
end

--------------------------------------------------------------------------------
-- Linux input devices

-- The one place the input root setting is read on the script side.
local function input_path(path)
  local root = os_getenv("MORVEX_INPUT_ROOT")
  if root and root ~= "" then return root .. path end
  return path
end

-- Event numbers of the open list, ascending (devices with lower numbers
-- are drained first).
local event_order = {}

local function parse_devices(f)
  local list, dev = {}, nil
  for line in f:lines() do
    local tag = sub(line, 1, 3)
    if tag == "I: " then
      dev = {
        bus = match(line, "Bus=(%S+)"),
        vendor = match(line, "Vendor=(%S+)"),
        product = match(line, "Product=(%S+)"),
        version = match(line, "Version=(%S+)"),
        handlers = {},
      }
    elseif tag == "N: " and dev then
      dev.name = match(line, "Name=\"(.+)\"")
    elseif tag == "H: " and dev then
      local words = match(line, "Handlers=(.*)$") or ""
      for word in gmatch(words, "%S+") do
        dev.handlers[word] = true
        if sub(word, 1, 5) == "event" then
          local n = match(word, "^event(%d+)$")
          if n then dev.event = dev.event or tonumber(n) end
        else
          -- Every other word names the device in the list.
          list[word] = dev
          local n = match(word, "^js(%d+)$")
          if n then dev.js = dev.js or tonumber(n) end
          n = match(word, "^mouse(%d+)$")
          if n then dev.mouse = dev.mouse or tonumber(n) end
        end
      end
      if dev.event then list[dev.event] = dev end
    end
  end
  return list
end

local function open_device(posix, dev, kind, number)
  local N = dev.event
  local name = dev.name or "unnamed"
  local fd = posix.open(input_path("/dev/input/event" .. N),
    bit.bor(posix.O_RDONLY, posix.O_NONBLOCK))
  if fd then
    dev.fd, dev.fd_type, dev.fd_device = fd, kind, number
    print(format("opened %s %d on event%d %s", kind, number, N, name))
    return true
  end
  print(format("failed to open %s %d on event%d %s", kind, number, N, name))
  return false
end

function base.posix_open_events(w)
  local posix = M.posix
  if not posix then return end
  -- A list opened before is closed first, so its descriptors do not leak.
  if base.posix_events then base.posix_close_events(w) end
  local path = input_path("/proc/bus/input/devices")
  local f, err = io_open(path, "r")
  if not f then error("morvex.win: cannot read the input device list: " .. tostring(err), 2) end
  local list = parse_devices(f)
  f:close()
  local order = {}
  for k in pairs(list) do
    if type(k) == "number" then order[#order + 1] = k end
  end
  sort(order)
  local keyboards = 0
  for _, n in ipairs(order) do
    local dev = list[n]
    if dev.handlers.kbd then
      if open_device(posix, dev, "keyboard", keyboards) then keyboards = keyboards + 1 end
    elseif dev.js then
      open_device(posix, dev, "joystick", dev.js)
    elseif dev.mouse then
      open_device(posix, dev, "mouse", dev.mouse)
    end
  end
  event_order = order
  base.posix_events = list
end

-- The kernel's input record: the time as two longs (seconds, microseconds),
-- then type, code and value.  That is 16 bytes on a 32-bit system such as the
-- Pi's and 24 on a 64-bit one, where a read of 16 bytes is refused.
local event_size, event_fields
if require("ffi").abi("64bit") then
  event_size = 24
  event_fields = {
    "u32", "sec", "u32", "sec_high", "u32", "usec", "u32", "usec_high",
    "u16", "type", "u16", "code", "u32", "value",
  }
else
  event_size = 16
  event_fields = {
    "u32", "sec", "u32", "usec", "u16", "type", "u16", "code", "u32", "value",
  }
end

-- The first whole record waiting on a device, lowest event number first.  A
-- read of fewer bytes than a record is dropped.
function base.posix_read_events(w)
  local posix, list = M.posix, base.posix_events
  if not posix or not list then return nil end
  for _, n in ipairs(event_order) do
    local dev = list[n]
    if dev and dev.fd then
      local data = posix.read(dev.fd, event_size)
      if type(data) == "string" and #data == event_size then
        local r = pack.load(data, event_fields)
        return {
          class = "posix_" .. dev.fd_type,
          type = r.type,
          code = r.code,
          value = r.value,
          time = r.sec + (r.sec_high or 0) * 4294967296 + r.usec / 1000000,
          posix_device = dev,
        }
      end
    end
  end
  return nil
end

-- Closes the descriptors of the device list and forgets it; the next
-- posix_msg reads the list and opens the devices again.  Left open, each
-- new opening would add one descriptor per device.
function base.posix_close_events(w)
  local posix, list = M.posix, base.posix_events
  if not posix then return end
  if list then
    for _, dev in pairs(list) do
      if dev.fd then
        posix.close(dev.fd)
        dev.fd = nil
      end
    end
  end
  base.posix_events = nil
  event_order = {}
end

function base.posix_msg(w)
  if not M.posix then return nil end
  if not base.posix_events then w:posix_open_events() end
  return w:posix_read_events()
end

--------------------------------------------------------------------------------
-- Start-up

function M.load_run_init()
  local zips = require "morvex.zips"
  local text = zips.readfile("lua/init.lua")
  assert(text)
  if sub(text, 1, 2) == "#!" then text = "--" .. text end
  local chunk, err = loadstring(text)
  if not chunk then error(err, 0) end
  return chunk()
end

function M.android_start(apk)
  local c = need_core()
  local zips = require "morvex.zips"
  _G.print = c.print
  print = c.print
  M.apk = apk
  zips.add_apk_file(apk)
  M.files_prefix = c.get_files_prefix()
  M.cache_prefix = c.get_cache_prefix()
  return M.load_run_init()
end

local main_object

function M.nacl_start(url)
  local c = need_core()
  local zips = require "morvex.zips"
  _G.nacl_input_event = function(...) return c.input_event(...) end
  c.getURL(url, function(size, data)
    zips.add_zip_data(data)
    main_object = M.load_run_init()
  end)
end

function M.nacl_pulse()
  if main_object then main_object:serv_pulse() end
end

return M
