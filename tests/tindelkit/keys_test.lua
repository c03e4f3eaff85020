-- The keys mod: the virtual-key table, raw Linux keyboard records turned
-- into "key" messages on a real window (the Raspberry Pi flavour,
-- headless) as an application state receives them from the main loop, and
-- the on-screen keyboard's widgets, sizes and clicks (drawing is tested
-- apart, with the framework on a GL context).
local check = require "check"
local wintest = require "wintest"
-- The widget skin and gles stand-ins: the keyboard's master is made
-- without a GL context.
local tree = require "widgettree"
local canvasfit = require "canvasfit"

-- A headless window and an input tree of our own: one keyboard on event0
-- whose device file starts empty (records are appended by a test).
local win, device = wintest.headless_input({ width = 640, height = 480 },
  "Test Keyboard", "sysrq kbd leds")
local kstate = require "morvex.tindelkit.state"
local keys = require "morvex.tindelkit.mods.keys"

local LAYOUT = "morvex.tindelkit.mods.layout"
local KEYS = "morvex.tindelkit.mods.keys"

check.eq(win.flavour, "raspi")

-- An application state that records every message it receives.
local seen
package.preload["fixture.recorder"] = function()
  return { bake = function(state, t)
    t.msg = function(m) seen[#seen + 1] = m end
    return t
  end }
end

-- A canvas stand-in with the fit and the mapping of window pixels the
-- keys mod asks of its child canvas.
local function canvas_standin()
  return canvasfit.canvas(win)
end

-- A state on window `w` with the keys mod registered and the recorder
-- current; `canvas` stands for the framework's canvas.
local function new_state(w, canvas)
  seen = {}
  local state = kstate.bake {}
  state.win = w or win
  state.canvas = canvas
  state.next = "fixture.recorder"
  state.change()
  local mod = state.require_mod(KEYS)
  return state, mod
end

local function record(etype, code, value)
  return { class = "posix_keyboard", type = etype, code = code, value = value,
    time = 1000.25, posix_device = {} }
end

-- Key records by name: the Linux codes the tests use.
local code = {
  esc = 1, one = 2, a = 30, lshift = 42, rshift = 54, caps = 58, grave = 41,
  lctrl = 29, ralt = 100, enter = 28, kpenter = 96, home = 102, linefeed = 101,
  numlock = 69, pause = 119, f13 = 183, f24 = 194, yen = 124, f12 = 88,
  kpdot = 83, del = 111, q = 16, tab = 15, space = 57, slash = 53,
}
local KEY, SYN, MSC, LED = 1, 0, 4, 17

-- Each step is {type, code, value} (a key record when the type is left
-- out: {code, value}); `want` lists the messages the application gets, each
-- {action, keycode, keyname, ascii}.
local function steps_of(list)
  local out = {}
  for i, s in ipairs(list) do
    if #s == 2 then out[i] = record(KEY, s[1], s[2]) else out[i] = record(s[1], s[2], s[3]) end
  end
  return out
end

local function key_rows(list)
  local out = {}
  for i, m in ipairs(list) do
    out[i] = { m.class, m.action, m.keycode, m.keyname, m.ascii }
  end
  return out
end

local function want_rows(list)
  local out = {}
  for i, w in ipairs(list) do out[i] = { "key", w[1], w[2], w[3], w[4] } end
  return out
end

local P, R, REP = 1, 0, 2

check.cases("raw key records become key messages", {
  { name = "A pressed and released",
    steps = { { code.a, P }, { code.a, R } },
    want = { { 1, 0x41, "a", "a" }, { -1, 0x41, "a", "a" } } },
  { name = "shift with 1 types !, and 1 again after shift is up",
    steps = { { code.lshift, P }, { code.one, P }, { code.one, R }, { code.lshift, R },
              { code.one, P } },
    want = { { 1, 0xA0, "lshift", "" }, { 1, 0x31, "1", "!" }, { -1, 0x31, "1", "!" },
             { -1, 0xA0, "lshift", "" }, { 1, 0x31, "1", "1" } } },
  { name = "right shift with A types the capital",
    steps = { { code.rshift, P }, { code.a, P } },
    want = { { 1, 0xA1, "rshift", "" }, { 1, 0x41, "a", "A" } } },
  { name = "caps lock turns on at its release and off at the next",
    steps = { { code.caps, P }, { code.a, P }, { code.caps, R }, { code.a, P },
              { code.one, P }, { code.caps, P }, { code.caps, R }, { code.a, P } },
    want = { { 1, 0x14, "capital", "" }, { 1, 0x41, "a", "a" }, { -1, 0x14, "capital", "" },
             { 1, 0x41, "a", "A" }, { 1, 0x31, "1", "1" }, { 1, 0x14, "capital", "" },
             { -1, 0x14, "capital", "" }, { 1, 0x41, "a", "a" } } },
  { name = "the caps-lock LED turned on resets caps lock; other LED records do not",
    steps = { { code.caps, P }, { code.caps, R }, { LED, 0, 1 }, { LED, 1, 0 }, { code.a, P },
              { LED, 1, 1 }, { code.a, P } },
    want = { { 1, 0x14, "capital", "" }, { -1, 0x14, "capital", "" },
             { 1, 0x41, "a", "A" }, { 1, 0x41, "a", "a" } } },
  { name = "caps lock and shift type a small letter and the shifted sign",
    steps = { { code.caps, P }, { code.caps, R }, { code.lshift, P }, { code.a, P },
              { code.one, P } },
    want = { { 1, 0x14, "capital", "" }, { -1, 0x14, "capital", "" },
             { 1, 0xA0, "lshift", "" }, { 1, 0x41, "a", "a" }, { 1, 0x31, "1", "!" } } },
  { name = "records of other types are consumed and make nothing",
    steps = { { SYN, 0, 0 }, { MSC, 4, 0x70004 }, { LED, 1, 1 }, { 2, 0, 5 }, { code.q, P } },
    want = { { 1, 0x51, "q", "q" } } },
  { name = "a held key repeats with its text",
    steps = { { code.a, P }, { code.a, REP }, { code.a, REP }, { code.a, R } },
    want = { { 1, 0x41, "a", "a" }, { 0, 0x41, "a", "a" }, { 0, 0x41, "a", "a" },
             { -1, 0x41, "a", "a" } } },
  { name = "keypad Enter, main Enter, escape",
    steps = { { code.kpenter, P }, { code.enter, P }, { code.esc, P } },
    want = { { 1, 10, "enter", "" }, { 1, 13, "return", "" }, { 1, 0x1B, "escape", "" } } },
  { name = "unknown codes: Line Feed, Yen, one far outside the map, 0",
    steps = { { code.linefeed, P }, { code.yen, P }, { 600, P }, { 0, P } },
    want = { { 1, 0, "unknown", "" }, { 1, 0, "unknown", "" }, { 1, 0, "unknown", "" },
             { 1, 0, "unknown", "" } } },
  { name = "modifiers and the grave key by name",
    steps = { { code.lctrl, P }, { code.ralt, P }, { code.grave, P } },
    want = { { 1, 0xA2, "lcontrol", "" }, { 1, 0xA5, "rmenu", "" }, { 1, 0xC0, "oem_3", "" } } },
  { name = "Num Lock, Pause and the upper function keys by their Linux codes",
    steps = { { code.numlock, P }, { code.pause, P }, { code.f12, P }, { code.f13, P },
              { code.f24, P } },
    want = { { 1, 0x90, "numlock", "" }, { 1, 0x13, "pause", "" }, { 1, 0x7B, "f12", "" },
             { 1, 0x7C, "f13", "" }, { 1, 0x87, "f24", "" } } },
  { name = "keypad point and Delete are both delete",
    steps = { { code.kpdot, P }, { code.del, P } },
    want = { { 1, 0x2E, "delete", "" }, { 1, 0x2E, "delete", "" } } },
  { name = "tab, space and slash type their characters",
    steps = { { code.tab, P }, { code.space, P }, { code.slash, P }, { code.lshift, P },
              { code.slash, P } },
    want = { { 1, 9, "tab", "\t" }, { 1, 0x20, "space", " " }, { 1, 0xBF, "oem_2", "/" },
             { 1, 0xA0, "lshift", "" }, { 1, 0xBF, "oem_2", "?" } } },
}, function(c)
  local state = new_state()
  for _, m in ipairs(steps_of(c.steps)) do win:push_msg(m) end
  state.msgs()
  check.same(key_rows(seen), want_rows(c.want))
end)

-- The key name of every Linux key code, checked against the kernel's own
-- header: the codes below give the virtual key named beside them, every
-- other code the header defines is "unknown" with number 0.
local LINUX_HEADER = "/usr/include/linux/input-event-codes.h"
local LINUX_NAMES = {
  ESC = "ESCAPE", MINUS = "OEM_MINUS", EQUAL = "OEM_PLUS", BACKSPACE = "BACK", TAB = "TAB",
  LEFTBRACE = "OEM_4", RIGHTBRACE = "OEM_6", ENTER = "RETURN", LEFTCTRL = "LCONTROL",
  SEMICOLON = "OEM_1", APOSTROPHE = "OEM_7", GRAVE = "OEM_3", LEFTSHIFT = "LSHIFT",
  BACKSLASH = "OEM_5", COMMA = "OEM_COMMA", DOT = "OEM_PERIOD", SLASH = "OEM_2",
  RIGHTSHIFT = "RSHIFT", KPASTERISK = "MULTIPLY", LEFTALT = "LMENU", SPACE = "SPACE",
  CAPSLOCK = "CAPITAL", NUMLOCK = "NUMLOCK", SCROLLLOCK = "SCROLL",
  KPMINUS = "SUBTRACT", KPPLUS = "ADD", KPDOT = "DELETE", ["102ND"] = "OEM_102",
  KPENTER = "ENTER", RIGHTCTRL = "RCONTROL", KPSLASH = "DIVIDE", SYSRQ = "SNAPSHOT",
  RIGHTALT = "RMENU", HOME = "HOME", UP = "UP", PAGEUP = "PRIOR", LEFT = "LEFT",
  RIGHT = "RIGHT", END = "END", DOWN = "DOWN", PAGEDOWN = "NEXT", INSERT = "INSERT",
  DELETE = "DELETE", PAUSE = "PAUSE", LEFTMETA = "LWIN", RIGHTMETA = "RWIN", COMPOSE = "APPS",
  MUTE = "VOLUME_MUTE", VOLUMEDOWN = "VOLUME_DOWN", VOLUMEUP = "VOLUME_UP",
  NEXTSONG = "MEDIA_NEXT_TRACK", PREVIOUSSONG = "MEDIA_PREV_TRACK", STOPCD = "MEDIA_STOP",
  PLAYPAUSE = "MEDIA_PLAY_PAUSE", BACK = "BROWSER_BACK", FORWARD = "BROWSER_FORWARD",
  REFRESH = "BROWSER_REFRESH", STOP = "BROWSER_STOP", SEARCH = "BROWSER_SEARCH",
  BOOKMARKS = "BROWSER_FAVORITES", HOMEPAGE = "BROWSER_HOME", MAIL = "LAUNCH_MAIL",
  HELP = "HELP", SLEEP = "SLEEP", HANGEUL = "HANGUL", HANJA = "HANJA",
  HENKAN = "CONVERT", MUHENKAN = "NONCONVERT",
}
for c in ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"):gmatch(".") do LINUX_NAMES[c] = c end
for i = 1, 24 do LINUX_NAMES["F" .. i] = "F" .. i end
for i = 0, 9 do LINUX_NAMES["KP" .. i] = "NUMPAD" .. i end

check.test("every Linux key code gives the key its header names, or unknown", function()
  local text = check.read(LINUX_HEADER)
  check.ok(text, "the kernel's input header " .. LINUX_HEADER .. " (package linux-libc-dev)")
  local codes, name_of, named = {}, {}, {}
  for name, value in text:gmatch("#define%s+KEY_([%w_]+)%s+(%w+)") do
    local n = tonumber(value)
    if n and n > 0 and n <= 0x2ff and not name_of[n] then
      name_of[n] = name
      codes[#codes + 1] = n
    end
    if n and LINUX_NAMES[name] then named[name] = true end
  end
  for name in pairs(LINUX_NAMES) do check.ok(named[name], "KEY_" .. name .. " in the header") end
  check.ok(#codes > 400, "the header's codes were read")
  local state = new_state()
  for _, n in ipairs(codes) do win:push_msg(record(KEY, n, 1)) end
  state.msgs()
  check.eq(#seen, #codes)
  local vkeys, nkeys = keys.vkeys, keys.nkeys
  for i, n in ipairs(codes) do
    local want = LINUX_NAMES[name_of[n]]
    local m = seen[i]
    local label = "KEY_" .. name_of[n] .. " (" .. n .. ")"
    if want then
      check.eq(m.keycode, vkeys[want], label)
      check.eq(m.keyname, nkeys[vkeys[want]]:lower(), label)
    else
      check.same({ m.keycode, m.keyname, m.ascii }, { 0, "unknown", "" }, label)
    end
  end
end)

-- An application state that hands its messages to a widget master, as the
-- escape menu and the keyboard's own pages do.
local field_master
package.preload["fixture.fieldapp"] = function()
  return { bake = function(state, t)
    t.msg = function(m) field_master:msg(m) end
    return t
  end }
end

check.test("the navigation keys reach a text field by name", function()
  local state = new_state()
  state.next = "fixture.fieldapp"
  state.change()
  field_master = tree.master()
  local f = field_master:add({ class = "textedit", color = 1, hx = 200, hy = 20 })
  field_master:layout()
  tree.click(field_master, 5, 5)
  check.ok(field_master.focus == f)
  f.data.str, f.data.str_idx = "hello", 2
  local names, cursor = {}, {}
  local key = f.key
  f.key = function(w, ascii, name, action)
    local r = key(w, ascii, name, action)
    if action == 1 then
      names[#names + 1] = name
      cursor[#cursor + 1] = w.data.str_idx
    end
    return r
  end
  for _, c in ipairs({ 107, 102, 104, 109, 110, 106 }) do
    win:push_msg(record(KEY, c, 1))
    win:push_msg(record(KEY, c, 0))
  end
  state.msgs()
  check.same(names, { "end", "home", "prior", "next", "insert", "right" })
  check.same(cursor, { 5, 0, 0, 0, 0, 1 })
  check.eq(f.data.str, "hello", "they type nothing")
end)

check.test("typed text of every key of a US keyboard, plain, shifted and with caps lock", function()
  local row = { { 12, "-", "_" }, { 13, "=", "+" }, { 26, "[", "{" }, { 27, "]", "}" },
    { 39, ";", ":" }, { 40, "'", "\"" }, { 43, "\\", "|" }, { 86, "<", ">" },
    { 51, ",", "<" }, { 52, ".", ">" }, { 53, "/", "?" } }
  local digits, shifted = "1234567890", "!@#$%^&*()"
  for i = 1, 10 do row[#row + 1] = { i + 1, digits:sub(i, i), shifted:sub(i, i) } end
  local letters = { [16] = "qwertyuiop", [30] = "asdfghjkl", [44] = "zxcvbnm" }
  for first, text in pairs(letters) do
    for i = 1, #text do
      local ch = text:sub(i, i)
      row[#row + 1] = { first + i - 1, ch, ch:upper(), ch:upper() }
    end
  end
  local state, mod = new_state()
  for _, r in ipairs(row) do
    for _, mode in ipairs({ { false, false, 2 }, { true, false, 3 }, { false, true, 4 } }) do
      mod.shift, mod.caps = mode[1], mode[2]
      seen = {}
      win:push_msg(record(KEY, r[1], 1))
      state.msgs()
      check.eq(seen[1].ascii, r[mode[3]] or r[2], "code " .. r[1])
    end
  end
end)

-- A translation is queued behind whatever already waits on the window, and
-- still comes out of the same pass.
check.test("messages carry whole calendar seconds and arrive in the same pass", function()
  local state = new_state()
  local before = os.time()
  win:push_msg(record(KEY, code.a, 1))
  win:push_msg({ class = "tick", time = 1 })
  win:push_msg(record(KEY, code.a, 0))
  state.msgs()
  local after = os.time()
  check.eq(#seen, 3)
  check.same({ seen[1].class, seen[2].class, seen[3].class }, { "tick", "key", "key" })
  check.same({ seen[2].action, seen[3].action }, { 1, -1 })
  for _, i in ipairs({ 2, 3 }) do
    local t = seen[i].time
    check.ok(t >= before and t <= after and t == math.floor(t), "time " .. tostring(t))
  end
  check.eq(#win.msgstack, 0, "nothing left queued")
end)

check.test("records read from the keyboard device are translated in the same pass", function()
  local state = new_state()
  local f = assert(io.open(device, "ab"))
  f:write(wintest.event(5, 0, KEY, code.lshift, 1), wintest.event(5, 0, SYN, 0, 0),
    wintest.event(5, 1, KEY, code.q, 1), wintest.event(5, 2, KEY, code.q, 0),
    wintest.event(5, 3, KEY, code.lshift, 0), wintest.event(5, 3, MSC, 4, 7))
  f:close()
  state.msgs()
  check.same(key_rows(seen), want_rows {
    { 1, 0xA0, "lshift", "" }, { 1, 0x51, "q", "Q" }, { -1, 0x51, "q", "Q" },
    { -1, 0xA0, "lshift", "" } })
end)

check.test("baking: flags cleared, posix only on the raspi flavour, the keys area kept", function()
  local state, mod = new_state()
  check.eq(mod.posix, true)
  check.eq(mod.caps, false)
  check.eq(mod.shift, false)
  check.eq(mod.area, state.rebake(LAYOUT).keys, "the layout mod's own keys table")
  check.ok(not mod.area.active, "a layout mod that is only baked shows no keys area")
  for _, f in ipairs({ "setup", "clean", "update", "draw", "msg", "setup_keyboard_widgets" }) do
    check.eq(type(mod[f]), "function", f)
  end
  local given = {}
  check.eq(keys.bake(kstate.bake {}, given), given, "a table passed in is filled")
  check.eq(given.posix, false, "no window: nothing to translate")
end)

check.test("on other flavours raw keyboard records pass through untouched", function()
  local queue = {}
  local other = setmetatable({ flavour = "linux" }, { __index = {
    push_msg = function(self, m) queue[#queue + 1] = m end,
    msgs = function() return function() return table.remove(queue, 1) end end,
  } })
  local state, mod = new_state(other)
  check.eq(mod.posix, false)
  local m = record(KEY, code.a, 1)
  other:push_msg(m)
  state.msgs()
  check.eq(#seen, 1)
  check.eq(seen[1], m, "the same table")
  check.same(key_rows(seen), { { "posix_keyboard", nil, nil, nil, nil } })
end)

check.test("non-keyboard messages pass through the mod unchanged", function()
  local state = new_state()
  local list = { { class = "mouse", action = 0, x = 3, y = 4, time = 1 },
    { class = "posix_mouse", type = 2, code = 0, value = 5, time = 1 },
    { class = "key", action = 1, keycode = 0, keyname = "X", ascii = "x", time = 1 } }
  for _, m in ipairs(list) do win:push_msg(m) end
  state.msgs()
  check.eq(#seen, 3)
  for i, m in ipairs(list) do check.eq(seen[i], m) end
  check.eq(seen[3].keyname, "x", "names lower-cased by the window")
end)

-- The on-screen keyboard --------------------------------------------------------

local ROWS = { "1234567890", "qwertyuiop", "asdfghjkl ", " zxcvbnm:#", "<     ,./>" }

local function labels(top)
  local out = {}
  for r = 1, #top do
    local row = {}
    for k = 1, #top[r] do row[k] = top[r][k].text end
    out[r] = table.concat(row)
  end
  return out
end

-- The layout mod of `state` in mode `mode`, areas computed for the window.
local function show(state, mode)
  local layout = state.rebake(LAYOUT)
  layout.mode = mode
  layout.update()
  return layout
end

check.test("setup makes the keyboard: five rows of ten keys under one top widget", function()
  local state, mod = new_state()
  local master, top = mod.master, mod.top
  check.eq(master[1], top)
  check.eq(#master, 1)
  check.eq(master.font, "Vera")
  check.eq(master.text_size, 24)
  check.eq(type(master.ids), "table")
  check.same(labels(top), ROWS)
  check.same({ top.class, top.hx, top.hy, top.mx, top.py }, { "flow", 320, 160, 320, 0 })
  for r = 1, 5 do
    local row = top[r]
    check.same({ row.class, row.hx, row.hy, row.py }, { "flow", 320, 32, (r - 1) * 32 })
    for k = 1, 10 do
      local key = row[k]
      check.eq(key.id, "key")
      check.eq(key.color, 0xffcccccc)
      check.eq(key.solid, true)
      check.near(key.hx, 32, 1e-9, "key width")
      check.near(key.pxd, (k - 1) * 32, 1e-9, "key x")
      check.eq(key.pyd, (r - 1) * 32, "key y")
    end
  end
end)

check.test("at 640x480 in main+keys the keyboard fills the 640x160 keys area", function()
  local state, mod = new_state()
  mod.update()
  check.eq(mod.top.hx, 320, "nothing follows an area that is not shown")
  local layout = show(state, "main+keys")
  local area = layout.keys
  check.same({ area.active, area.x, area.y, area.w, area.h }, { true, 0, 320, 640, 160 })
  mod.update()
  check.eq(mod.top.hx, 640)
  check.eq(mod.top.hy, 160)
  check.eq(mod.master.text_size, 26)
  local q, slash = mod.top[2][1], mod.top[5][9]
  check.same({ q.pxd, q.pyd, q.hx, q.hy }, { 0, 32, 64, 32 })
  check.same({ slash.pxd, slash.pyd }, { 512, 128 })
  -- The area changing size lays the keyboard out again.
  area.w, area.h = 480, 214
  mod.update()
  check.same({ mod.top.hx, mod.top.hy, mod.master.text_size }, { 480, 214, 35 })
  check.near(mod.top[5][10].pxd, 432, 1e-9)
  check.near(mod.top[5][10].hy, 214 / 5, 1e-9)
end)

-- A press and a release at window pixel (x, y), through the main loop.
local function click_at(state, x, y)
  state.win:push_msg({ class = "mouse", action = 1, keycode = 1, x = x, y = y, time = 1 })
  state.win:push_msg({ class = "mouse", action = -1, keycode = 1, x = x, y = y, time = 1 })
  state.msgs()
end

check.cases("an on-screen key clicked gives a press and a release", {
  { name = "q", row = 2, col = 1, want = { 0, "", "q" } },
  { name = "the space at the end of row 3", row = 3, col = 10, want = { 0, "", " " } },
  { name = "#", row = 4, col = 10, want = { 0, "", "#" } },
  { name = "< is back", row = 5, col = 1, want = { 0, "back", "" } },
  { name = "> is delete", row = 5, col = 10, want = { 0, "delete", "" } },
  { name = "a space of the bottom row", row = 5, col = 4, want = { 0, "", " " } },
}, function(c)
  local state, mod = new_state(nil, canvas_standin())
  show(state, "main+keys")
  mod.update()
  local x, y = (c.col - 1) * 64 + 20, 320 + (c.row - 1) * 32 + 9
  local before = os.time()
  click_at(state, x, y)
  check.eq(#seen, 4)
  -- The pointer messages go on, in pixels from the area's top-left corner.
  check.same({ seen[1].class, seen[1].x, seen[1].y, seen[1].xraw, seen[1].yraw },
    { "mouse", x, y - 320, x, y })
  check.same({ seen[2].class, seen[2].x, seen[2].y }, { "mouse", x, y - 320 })
  check.same({ seen[3].class, seen[3].action, seen[3].keycode, seen[3].keyname, seen[3].ascii },
    { "key", 1, c.want[1], c.want[2], c.want[3] })
  check.same({ seen[4].class, seen[4].action, seen[4].keycode, seen[4].keyname, seen[4].ascii },
    { "key", -1, c.want[1], c.want[2], c.want[3] })
  check.ok(seen[3].time >= before and seen[3].time == math.floor(seen[3].time))
end)

check.test("while the keys area is hidden the pointer is left alone and clicks nothing", function()
  local state, mod = new_state(nil, canvas_standin())
  show(state, "main")
  click_at(state, 20, 360)
  check.eq(#seen, 2)
  check.same({ seen[1].x, seen[1].y, seen[2].x, seen[2].y }, { 20, 360, 20, 360 })
end)

check.test("a press outside every key and its release there click nothing", function()
  local state, mod = new_state(nil, canvas_standin())
  show(state, "main+keys")
  mod.update()
  click_at(state, 20, 100)
  check.eq(#seen, 2, "the main area above the keyboard")
  check.same({ seen[1].class, seen[2].class }, { "mouse", "mouse" })
end)

check.test("setup_keyboard_widgets rebuilds from scratch, in any widget", function()
  local state, mod = new_state()
  local old_ids = mod.master.ids
  local top = mod.setup_keyboard_widgets(mod.master)
  check.eq(#mod.master, 1, "the old keyboard removed")
  check.eq(mod.master[1], top)
  check.ok(mod.master.ids ~= old_ids, "a new ids table")
  check.eq(mod.master.ids.key, top[5][10], "the last key made holds the id")
  check.same(labels(top), ROWS)
  -- Inside a page of another master, next to nothing else.
  local other = tree.master({ hx = 200, hy = 100 })
  local panel = other:add({ class = "abs", hx = 200, hy = 100 })
  panel:add({ text = "old", hx = 10, hy = 10 })
  local top2 = mod.setup_keyboard_widgets(panel)
  check.eq(#panel, 1)
  check.eq(panel[1], top2)
  check.same(labels(top2), ROWS)
  check.eq(top2.master, other)
  check.eq(type(panel.ids), "table")
end)

check.test("a keyboard rebuilt in the mod's own master is the one shown and resized", function()
  local state, mod = new_state()
  show(state, "main+keys")
  mod.update()
  check.eq(mod.top.hx, 640)
  local top = mod.setup_keyboard_widgets(mod.master)
  check.eq(mod.top, top, "the mod keeps the new top widget")
  mod.update()
  check.same({ top.hx, top.hy }, { 640, 160 }, "fitted to the area at the next update")
  check.same({ top[2][1].hx, top[2][1].pyd }, { 64, 32 })
  -- A keyboard made in another widget leaves the mod's own alone.
  local other = tree.master({ hx = 200, hy = 100 })
  mod.setup_keyboard_widgets(other)
  check.eq(mod.top, top)
end)

check.test("the keyboard shown with no canvas is a clear error", function()
  local state, mod = new_state()
  show(state, "main+keys")
  check.raises(function() mod.draw() end, "needs the state's canvas")
  state.win:push_msg({ class = "mouse", action = 0, keycode = 0, x = 1, y = 400, time = 1 })
  check.raises(function() state.msgs() end, "needs the state's canvas")
  -- Keyboard records are translated all the same.
  seen = {}
  state.win:push_msg(record(KEY, code.a, 1))
  state.msgs()
  check.eq(seen[1].ascii, "a")
end)

-- The key table ------------------------------------------------------------------

check.test("the key table holds 174 names and maps numbers back", function()
  local n = 0
  for name, num in pairs(keys.vkeys) do
    n = n + 1
    check.eq(type(num), "number", name)
    check.eq(keys.vkeys[keys.nkeys[num]], num, name .. " maps back to a name of its number")
  end
  check.eq(n, 174)
  -- Only the input-method names share numbers.
  local names_of = {}
  for name, num in pairs(keys.vkeys) do
    names_of[num] = (names_of[num] or 0) + 1
  end
  for num, count in pairs(names_of) do
    if num == 0x15 then check.eq(count, 3, "KANA, HANGEUL, HANGUL")
    elseif num == 0x19 then check.eq(count, 2, "HANJA, KANJI")
    else check.eq(count, 1, string.format("names of 0x%X", num)) end
  end
end)

check.cases("telling rows of the key table", {
  { "BACK", 8 }, { "TAB", 9 }, { "ENTER", 10 }, { "RETURN", 13 }, { "PAUSE", 19 },
  { "CAPITAL", 20 }, { "KANA", 0x15 }, { "HANGEUL", 0x15 }, { "HANGUL", 0x15 },
  { "HANJA", 0x19 }, { "KANJI", 0x19 }, { "ESCAPE", 0x1B }, { "SPACE", 32 },
  { "LEFT", 37 }, { "UP", 38 }, { "RIGHT", 39 }, { "DOWN", 40 }, { "DELETE", 46 },
  { "NUMPAD0", 0x60 }, { "NUMPAD9", 0x69 }, { "MULTIPLY", 0x6A }, { "ADD", 0x6B },
  { "SUBTRACT", 0x6D }, { "F1", 0x70 }, { "F24", 0x87 }, { "NUMLOCK", 0x90 },
  { "SCROLL", 0x91 }, { "LSHIFT", 0xA0 }, { "RSHIFT", 0xA1 }, { "LCONTROL", 0xA2 },
  { "RCONTROL", 0xA3 }, { "LMENU", 0xA4 }, { "RMENU", 0xA5 }, { "OEM_1", 0xBA },
  { "OEM_PLUS", 0xBB }, { "OEM_COMMA", 0xBC }, { "OEM_MINUS", 0xBD },
  { "OEM_PERIOD", 0xBE }, { "OEM_2", 0xBF }, { "OEM_3", 0xC0 }, { "OEM_4", 0xDB },
  { "OEM_5", 0xDC }, { "OEM_6", 0xDD }, { "OEM_7", 0xDE }, { "OEM_102", 0xE2 },
  { "0", 0x30 }, { "9", 0x39 }, { "A", 0x41 }, { "Z", 0x5A },
  { "LBUTTON", 1 }, { "XBUTTON2", 6 }, { "HOME", 0x24 }, { "LWIN", 0x5B },
  { "SLEEP", 0x5F }, { "BROWSER_BACK", 0xA6 }, { "LAUNCH_APP2", 0xB7 },
  { "OEM_8", 0xDF }, { "PROCESSKEY", 0xE5 }, { "PACKET", 0xE7 }, { "ATTN", 0xF6 },
  { "OEM_CLEAR", 0xFE },
}, function(c)
  check.eq(keys.vkeys[c[1]], c[2], c[1])
end)

check.test("the header text serves other key tables, such as one without ENTER", function()
  local text, n = keys.header:gsub("\n#define%s+VK_ENTER%s[^\n]*", "")
  check.eq(n, 1)
  local v, r = keys.tables(text)
  local count = 0
  for _ in pairs(v) do count = count + 1 end
  check.eq(count, 173)
  check.eq(v.ENTER, nil)
  check.eq(r[10], nil)
  check.eq(r[13], "RETURN")
  check.eq(r[0xC0], "OEM_3")
  check.ok(v ~= keys.vkeys and r ~= keys.nkeys, "tables of their own")
end)

check.done()
