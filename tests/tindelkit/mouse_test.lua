-- The mouse mod: raw Linux mouse records turned into "mouse" messages on a
-- real window (the Raspberry Pi flavour, headless) as an application state
-- receives them from the main loop, and other flavours left alone.
local check = require "check"
local wintest = require "wintest"

-- A headless window and an input tree of our own: one mouse on event0
-- whose device file starts empty (records are appended by a test).
local win, device = wintest.headless_input({ width = 640, height = 480 }, "Test Mouse", "mouse0")
local kstate = require "morvex.tindelkit.state"
local mouse_mod = require "morvex.tindelkit.mods.mouse"

local MOUSE = "morvex.tindelkit.mods.mouse"

check.eq(win.flavour, "raspi")
check.same({ win.width, win.height }, { 640, 480 })

-- An application state that records every message it receives.
local seen
package.preload["fixture.recorder"] = function()
  return { bake = function(state, t)
    t.msg = function(m) seen[#seen + 1] = m end
    return t
  end }
end

-- A state on window `w` with the mouse mod registered and the recorder
-- current.
local function new_state(w)
  seen = {}
  local state = kstate.bake {}
  state.win = w or win
  state.next = "fixture.recorder"
  state.change()
  local mod = state.require_mod(MOUSE)
  return state, mod
end

local SYN, KEY, REL, MSC = 0, 1, 2, 4
local X, Y, WHEEL = 0, 1, 8
local LEFT, RIGHT, MIDDLE, SIDE = 272, 273, 274, 275

local function record(etype, code, value)
  return { class = "posix_mouse", type = etype, code = code, value = value % 4294967296,
    time = 1000.25, posix_device = {} }
end

-- The messages the application got, as {class, action, keycode, x, y}.
local function rows(list)
  local out = {}
  for i, m in ipairs(list) do out[i] = { m.class, m.action, m.keycode, m.x, m.y } end
  return out
end

local function want_rows(list)
  local out = {}
  for i, w in ipairs(list) do out[i] = { "mouse", w[1], w[2], w[3], w[4] } end
  return out
end

-- Each step is {type, code, value}, a negative value delivered as the
-- kernel does, unsigned; `want` lists the messages, each {action,
-- keycode, x, y}.
check.cases("raw mouse records become mouse messages", {
  { name = "left by 5 from the corner is clamped",
    steps = { { REL, X, -5 } }, want = { { 0, 0, 0, 0 } } },
  { name = "up by 5 from the corner is clamped",
    steps = { { REL, Y, -5 } }, want = { { 0, 0, 0, 0 } } },
  { name = "right and down past the window stop at its last pixel",
    steps = { { REL, X, 700 }, { REL, Y, 100000 } },
    want = { { 0, 0, 639, 0 }, { 0, 0, 639, 479 } } },
  { name = "moves add up, back and forth",
    steps = { { REL, X, 100 }, { REL, X, -30 }, { REL, Y, 50 }, { REL, Y, -49 } },
    want = { { 0, 0, 100, 0 }, { 0, 0, 70, 0 }, { 0, 0, 70, 50 }, { 0, 0, 70, 1 } } },
  { name = "a diagonal move is two messages, one per axis",
    steps = { { REL, X, 10 }, { REL, Y, 20 }, { SYN, 0, 0 } },
    want = { { 0, 0, 10, 0 }, { 0, 0, 10, 20 } } },
  { name = "the largest moves either way",
    steps = { { REL, X, 0x7fffffff }, { REL, X, -0x80000000 } },
    want = { { 0, 0, 639, 0 }, { 0, 0, 0, 0 } } },
  { name = "a left click at the pointer",
    steps = { { REL, X, 30 }, { REL, Y, 40 }, { KEY, LEFT, 1 }, { SYN, 0, 0 }, { KEY, LEFT, 0 } },
    want = { { 0, 0, 30, 0 }, { 0, 0, 30, 40 }, { 1, 1, 30, 40 }, { -1, 1, 30, 40 } } },
  { name = "right, middle and side buttons",
    steps = { { KEY, RIGHT, 1 }, { KEY, RIGHT, 0 }, { KEY, MIDDLE, 1 }, { KEY, SIDE, 0 } },
    want = { { 1, 2, 0, 0 }, { -1, 2, 0, 0 }, { 1, 3, 0, 0 }, { -1, 4, 0, 0 } } },
  { name = "a button value other than 0 and 1 gives nothing",
    steps = { { KEY, LEFT, 2 } }, want = {} },
  { name = "synchronisation, scan codes and the wheel are consumed",
    steps = { { SYN, 0, 0 }, { MSC, 4, 0x90001 }, { REL, WHEEL, -1 }, { REL, 6, 1 },
              { 3, 0, 5 } },
    want = {} },
}, function(c)
  local state = new_state()
  for _, s in ipairs(c.steps) do win:push_msg(record(s[1], s[2], s[3])) end
  state.msgs()
  check.same(rows(seen), want_rows(c.want))
  check.eq(#win.msgstack, 0, "nothing left queued")
end)

check.test("the mod follows every mouse message to place the arrow", function()
  local state, mod = new_state()
  win:push_msg(record(REL, X, 12))
  win:push_msg(record(REL, Y, 34))
  state.msgs()
  check.same({ mod.input.x, mod.input.y }, { 12, 34 })
  check.same({ mod.x, mod.y, mod.xraw, mod.yraw }, { 12, 34, 12, 34 })
  check.same({ seen[2].xraw, seen[2].yraw }, { 12, 34 }, "raw position set by the state")
  -- A message of another source moves the arrow, the pointer kept from
  -- the records stays; its own xraw, yraw win over x, y.
  win:push_msg({ class = "mouse", action = 0, keycode = 0, x = 200, y = 100, time = 1 })
  state.msgs()
  check.same({ mod.x, mod.y, mod.xraw, mod.yraw }, { 200, 100, 200, 100 })
  check.same({ mod.input.x, mod.input.y }, { 12, 34 })
  check.eq(mod.msg({ class = "mouse", x = 1, y = 2, xraw = 300, yraw = 400 }).x, 1)
  check.same({ mod.x, mod.y, mod.xraw, mod.yraw }, { 1, 2, 300, 400 })
  -- One without a position leaves the arrow where it was.
  mod.msg({ class = "mouse", action = 1, keycode = 4 })
  check.same({ mod.xraw, mod.yraw }, { 300, 400 })
  -- The next record moves on from the kept pointer.
  seen = {}
  win:push_msg(record(REL, X, 1))
  state.msgs()
  check.same(rows(seen), want_rows { { 0, 0, 13, 34 } })
  -- setup starts over at the corner.
  mod.setup()
  check.same({ mod.input.x, mod.input.y, mod.x, mod.y, mod.xraw, mod.yraw }, { 0, 0, 0, 0, 0, 0 })
end)

check.test("other messages pass through unchanged", function()
  local state = new_state()
  local list = { { class = "key", action = 1, keycode = 0x41, keyname = "a", ascii = "a", time = 1 },
    { class = "posix_keyboard", type = KEY, code = 30, value = 1, time = 1 },
    { class = "app", cmd = "gained_focus", time = 1 } }
  for _, m in ipairs(list) do win:push_msg(m) end
  state.msgs()
  check.eq(#seen, 3)
  for i, m in ipairs(list) do check.eq(seen[i], m) end
end)

check.test("messages carry whole calendar seconds and arrive in the same pass", function()
  local state = new_state()
  local before = os.time()
  win:push_msg(record(KEY, LEFT, 1))
  win:push_msg({ class = "tick", time = 1 })
  win:push_msg(record(KEY, LEFT, 0))
  state.msgs()
  local after = os.time()
  check.same({ seen[1].class, seen[2].class, seen[3].class }, { "tick", "mouse", "mouse" })
  for _, i in ipairs({ 2, 3 }) do
    local t = seen[i].time
    check.ok(t >= before and t <= after and t == math.floor(t), "time " .. tostring(t))
  end
end)

check.test("records read from the mouse device are translated in the same pass", function()
  local state = new_state()
  local f = assert(io.open(device, "ab"))
  f:write(wintest.event(5, 0, REL, X, -5), wintest.event(5, 0, REL, Y, 7),
    wintest.event(5, 0, SYN, 0, 0), wintest.event(5, 1, REL, X, 9),
    wintest.event(5, 2, MSC, 4, 0x90001), wintest.event(5, 2, KEY, LEFT, 1),
    wintest.event(5, 2, SYN, 0, 0), wintest.event(5, 3, KEY, LEFT, 0))
  f:close()
  state.msgs()
  check.same(rows(seen), want_rows {
    { 0, 0, 0, 0 }, { 0, 0, 0, 7 }, { 0, 0, 9, 7 }, { 1, 1, 9, 7 }, { -1, 1, 9, 7 } })
end)

check.test("baking and setup: active only on the raspi flavour", function()
  local state, mod = new_state()
  check.eq(mod.modname, MOUSE)
  check.eq(mod.active, true)
  for _, f in ipairs({ "setup", "clean", "update", "draw", "msg" }) do
    check.eq(type(mod[f]), "function", f)
  end
  local given = {}
  local baked = mouse_mod.bake(kstate.bake {}, given)
  check.eq(baked, given, "a table passed in is filled")
  check.eq(given.active, false, "inactive until setup")
  check.eq(given.modname, MOUSE)
  given.setup()
  check.eq(given.active, false, "no window: nothing to translate")
end)

check.test("on other flavours every message passes through and nothing is drawn", function()
  local queue = {}
  local other = setmetatable({ flavour = "linux", width = 640, height = 480 }, { __index = {
    push_msg = function(self, m) queue[#queue + 1] = m end,
    msgs = function() return function() return table.remove(queue, 1) end end,
  } })
  local state, mod = new_state(other)
  check.eq(mod.active, false)
  local list = { record(REL, X, 5), record(KEY, LEFT, 1), record(SYN, 0, 0),
    { class = "mouse", action = 0, keycode = 0, x = 3, y = 4, time = 1 } }
  for _, m in ipairs(list) do other:push_msg(m) end
  state.msgs()
  check.eq(#seen, 4)
  for i, m in ipairs(list) do check.eq(seen[i], m, "the same table") end
  check.same({ mod.xraw, mod.yraw, mod.input.x }, { 0, 0, 0 })
  check.eq(seen[1].value, 5, "the record untouched")
  -- Nothing is drawn: no canvas is asked for.
  mod.draw()
end)

check.test("the pointer shown with no canvas is a clear error", function()
  local _, mod = new_state()
  check.raises(function() mod.draw() end, "needs the state's canvas")
end)

check.done()
