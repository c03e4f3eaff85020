-- morvex.win: platform selection, window objects over a core, the message
-- stream (queued, core, Linux input), joystick records, key names, clock,
-- sleep, font and the application start-up functions.
local check = require "check"
local wintest = require "wintest"
wintest.variants()

local posix = require "posix"
local bit = require "bit"

-- Device lines go through the print of the layer's load time: catch them.
local lines = {}
local real_print = print
print = function(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
  lines[#lines + 1] = table.concat(parts, "\t")
end
local win = require "morvex.win"
print = real_print

-- The layer's chunk, run again with the arguments given (a second argument
-- that is a table is the platform core).
local function load_layer(...)
  local searchers = package.loaders
  local chunk = searchers[#searchers]("morvex.win")
  assert(type(chunk) == "function", "the built-in searcher has morvex.win")
  return chunk(...)
end

-- A core whose every operation records its call; `over` replaces some.
local function recording_core(over)
  local calls = {}
  local core = {}
  local function recorder(name, result)
    return function(...)
      calls[#calls + 1] = { name, ... }
      if type(result) == "function" then return result(...) end
      return result
    end
  end
  for _, name in ipairs { "destroy", "context", "start", "stop", "swap", "wait", "sleep" } do
    core[name] = recorder(name)
  end
  core.create = recorder("create", "HANDLE")
  core.info = recorder("info", function(h, w) w.width, w.height = 11, 22 end)
  core.peek = recorder("peek", "peeked")
  core.time = recorder("time", 12.5)
  core.screen = recorder("screen", function() return 3, 4 end)
  for k, v in pairs(over or {}) do core[k] = v end
  return core, calls
end

-- Platform selection ------------------------------------------------------------

check.test("the layer picks the raspi core and reads input devices", function()
  check.eq(win.flavour, "raspi")
  check.eq(win.noblock, false)
  check.eq(win.hardcore, require "morvex.win.raspi")
  check.eq(win.softcore, require "morvex.win.core")
  check.eq(win.posix, posix)
  check.eq(win.files_prefix, "./files/")
  check.eq(win.cache_prefix, "./cache/")
  local native = require "morvex.win.raspi.core"
  local n = 0
  for k, v in pairs(native) do
    check.eq(win.hardcore[k], v, k)
    n = n + 1
  end
  check.eq(n, 11)
  check.ok(win.hardcore ~= native, "a table of its own")
end)

check.test("a core handed to the chunk is used as it is", function()
  local core, calls = recording_core()
  local m = load_layer("morvex.win", core)
  check.eq(m.hardcore, core)
  check.eq(m.posix, nil)
  check.eq(m.flavour, "raw")
  local w = m.create { width = 5 }
  check.eq(w[0], "HANDLE")
  check.eq(w.width, 11)
  check.eq(w.height, 22)
  check.same(w.msgstack, {})
  check.same(calls[1], { "create", { width = 5 } })
  check.eq(calls[2][1], "info")
  check.eq(calls[2][3], w, "info gets the window object")
  for i = #calls, 1, -1 do calls[i] = nil end
  local opts = {}
  w:context(opts)
  w:start()
  w:stop()
  w:swap()
  check.eq(w:peek(), "peeked")
  w:wait(0.25)
  w:destroy()
  check.same(calls, {
    { "context", "HANDLE", opts }, { "start", "HANDLE" }, { "stop", "HANDLE" },
    { "swap", "HANDLE" }, { "peek", "HANDLE" }, { "wait", "HANDLE", 0.25 },
    { "destroy", "HANDLE", w },
  })
  check.eq(w.time(), 12.5)
  check.same(m.screen(), { width = 3, height = 4 })
end)

check.test("a context the core cannot make current is reported to the caller", function()
  local core = recording_core({ context = function() return nil, "EGL_BAD_ACCESS" end })
  local w = load_layer("morvex.win", core).create {}
  local ok, err = w:context()
  check.eq(ok, nil)
  check.eq(err, "EGL_BAD_ACCESS")
end)

check.test("a core without operations: methods do nothing", function()
  local m = load_layer("morvex.win", {})
  local w = m.create {}
  check.eq(w[0], nil)
  check.eq(w.width, 0)
  for _, name in ipairs { "destroy", "info", "context", "start", "stop", "swap", "peek", "wait" } do
    check.eq(select("#", w[name](w)), 0, name)
  end
  check.same(m.screen(), { width = 0, height = 0 })
  check.ok(math.abs(w:time() - os.time()) <= 1, "time falls back to os.time")
  check.eq(w:jread(0), nil)
  check.eq(w:msg(), nil)
  w:sleep(1)
end)

check.test("with no core at all the flavour is raw and the core's calls raise", function()
  local saved, loaded = package.preload["morvex.win.raspi"], package.loaded["morvex.win.raspi"]
  package.preload["morvex.win.raspi"] = function() error("no display here") end
  package.loaded["morvex.win.raspi"] = nil
  local ok, m = pcall(load_layer, "morvex.win")
  package.preload["morvex.win.raspi"] = saved
  package.loaded["morvex.win.raspi"] = loaded
  assert(ok, m)
  check.eq(m.flavour, "raw")
  check.eq(m.hardcore, nil)
  check.eq(m.posix, nil)
  check.raises(function() m.create {} end, "no platform core")
  check.raises(function() m.screen() end, "no platform core")
  check.raises(function() m.time() end, "no platform core")
  check.raises(function() m.sleep(0) end, "no platform core")
  local w = setmetatable({ msgstack = {} }, getmetatable(m))
  for _, name in ipairs { "destroy", "info", "context", "start", "stop", "swap", "peek",
                          "wait", "jread", "msg" } do
    check.raises(function() w[name](w) end, "no platform core", name)
  end
  w:push_msg { class = "key" }
  check.eq(w:msg().class, "key", "queued messages need no core")
  check.eq(#m.glyph_8x8(65), 256, "the font needs no core")
end)

check.test("a failing core create raises its message", function()
  local m = load_layer("morvex.win", { create = function() return nil, "no screen today" end })
  check.raises(function() m.create {} end, "no screen today")
  m = load_layer("morvex.win", { create = function() return false end })
  check.raises(function() m.create {} end)
end)

-- Messages ------------------------------------------------------------------------

check.test("queued messages come before the core's, in the order pushed", function()
  local waiting = { { class = "c1" }, { class = "c2" } }
  local m = load_layer("morvex.win", { msg = function() return table.remove(waiting, 1) end })
  local w = m.create {}
  w:push_msg { class = "a" }
  w:push_msg { class = "b" }
  local order = {}
  for msg in w:msgs() do
    order[#order + 1] = msg.class
    -- A translation pushed inside the loop comes out before the next one.
    if msg.class == "c1" then w:push_msg { class = "t1" } end
  end
  check.same(order, { "a", "b", "c1", "t1", "c2" })
  check.eq(w:msg(), nil)
end)

check.test("a pushed message that is no table is refused at the push", function()
  local m = load_layer("morvex.win", {})
  local w = m.create {}
  for _, bad in ipairs { 5, true, "key", print } do
    check.raises(function() w:push_msg(bad) end, "push_msg: a window message is a table, got " .. type(bad))
  end
  w:push_msg(nil)
  w:push_msg { class = "kept" }
  check.eq(w:msg().class, "kept", "nothing else was queued")
  check.eq(w:msg(), nil)
end)

check.cases("key names are lower-cased and mapped", {
  { key = "OEM_3", want = "oem_3" },
  { key = "android_04", want = "escape" },
  { key = "ANDROID_6F", want = "escape" },
  { key = "android_43", want = "back" },
  { key = "android_17", want = "return" },
  { key = "Return", want = "return" },
  { key = "android_99", want = "android_99" },
}, function(c)
  check.eq(win.keymap(c.key), c.want)
  local w = load_layer("morvex.win", {}).create {}
  w:push_msg { class = "key", keyname = c.key }
  check.eq(w:msg().keyname, c.want, "through msg")
end)

check.test("msg looks the key map up through the module each time", function()
  local m = load_layer("morvex.win", {})
  local w = m.create {}
  m.generic_keymap = { f12 = "escape" }
  w:push_msg { class = "key", keyname = "F12" }
  check.eq(w:msg().keyname, "escape")
  m.keymap = function(k) return "<" .. k .. ">" end
  w:push_msg { class = "key", keyname = "a" }
  check.eq(w:msg().keyname, "<a>")
end)

-- Joystick, clock, sleep, font ------------------------------------------------------

check.test("jread decodes the core's 8-byte record", function()
  local replies = { wintest.joy(4000000000, -5, 129, 255), "short", nil }
  local asked = {}
  local m = load_layer("morvex.win", {
    jread = function(h, n)
      asked[#asked + 1] = n
      return table.remove(replies, 1)
    end,
  })
  local w = m.create {}
  check.same(w:jread(2), { class = "joy", time = 4000000000, value = -5, type = 129, number = 255 })
  check.eq(w:jread(0), nil, "not a record")
  check.eq(w:jread(1), nil, "nothing waiting")
  check.same(asked, { 2, 0, 1 })
end)

check.cases("sleep sleeps once for each number, skipping the window", {
  { args = function(w) return w, 0.001 end, want = { 0.001 } },
  { args = function(w) return 0.1, 0.2 end, want = { 0.1, 0.2 } },
  { args = function(w) return "x" end, want = {} },
  { args = function(w) return w, "0.5", 0.25, {} end, want = { 0.25 } },
}, function(c)
  local slept = {}
  local m = load_layer("morvex.win", { sleep = function(v) slept[#slept + 1] = v end })
  local w = m.create {}
  w.sleep(c.args(w))
  m.sleep(c.args(w))
  local want = {}
  for _, v in ipairs(c.want) do want[#want + 1] = v end
  for _, v in ipairs(c.want) do want[#want + 1] = v end
  check.same(slept, want)
end)

check.test("the raspi window's clock, sleep and font", function()
  local w = win.create { width = 8, height = 8 }
  local t0 = w:time()
  w:sleep(0.02)
  check.ok(win.time() - t0 >= 0.02)
  check.eq(w:glyph_8x8(65), win.softcore.glyph_8x8(65))
  check.eq(win.glyph_8x8(65.9), win.softcore.glyph_8x8(65))
  check.eq(win.glyph_8x8(300), win.glyph_8x8(32))
  local s = win.screen()
  check.ok(s.width > 0 and s.height > 0)
  check.eq(w.width, 8)
  check.eq(w.height, 8)
  w:destroy()
  w:destroy()
end)

-- Linux input devices -------------------------------------------------------------

local KEY, REL, ABS = 1, 2, 3

local devices_text = [[
I: Bus=0011 Vendor=0001 Product=0001 Version=ab41
N: Name="AT Translated Set 2 keyboard"
P: Phys=isa0060/serio0/input0
S: Sysfs=/devices/platform/i8042/serio0/input/input0
U: Uniq=
H: Handlers=sysrq kbd event0 leds
B: PROP=0
B: EV=120013

I: Bus=0003 Vendor=046d Product=c077 Version=0111
N: Name="USB Optical Mouse"
H: Handlers=mouse0 event1

I: Bus=0003 Vendor=045e Product=028e Version=0114
N: Name="Game pad"
H: Handlers=event3 js0

I: Bus=0003 Vendor=1a2c Product=0e24 Version=0110
N: Name="Keyboard with touchpad"
H: Handlers=sysrq kbd leds mouse1 event4

I: Bus=0019 Vendor=0000 Product=0001 Version=0000
N: Name="Power Button"
H: Handlers=kbd event5

I: Bus=0003 Vendor=05ac Product=0250 Version=0111
N: Name=""
H: Handlers=sysrq kbd event6 leds

I: Bus=0000 Vendor=0000 Product=0000 Version=0000
N: Name="Old joystick"
H: Handlers=js1

I: Bus=0019 Vendor=0000 Product=0005 Version=0000
N: Name="Lid Switch"
H: Handlers=event8
]]

-- A fresh input root holding a device list and event files; the layer
-- reads it from the next posix_msg on.
local function input_root(text, files)
  local root = check.tmpdir("input")
  local tree = { ["proc/bus/input/devices"] = text }
  for n, data in pairs(files) do tree["dev/input/event" .. n] = data end
  check.tree(root, tree)
  os.execute("mkdir -p " .. check.quote(root .. "/dev/input"))
  posix.setenv("MORVEX_INPUT_ROOT", root)
  win:posix_close_events()
  for i = #lines, 1, -1 do lines[i] = nil end
  return root
end

local E = wintest.event

check.test("the device list is parsed and its devices opened in event order", function()
  input_root(devices_text, {
    [0] = "", [1] = "", [3] = "", [4] = "", [6] = "", [8] = E(1, 0, KEY, 2, 1),
  })
  print = function() error("the layer must not use a later print") end
  local w = win.create { width = 8, height = 8 }
  local ok, err = pcall(w.msg, w)
  print = real_print
  assert(ok, err)
  check.same(lines, {
    "opened keyboard 0 on event0 AT Translated Set 2 keyboard",
    "opened mouse 0 on event1 USB Optical Mouse",
    "opened joystick 0 on event3 Game pad",
    "opened keyboard 1 on event4 Keyboard with touchpad",
    "failed to open keyboard 2 on event5 Power Button",
    "opened keyboard 2 on event6 unnamed",
  })
  local list = win.posix_events
  check.eq(w.posix_events, list, "shared through the base")
  local kb = list[0]
  check.eq(kb.bus, "0011")
  check.eq(kb.vendor, "0001")
  check.eq(kb.product, "0001")
  check.eq(kb.version, "ab41")
  check.eq(kb.name, "AT Translated Set 2 keyboard")
  check.same(kb.handlers, { sysrq = true, kbd = true, event0 = true, leds = true })
  check.eq(kb.event, 0)
  check.eq(kb.fd_type, "keyboard")
  check.eq(kb.fd_device, 0)
  check.eq(type(kb.fd), "number")
  check.eq(list[1].mouse, 0)
  check.eq(list[1].fd_type, "mouse")
  check.eq(list[3].js, 0)
  check.eq(list[3].fd_type, "joystick")
  check.eq(list[4].fd_type, "keyboard", "a combined unit opens as a keyboard")
  check.eq(list[4].fd_device, 1)
  check.eq(list[4].mouse, 1)
  check.eq(list[5].fd, nil, "failed")
  check.eq(list[6].name, nil, "an empty name is none")
  check.eq(list[6].fd_device, 2, "the failed keyboard used up no number")
  check.eq(list[8].fd, nil, "no keyboard, joystick or mouse")
  check.eq(list[2], nil)
  check.eq(list.kbd, list[6], "a shared word names the last device")
  check.eq(list.leds, list[6])
  check.eq(list.mouse0, list[1])
  check.eq(list.mouse1, list[4])
  check.eq(list.js0, list[3])
  check.eq(list.js1.name, "Old joystick", "listed though it has no event device")
  check.eq(list.event0, nil, "event words are not keys")
  check.eq(w:msg(), nil, "event 8 is never read")
  w:destroy()
end)

check.test("words beginning with event never name a device in the list", function()
  input_root("I: Bus=0003\nN: Name=\"K\"\nH: Handlers=eventful kbd event2 events\n", { [2] = "" })
  local w = win.create { width = 8, height = 8 }
  w:msg()
  local list = win.posix_events
  check.eq(list[2].name, "K")
  check.eq(list.kbd, list[2])
  check.same(list[2].handlers, { eventful = true, kbd = true, event2 = true, events = true })
  check.eq(list.eventful, nil)
  check.eq(list.events, nil)
  check.eq(list.event2, nil)
  w:destroy()
end)

check.test("records are decoded, lower event numbers first, short reads dropped", function()
  input_root(devices_text, {
    [0] = E(10, 250000, KEY, 30, 1) .. E(10, 300000, KEY, 30, 0) .. "short",
    [1] = E(1, 500000, REL, 0, -1),
    [3] = E(7, 0, ABS, 1, 65535),
    [4] = E(4294967295, 999999, KEY, 57, 2),
    [6] = "",
  })
  local w = win.create { width = 8, height = 8 }
  local got = {}
  for m in w:msgs() do got[#got + 1] = m end
  local want = {
    { class = "posix_keyboard", type = KEY, code = 30, value = 1, time = 10.25, event = 0 },
    { class = "posix_keyboard", type = KEY, code = 30, value = 0, time = 10.3, event = 0 },
    { class = "posix_mouse", type = REL, code = 0, value = 4294967295, time = 1.5, event = 1 },
    { class = "posix_joystick", type = ABS, code = 1, value = 65535, time = 7, event = 3 },
    { class = "posix_keyboard", type = KEY, code = 57, value = 2,
      time = 4294967295.999999, event = 4 },
  }
  check.eq(#got, #want)
  for i, m in ipairs(want) do
    local g = got[i] or {}
    check.eq(g.class, m.class, "class " .. i)
    check.eq(g.type, m.type, "type " .. i)
    check.eq(g.code, m.code, "code " .. i)
    check.eq(g.value, m.value, "value " .. i)
    check.near(g.time, m.time, 1e-6, "time " .. i)
    check.eq(g.posix_device, win.posix_events[m.event], "device " .. i)
  end
  w:destroy()
end)

check.test("a translation pushed for each record follows it directly", function()
  input_root(devices_text, { [0] = E(1, 0, KEY, 30, 1) .. E(2, 0, KEY, 48, 1), [1] = E(3, 0, REL, 1, 5) })
  local w = win.create { width = 8, height = 8 }
  w:push_msg { class = "early" }
  local order = {}
  for m in w:msgs() do
    order[#order + 1] = m.class .. (m.code or "")
    if m.class == "posix_keyboard" then w:push_msg { class = "key", code = m.code } end
  end
  check.same(order, { "early", "posix_keyboard30", "key30", "posix_keyboard48", "key48",
    "posix_mouse1" })
  w:destroy()
end)

-- The kernel's record as its header lays it out: a struct timeval (two
-- longs), then type, code and value; 16 bytes on the Pi, 24 on x86-64.
local ffi = require "ffi"
ffi.cdef [[
struct morvex_test_input_event {
  struct { long tv_sec; long tv_usec; } time;
  uint16_t type, code;
  int32_t value;
};
]]

local function kernel_record(sec, usec, type_, code, value)
  local r = ffi.new("struct morvex_test_input_event")
  r.time.tv_sec, r.time.tv_usec, r.type, r.code, r.value = sec, usec, type_, code, value
  return ffi.string(r, ffi.sizeof(r))
end

check.test("records laid out as this machine's kernel writes them are read whole", function()
  input_root("I: Bus=0003\nN: Name=\"Kernel keyboard\"\nH: Handlers=kbd event0\n", {
    [0] = kernel_record(12, 500000, KEY, 30, 1) .. kernel_record(13, 0, KEY, 30, 0)
      .. kernel_record(14, 250000, KEY, 48, 2),
  })
  local w = win.create { width = 8, height = 8 }
  local got = {}
  for m in w:msgs() do got[#got + 1] = { m.time, m.type, m.code, m.value } end
  check.same(got, { { 12.5, KEY, 30, 1 }, { 13, KEY, 30, 0 }, { 14.25, KEY, 48, 2 } })
  w:destroy()
end)

check.test("a device with nothing yet, then a record", function()
  local root = input_root("I: Bus=0003\nN: Name=\"Pipe keyboard\"\nH: Handlers=kbd event2\n", {})
  local fifo = root .. "/dev/input/event2"
  assert(posix.mkfifo(fifo))
  local w = win.create { width = 8, height = 8 }
  check.eq(w:msg(), nil, "no writer yet")
  check.same(lines, { "opened keyboard 0 on event2 Pipe keyboard" }, "a list without event 0")
  local writer = assert(posix.open(fifo, bit.bor(posix.O_WRONLY, posix.O_NONBLOCK)))
  check.eq(w:msg(), nil, "nothing written")
  posix.write(writer, E(5, 0, KEY, 28, 1))
  local m = w:msg()
  check.eq(m and m.code, 28)
  check.eq(w:msg(), nil)
  posix.write(writer, E(5, 0, KEY, 28, 0):sub(1, 10))
  check.eq(w:msg(), nil, "a part of a record is dropped")
  posix.close(writer)
  w:destroy()
end)

check.test("a missing device list raises until it is there", function()
  local root = check.tmpdir("input")
  posix.setenv("MORVEX_INPUT_ROOT", root)
  win:posix_close_events()
  local w = win.create { width = 8, height = 8 }
  check.raises(function() w:msg() end, "input device list")
  w:push_msg { class = "queued" }
  check.eq(w:msg().class, "queued", "the queue still works")
  check.tree(root, { ["proc/bus/input/devices"] = "", ["dev/input/.keep"] = "" })
  check.eq(w:msg(), nil)
  check.same(win.posix_events, {})
  w:destroy()
end)

check.test("closing the device list makes the next message open it again", function()
  input_root("I: Bus=0003\nN: Name=\"K\"\nH: Handlers=kbd event0\n", { [0] = "" })
  local w = win.create { width = 8, height = 8 }
  w:msg()
  w:msg()
  check.eq(#lines, 1, "opened once")
  win:posix_close_events()
  check.eq(win.posix_events, nil)
  w:msg()
  check.same(lines, { "opened keyboard 0 on event0 K", "opened keyboard 0 on event0 K" })
  w:destroy()
end)

check.test("closing or opening the device list again leaves no descriptor behind", function()
  input_root(devices_text, { [0] = E(1, 0, KEY, 30, 1), [1] = "", [3] = "", [4] = "", [6] = "" })
  local open_fds = wintest.open_fds
  local w = win.create { width = 8, height = 8 }
  local before = open_fds()
  check.eq(w:msg().code, 30)
  local opened = open_fds() - before
  check.eq(opened, 5, "five devices open")
  local first = win.posix_events[0]
  for round = 1, 3 do
    win:posix_close_events()
    check.eq(open_fds(), before, "closed, round " .. round)
    check.eq(w:msg().code, 30, "read again from the start, round " .. round)
    w:posix_open_events()
    check.eq(open_fds(), before + opened, "opened again, round " .. round)
  end
  check.eq(first.fd, nil, "a forgotten record keeps no descriptor")
  win:posix_close_events()
  win:posix_close_events()
  check.eq(open_fds(), before)
  w:destroy()
end)

posix.setenv("MORVEX_INPUT_ROOT", nil)

-- Start-up ----------------------------------------------------------------------------

local zips = require "morvex.zips"

-- Runs fn in a fresh empty folder, with no archives registered.
local function in_folder(fn)
  local dir = check.tmpdir("app")
  local back = posix.getcwd()
  local saved = zips.files
  zips.files = {}
  posix.chdir(dir)
  local ok, err = pcall(fn, dir)
  posix.chdir(back)
  zips.files = saved
  if not ok then error(err, 0) end
end

local function make_zip(dir, files)
  check.tree(dir .. "/src", files)
  local path = dir .. "/app.zip"
  os.execute("cd " .. check.quote(dir .. "/src") .. " && zip -qr ../app.zip .")
  os.execute("rm -rf " .. check.quote(dir .. "/src"))
  return path
end

check.test("load_run_init runs lua/init.lua from a registered archive", function()
  in_folder(function(dir)
    check.tree(dir, { ["lua/init.lua"] = "return 'from the folder'" })
    zips.add_zip_file(make_zip(dir, {
      ["lua/init.lua"] = "#!/usr/bin/env morvex\nlocal a, b = ...\nreturn 'zip', select('#', ...), debug.getinfo(1, 'l').currentline",
    }))
    local a, n, line = win.load_run_init()
    check.eq(a, "zip", "archives before the file system")
    check.eq(n, 0, "called with no arguments")
    check.eq(line, 3, "the #! line is a comment and lines stay")
  end)
end)

check.test("load_run_init: missing entry, compile errors, errors of the script", function()
  in_folder(function(dir)
    local err = check.raises(function() win.load_run_init() end)
    check.contains(err, "assertion failed!")
    check.tree(dir, { ["lua/init.lua"] = "return +" })
    err = check.raises(function() win.load_run_init() end)
    check.contains(err, '[string "return +"]')
    check.tree(dir, { ["lua/init.lua"] = "error({ code = 7 })" })
    local ok, e = pcall(win.load_run_init)
    check.eq(ok, false)
    check.same(e, { code = 7 }, "propagated as raised")
  end)
end)

check.test("android_start installs the core's print and prefixes and runs the entry", function()
  in_folder(function(dir)
    check.tree(dir, { ["lua/init.lua"] = "print('hello', 2) return 'started'" })
    local printed = {}
    local core = {
      print = function(s) printed[#printed + 1] = s end,
      get_files_prefix = function() return "/sdcard/files/" end,
      get_cache_prefix = function() return "/sdcard/cache/" end,
    }
    local m = load_layer("morvex.win", core)
    local saved = _G.print
    local ok, result = pcall(m.android_start, dir .. "/game.apk")
    local installed = _G.print
    _G.print = saved
    assert(ok, result)
    check.eq(result, "started")
    check.eq(installed, core.print)
    check.same(printed, { "hello" })
    check.eq(m.apk, dir .. "/game.apk")
    check.eq(m.files_prefix, "/sdcard/files/")
    check.eq(m.cache_prefix, "/sdcard/cache/")
    check.eq(zips.files[1].fname, dir .. "/game.apk", "the package is registered")
  end)
end)

check.test("nacl_start loads the archive it is handed and nacl_pulse drives it", function()
  in_folder(function(dir)
    local data = check.read(make_zip(dir, {
      ["lua/init.lua"] = "local o = { n = 0 } function o:serv_pulse() self.n = self.n + 1 end PULSED = o return o",
    }))
    local events = {}
    local core = {
      getURL = function(url, callback)
        check.eq(url, "http://host/app.zip")
        callback(#data, data)
      end,
      input_event = function(...) events[#events + 1] = { ... } end,
    }
    local m = load_layer("morvex.win", core)
    m.nacl_pulse() -- nothing yet
    m.nacl_start("http://host/app.zip")
    m.nacl_pulse()
    m.nacl_pulse()
    check.eq(PULSED.n, 2)
    nacl_input_event("key", 7, 65, 0, 0)
    check.same(events, { { "key", 7, 65, 0, 0 } })
    PULSED, nacl_input_event = nil, nil
  end)
end)

check.done()
