-- The browser, Android, Windows and desktop Linux platform modules and the
-- browser host's module, each over a stand-in native core put in
-- package.preload: what each takes from its core, how host events become
-- window messages, and how the window layer chooses among the flavours.
local check = require "check"
local posix = require "posix"
local wintest = require "wintest"

local MODULES = {
  "morvex.win.nacl", "morvex.win.android", "morvex.win.windows", "morvex.win.linux",
  "morvex.nacl",
}

-- Runs fn with package.preload set as `cores` says (module name -> a table
-- the loader returns, a loader function, or false for a loader that fails)
-- and with none of the flavour modules or cores loaded yet; puts everything
-- back afterwards.
local function with_cores(cores, fn)
  local names = { "morvex.win.raspi" }
  for _, m in ipairs(MODULES) do
    names[#names + 1] = m
    names[#names + 1] = m .. ".core"
  end
  local preload, loaded = {}, {}
  for _, name in ipairs(names) do
    preload[name], loaded[name] = package.preload[name], package.loaded[name]
    local c = cores[name]
    if type(c) == "table" then
      package.preload[name] = function() return c end
    elseif c == false then
      package.preload[name] = function() error(name .. " is not here") end
    elseif c ~= nil then
      package.preload[name] = c
    end
    -- morvex.win.raspi stays loaded unless a case takes it away.
    if name ~= "morvex.win.raspi" or c ~= nil then package.loaded[name] = nil end
  end
  local ok, err = pcall(fn)
  for _, name in ipairs(names) do
    package.preload[name], package.loaded[name] = preload[name], loaded[name]
  end
  if not ok then error(err, 0) end
end

-- A fresh run of the window layer's built-in chunk (it chooses its
-- platform again).  Device lines the layer prints go to `lines`.
local lines = {}
local function load_layer()
  local searchers = package.loaders
  local chunk = searchers[#searchers]("morvex.win")
  assert(type(chunk) == "function", "the built-in searcher has morvex.win")
  local real_print = print
  print = function(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    lines[#lines + 1] = table.concat(parts, "\t")
  end
  local ok, m = pcall(chunk, "morvex.win")
  print = real_print
  assert(ok, m)
  return m
end

-- A stand-in core: every listed operation records its call in `calls` and
-- returns `results[name]`; `over` adds or replaces functions.
local function fake_core(names, over)
  local core, calls, results = {}, {}, {}
  for _, name in ipairs(names) do
    core[name] = function(...)
      calls[#calls + 1] = { name, ... }
      return results[name]
    end
  end
  for k, v in pairs(over or {}) do core[k] = v end
  return core, calls, results
end

local function drain(w)
  local list = {}
  for m in w:msgs() do list[#list + 1] = m end
  return list
end

-- Without cores ---------------------------------------------------------------------

check.test("without its core each module fails cleanly, and again when asked again", function()
  with_cores({}, function()
    for _, name in ipairs(MODULES) do
      for try = 1, 2 do
        local ok, err = pcall(require, name)
        check.eq(ok, false, name)
        check.contains(err, name .. ": no usable native core: ", name)
        check.contains(err, "module '" .. name .. ".core' not found", name .. " try " .. try)
        check.eq(package.loaded[name], nil, name .. " leaves nothing loaded")
      end
    end
  end)
end)

check.test("a core that gives no table is refused, and a later good core is taken", function()
  for _, name in ipairs(MODULES) do
    with_cores({ [name .. ".core"] = function() return true end }, function()
      local ok, err = pcall(require, name)
      check.eq(ok, false, name)
      check.contains(err, name .. ": no usable native core: not a table", name)
      local core = { screen = function() end }
      package.preload[name .. ".core"] = function() return core end
      package.loaded[name .. ".core"] = nil
      check.eq(require(name).screen, core.screen, name)
    end)
  end
end)

-- Platform selection -----------------------------------------------------------------

check.test("here the window layer picks raspi: the other cores are absent", function()
  local win = require "morvex.win"
  check.eq(win.flavour, "raspi")
  check.eq(win.hardcore, require "morvex.win.raspi")
  for _, name in ipairs(MODULES) do
    check.eq(package.loaded[name], nil, name .. " did not load")
  end
end)

check.cases("the window layer takes the first flavour whose core loads", {
  { name = "none", cores = {}, flavour = "raspi", posix = true },
  { name = "nacl", cores = { "nacl" }, flavour = "nacl", noblock = true },
  { name = "android", cores = { "android" }, flavour = "android" },
  { name = "nacl+android", cores = { "android", "nacl" }, flavour = "nacl", noblock = true },
  { name = "windows after raspi", cores = { "windows", "linux" }, flavour = "raspi", posix = true },
  { name = "windows", cores = { "windows", "linux" }, no_raspi = true, flavour = "windows" },
  { name = "linux", cores = { "linux" }, no_raspi = true, flavour = "linux", posix = true },
  { name = "raw", cores = {}, no_raspi = true, flavour = "raw" },
}, function(c)
  local cores = {}
  for _, f in ipairs(c.cores) do cores["morvex.win." .. f .. ".core"] = {} end
  if c.no_raspi then cores["morvex.win.raspi"] = false end
  with_cores(cores, function()
    local m = load_layer()
    check.eq(m.flavour, c.flavour)
    check.eq(m.noblock, c.noblock or false)
    check.eq(m.posix, c.posix and posix or nil)
    local module = c.flavour ~= "raw" and ("morvex.win." .. c.flavour) or nil
    check.eq(m.hardcore, module and package.loaded[module] or nil)
    check.ok(m.hardcore == nil or m.hardcore ~= cores[module .. ".core"],
      "the core is the module's table, not the native one")
  end)
end)

-- The common shape -------------------------------------------------------------------

check.cases("each module copies the core's functions it does not define itself", {
  { module = "morvex.win.nacl",
    own = { "print", "context", "swap", "time", "call", "getURL", "input_event", "msg" } },
  { module = "morvex.win.android",
    own = { "print", "create", "queue_all_msgs", "msg", "start", "stop" } },
  { module = "morvex.win.windows", own = {} },
  { module = "morvex.win.linux", own = { "keymap", "msg" } },
  { module = "morvex.nacl", own = {} },
}, function(c)
  local names = { "create", "destroy", "info", "context", "start", "stop", "swap", "peek",
    "wait", "msg", "jread", "sleep", "time", "screen", "print", "call", "getURL",
    "input_event", "keymap", "queue_all_msgs", "task_to_back", "get_files_prefix" }
  local core = fake_core(names)
  core.version, core.queue = 3, "not copied"
  with_cores({ [c.module .. ".core"] = core }, function()
    local m = require(c.module)
    check.ok(m ~= core, "a table of its own")
    local own = {}
    for _, name in ipairs(c.own) do own[name] = true end
    for _, name in ipairs(names) do
      if own[name] then
        check.ok(type(m[name]) == "function" and m[name] ~= core[name], name .. " is its own")
      else
        check.eq(m[name], core[name], name .. " comes from the core")
      end
    end
    check.eq(m.version, nil, "only functions are copied")
    check.ok(m.queue ~= "not copied")
  end)
end)

-- Browser ------------------------------------------------------------------------------

-- A browser window over a stand-in core whose clock counts up by one per
-- call; the host's events go in through the global the layer installs.
local function with_browser(fn, over)
  local clock = 0
  local core, calls, results = fake_core(
    { "print", "context", "swap", "call", "getURL", "create", "info" }, {
      time = function() clock = clock + 1; return clock end,
      msg = function() error("the browser core's own msg is not used") end,
    })
  for k, v in pairs(over or {}) do core[k] = v end
  results.create = "H"
  with_cores({ ["morvex.win.nacl.core"] = core }, function()
    local m = load_layer()
    local w = m.create {}
    m.nacl_start("http://host/app.zip")
    local ok, err = pcall(fn, m, w, _G.nacl_input_event, calls, results)
    _G.nacl_input_event = nil
    if not ok then error(err, 0) end
  end)
end

check.cases("browser mouse events become mouse messages", {
  { type = 0, button = 0, action = 1, keycode = 1 },
  { type = 1, button = 0, action = -1, keycode = 1 },
  { type = 2, button = 0, action = 0, keycode = 1 },
  { type = 0, button = 2, action = 1, keycode = 0 },
  { type = 5, button = 1, action = 0, keycode = 0 },
}, function(c)
  with_browser(function(m, w, event)
    event("mouse", c.type, c.button, 17, 42)
    check.same(drain(w), {
      { class = "mouse", action = c.action, keycode = c.keycode, x = 17, y = 42, time = 1 },
    })
  end)
end)

check.test("a browser key's character arriving before the press is read goes with it", function()
  with_browser(function(m, w, event)
    event("key", 7, 0x41, 0, 0)
    event("key", 9, 0, "A", 0)
    event("key", 8, 0x41, 0, 0)
    check.same(drain(w), {
      { class = "key", action = 1, keycode = 0x41, keyname = "a", ascii = "A", time = 1 },
      { class = "key", action = -1, keycode = 0x41, keyname = "a", ascii = "A", time = 2 },
    })
  end)
end)

check.test("a browser character after the press was read still reaches the release", function()
  with_browser(function(m, w, event)
    event("key", 8, 0x42, 0, 0)
    check.eq(w:msg().ascii, "", "a release with no press before it types nothing")
    event("key", 9, 0, "x", 0)
    check.eq(w:msg(), nil, "a character with no press before it is dropped")
    event("key", 7, 0x42, 0, 0)
    local press = w:msg()
    check.eq(press.ascii, "")
    event("key", 9, 0, "b", 0)
    check.eq(press.ascii, "b", "the press message itself gets the text")
    event("key", 8, 0x42, 0, 0)
    check.eq(w:msg().ascii, "b")
    event("key", 7, 0x10, 0, 0)
    event("key", 8, 0x10, 0, 0)
    check.eq(drain(w)[2].ascii, "", "a new press starts without text")
  end)
end)

check.cases("browser key codes are named by the virtual-key table", {
  { code = 0xC0, name = "oem_3" },
  { code = 7, name = "nacl_07" },
  { code = 10, name = "nacl_0a" },
  { code = 13, name = "return" },
  { code = 0x1B, name = "escape" },
  { code = 0x30, name = "0" },
  { code = 0x5A, name = "z" },
  { code = 0xA2, name = "lcontrol" },
  { code = 0xFF, name = "nacl_ff" },
  { code = 0x1FF, name = "nacl_1ff" },
}, function(c)
  with_browser(function(m, w, event)
    event("key", 7, c.code, 0, 0)
    local got = w:msg()
    check.eq(got.keyname, c.name)
    check.eq(got.keycode, c.code)
  end)
end)

check.test("the browser key table is the keys mod's, less ENTER, in tables of its own", function()
  with_browser(function(m)
    local keys = require "morvex.tindelkit.mods.keys"
    local nacl = m.hardcore
    check.ok(nacl.vkeys ~= keys.vkeys and nacl.nkeys ~= keys.nkeys)
    local n = 0
    for name, value in pairs(keys.vkeys) do
      if name ~= "ENTER" then
        check.eq(nacl.vkeys[name], value, name)
        n = n + 1
      end
    end
    check.eq(n, 173)
    check.eq(nacl.vkeys.ENTER, nil)
    check.eq(nacl.nkeys[10], nil)
    check.eq(keys.vkeys.ENTER, 10, "the keys mod keeps its own ENTER")
    for value, name in pairs(nacl.nkeys) do check.eq(nacl.vkeys[name], value, name) end
    check.eq(nacl.nkeys[0xC0], "OEM_3")
  end)
end)

check.test("browser events of other kinds and types queue nothing; bad ones raise", function()
  with_browser(function(m, w, event)
    event("key", 6, 0x41, 0, 0)
    event("key", 10, 0x41, 0, 0)
    event("wheel", 0, 0, 1, 1)
    event(nil)
    check.eq(w:msg(), nil)
    check.raises(function() event("key", 7, "A", 0, 0) end, "key event code is string")
    check.raises(function() event("key", 9, 0, nil, 0) end, "character event text is nil")
  end)
end)

check.test("the browser module forwards to its core and prints one tabbed line", function()
  with_browser(function(m, w, event, calls, results)
    for i = #calls, 1, -1 do calls[i] = nil end
    local nacl = m.hardcore
    local opts = {}
    results.call = "called"
    w:context(opts)
    w:swap()
    check.eq(nacl.call(1, 2), "called")
    local cb = function() end
    nacl.getURL("u", cb)
    nacl.print("a", 1, nil, false)
    nacl.print()
    check.same(calls, {
      { "context", "H", opts }, { "swap", "H" }, { "call", 1, 2 }, { "getURL", "u", cb },
      { "print", "a\t1\tnil\tfalse" }, { "print", "" },
    })
    check.eq(w:time(), 1, "the clock is the core's")
  end)
  with_browser(function(m, w)
    check.raises(function() w:swap() end, "morvex.win.nacl: the native core has no swap")
  end, { swap = false })
end)

-- Android ------------------------------------------------------------------------------

-- An Android host: `pending` holds the events the core's msg hands out,
-- and each sleep moves the next of `later` (a list of event lists) in.
local function android_core(later)
  local pending, sleeps, msg_args = {}, {}, {}
  local core, calls, results = fake_core({ "create", "start", "stop", "print", "task_to_back" }, {
    msg = function(...)
      msg_args[#msg_args + 1] = select("#", ...)
      return table.remove(pending, 1)
    end,
    sleep = function(s)
      sleeps[#sleeps + 1] = s
      for _, ev in ipairs(table.remove(later or {}, 1) or {}) do pending[#pending + 1] = ev end
    end,
  })
  results.create = "H"
  return core, { pending = pending, sleeps = sleeps, msg_args = msg_args, calls = calls }
end

local function feed(host, list)
  for _, ev in ipairs(list) do host.pending[#host.pending + 1] = ev end
end

local function app(cmd, t) return { event = "app", cmd = cmd, eventtime = t } end

check.test("Android create drains the host and sleeps until the window is there", function()
  local core, host = android_core {
    { app("gained_focus", 2) }, {}, { app("init_window", 4), app("resume", 5) },
  }
  feed(host, { app("start", 1) })
  with_cores({ ["morvex.win.android.core"] = core }, function()
    local m = load_layer()
    check.eq(m.hardcore.win_ready, false)
    local opts = { width = 3 }
    local w = m.create(opts)
    check.eq(w[0], "H")
    check.same(host.sleeps, { 1, 1, 1 })
    check.same(host.calls[1], { "create", opts })
    check.eq(m.hardcore.win_ready, true)
    check.same(drain(w), {
      { class = "app", cmd = "start", time = 1 },
      { class = "app", cmd = "gained_focus", time = 2 },
      { class = "app", cmd = "init_window", time = 4 },
      { class = "app", cmd = "resume", time = 5 },
    })
    for _, n in ipairs(host.msg_args) do check.eq(n, 0, "the host is asked with no arguments") end
    m.create {}
    check.same(host.sleeps, { 1, 1, 1 }, "once ready, no more waiting")
  end)
end)

-- An Android window made ready, for the event tests.
local function with_android(fn)
  local core, host = android_core()
  feed(host, { app("init_window", 0) })
  with_cores({ ["morvex.win.android.core"] = core }, function()
    local m = load_layer()
    local w = m.create {}
    drain(w)
    fn(m, w, host)
  end)
end

check.cases("Android motion events become mouse messages at the first pointer", {
  { action = 0, want = 1 },
  { action = 1, want = -1 },
  { action = 2, want = 0 },
  { action = 5, want = 0, pointers = { { x = 7, y = 8 }, { x = 100, y = 200 } } },
}, function(c)
  with_android(function(m, w, host)
    feed(host, { { event = "motion", action = c.action, eventtime = 9.5,
                   pointers = c.pointers or { { x = 7, y = 8 } } } })
    check.same(drain(w), {
      { class = "mouse", action = c.want, keycode = 1, x = 7, y = 8, time = 9.5 },
    })
  end)
end)

check.cases("Android keys are named by their code and renamed by the window layer", {
  { keycode = 4, own = "android_04", name = "escape" },
  { keycode = 0x6f, own = "android_6f", name = "escape" },
  { keycode = 0x42, own = "android_42", name = "return" },
  { keycode = 0x17, own = "android_17", name = "return" },
  { keycode = 0x43, own = "android_43", name = "back" },
  { keycode = 0x70, own = "android_70", name = "delete" },
  { keycode = 0x13, own = "android_13", name = "up" },
  { keycode = 0x14, own = "android_14", name = "down" },
  { keycode = 0x15, own = "android_15", name = "left" },
  { keycode = 0x16, own = "android_16", name = "right" },
  { keycode = 0x1d, own = "android_1d", name = "android_1d" },
  { keycode = 300, own = "android_12c", name = "android_12c" },
}, function(c)
  with_android(function(m, w, host)
    local ev = function(action, t)
      return { event = "key", action = action, keycode = c.keycode, eventtime = t }
    end
    feed(host, { ev(0, 1) })
    check.same(m.hardcore.msg(), {
      class = "key", action = 1, keycode = c.keycode, keyname = c.own, ascii = "", time = 1,
    })
    feed(host, { ev(0, 2), ev(1, 3), ev(2, 4) })
    local got = drain(w)
    check.eq(#got, 3)
    for i, want in ipairs { 1, -1, -1 } do
      check.eq(got[i].action, want, "action " .. i)
      check.eq(got[i].keyname, c.name)
    end
  end)
end)

check.test("Android: other events queue nothing; any event can report the window", function()
  with_android(function(m, w, host)
    local android = m.hardcore
    android.win_ready = false
    feed(host, {
      { event = "sensor", cmd = "init_window", eventtime = 1 },
      "not an event",
      { event = "motion", action = 0, eventtime = 2, pointers = {} },
      { event = "motion", action = 0, eventtime = 3 },
    })
    check.eq(w:msg(), nil)
    check.eq(android.win_ready, true, "an event of another kind still reports the window")
    feed(host, { { event = "key", action = 0, keycode = "4", eventtime = 1 } })
    check.raises(function() w:msg() end, "key event keycode is string")
  end)
end)

check.test("Android start and stop pass every argument on; print joins with tabs", function()
  with_android(function(m, w, host)
    local calls = host.calls
    for i = #calls, 1, -1 do calls[i] = nil end
    w:start()
    w:stop()
    m.hardcore.start(1, nil, 3)
    m.hardcore.print("score", 10, true)
    check.same(calls, {
      { "start", "H" }, { "stop", "H" }, { "start", 1, nil, 3 }, { "print", "score\t10\ttrue" },
    })
  end)
end)

-- Desktop Linux ------------------------------------------------------------------------

check.cases("desktop Linux key names", {
  { key = "grave", want = "oem_3" },
  { key = "GRAVE", want = "oem_3" },
  { key = "Grave", want = "oem_3" },
  { key = "backspace", want = "back" },
  { key = "BackSpace", want = "back" },
  { key = "Return", want = "return" },
  { key = "A", want = "a" },
  { key = "oem_3", want = "oem_3" },
}, function(c)
  with_cores({ ["morvex.win.linux.core"] = {} }, function()
    check.eq(require("morvex.win.linux").keymap(c.key), c.want)
  end)
end)

check.test("desktop Linux: the core's messages renamed, then the input devices", function()
  local root = check.tmpdir("input")
  local record = wintest.event(5, 250000, 1, 30, 1)
  check.tree(root, {
    ["proc/bus/input/devices"] = 'I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n' ..
      'N: Name="Desk keyboard"\nH: Handlers=sysrq kbd event0\n',
    ["dev/input/event0"] = record,
  })
  local queued = {
    { class = "key", action = 1, keycode = 49, keyname = "Grave", ascii = "`", time = 1 },
    { class = "key", action = 1, keycode = 22, keyname = "BackSpace", ascii = "", time = 2 },
    { class = "mouse", action = 0, keycode = 0, x = 1, y = 2, time = 3 },
  }
  local handles = {}
  local core, _, results = fake_core({ "create" }, {
    msg = function(h) handles[#handles + 1] = h; return table.remove(queued, 1) end,
  })
  results.create = "H"
  posix.setenv("MORVEX_INPUT_ROOT", root)
  local ok, err = pcall(with_cores,
    { ["morvex.win.linux.core"] = core, ["morvex.win.raspi"] = false }, function()
      local m = load_layer()
      check.eq(m.flavour, "linux")
      local w = m.create {}
      local got = drain(w)
      check.eq(#got, 4)
      check.eq(got[1].keyname, "oem_3")
      check.eq(got[2].keyname, "back")
      check.eq(got[3].class, "mouse")
      check.eq(got[4].class, "posix_keyboard")
      check.eq(got[4].code, 30)
      check.near(got[4].time, 5.25, 1e-9)
      for _, h in ipairs(handles) do check.eq(h, "H") end
      check.eq(#handles, 5, "asked on every msg, also when the devices answer")
    end)
  posix.setenv("MORVEX_INPUT_ROOT", nil)
  assert(ok, err)
  check.contains(table.concat(lines, "\n"), "opened keyboard 0 on event0 Desk keyboard")
end)

check.test("desktop Linux without a core msg raises when asked for one", function()
  with_cores({ ["morvex.win.linux.core"] = {} }, function()
    check.raises(function() require("morvex.win.linux").msg("H") end,
      "morvex.win.linux: the native core has no msg")
  end)
end)

-- Windows ------------------------------------------------------------------------------

check.test("Windows: everything comes from the core, messages as they are", function()
  local queued = { { class = "key", action = 1, keycode = 0x1B, keyname = "ESCAPE", ascii = "" } }
  local core, calls, results = fake_core({ "create", "info", "swap" }, {
    msg = function() return table.remove(queued, 1) end,
  })
  results.create = "W"
  with_cores({ ["morvex.win.windows.core"] = core, ["morvex.win.raspi"] = false }, function()
    local m = load_layer()
    check.eq(m.flavour, "windows")
    check.eq(m.posix, nil)
    local w = m.create {}
    w:swap()
    check.same(calls[#calls], { "swap", "W" })
    local got = drain(w)
    check.eq(#got, 1)
    check.eq(got[1].keyname, "escape", "the layer lower-cases it")
  end)
end)

-- Browser host module ------------------------------------------------------------------

check.test("morvex.nacl's input event types, both ways", function()
  with_cores({ ["morvex.nacl.core"] = {} }, function()
    local t = require("morvex.nacl").PP_INPUTEVENT_TYPE
    local names = {
      [-1] = "UNDEFINED", [0] = "MOUSEDOWN", "MOUSEUP", "MOUSEMOVE", "MOUSEENTER",
      "MOUSELEAVE", "WHEEL", "RAWKEYDOWN", "KEYDOWN", "KEYUP", "CHAR", "CONTEXTMENU",
      "IME_COMPOSITION_START", "IME_COMPOSITION_UPDATE", "IME_COMPOSITION_END", "IME_TEXT",
    }
    local want = {}
    for n = -1, 14 do want[n] = names[n] end
    for n = 0, 14 do want[names[n]] = n end
    check.same(t, want)
  end)
end)

check.done()
