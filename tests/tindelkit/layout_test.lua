-- The layout mod: the areas of every mode in landscape and portrait, the
-- area tables kept and updated in place, the base canvas following the
-- main area, and the mode cycle by the registered mods.
local check = require "check"
local kstate = require "morvex.tindelkit.state"
local layout_mod = require "morvex.tindelkit.mods.layout"

local LAYOUT = "morvex.tindelkit.mods.layout"
local CHAT = "morvex.tindelkit.mods.chat"
local KEYS = "morvex.tindelkit.mods.keys"

-- A window stand-in whose size the test sets; `info` reports it as the
-- window layer does, into `width` and `height`.
local function window(w, h)
  local win = { flavour = "raspi", size = { w, h }, infos = 0 }
  function win.info(self)
    self.infos = self.infos + 1
    self.width, self.height = self.size[1], self.size[2]
  end
  function win.swap() end
  win:info()
  return win
end

-- A canvas stand-in: the base canvas's `layout` and a `child`.
local function canvas()
  local c = {}
  function c.child() return setmetatable({}, { __index = c }) end
  return c
end

local function new_state(w, h, base)
  local state = kstate.bake {}
  state.win = window(w or 640, h or 480)
  state.canvas = base or canvas()
  return state
end

local function rect(a)
  if not a.active then return false end
  return { a.x, a.y, a.w, a.h }
end

local function areas(layout)
  return { rect(layout.main), rect(layout.chat), rect(layout.keys) }
end

-- Each row: window size, mode, and main, chat, keys as {x, y, w, h}, or
-- false for an area not shown.
check.cases("areas by mode and orientation", {
  { 640, 480, "main", { 0, 0, 640, 480 }, false, false },
  { 480, 640, "main", { 0, 0, 480, 640 }, false, false },
  { 640, 480, "main+chat", { 0, 0, 426, 480 }, { 426, 0, 214, 480 }, false },
  { 480, 640, "main+chat", { 0, 320, 480, 320 }, { 0, 0, 480, 320 }, false },
  { 481, 641, "main+chat", { 0, 320, 481, 321 }, { 0, 0, 481, 320 }, false },
  { 640, 480, "main+chat+keys", { 0, 0, 426, 320 }, { 426, 0, 214, 480 }, { 0, 320, 426, 160 } },
  { 480, 640, "main+chat+keys", { 0, 213, 480, 213 }, { 0, 0, 480, 213 }, { 0, 426, 480, 214 } },
  { 1920, 1080, "main+chat+keys", { 0, 0, 1280, 720 }, { 1280, 0, 640, 1080 },
    { 0, 720, 1280, 360 } },
  { 640, 480, "main+keys", { 0, 0, 640, 320 }, false, { 0, 320, 640, 160 } },
  { 480, 640, "main+keys", { 0, 0, 480, 426 }, false, { 0, 426, 480, 214 } },
  -- A square window is landscape.
  { 500, 500, "main+chat", { 0, 0, 333, 500 }, { 333, 0, 167, 500 }, false },
  { 500, 500, "main+chat+keys", { 0, 0, 333, 333 }, { 333, 0, 167, 500 }, { 0, 333, 333, 167 } },
  -- One pixel narrower is portrait.
  { 499, 500, "main+chat", { 0, 250, 499, 250 }, { 0, 0, 499, 250 }, false },
  { 1, 1, "main+chat+keys", { 0, 0, 0, 0 }, { 0, 0, 1, 1 }, { 0, 0, 0, 1 } },
  { 0, 0, "main", { 0, 0, 0, 0 }, false, false },
  -- Any other mode shows nothing.
  { 640, 480, "chat", false, false, false },
  { 640, 480, "MAIN", false, false, false },
}, function(c)
  local state = new_state(c[1], c[2])
  local layout = state.require_mod(LAYOUT)
  layout.mode = c[3]
  layout.update()
  check.same(areas(layout), { c[4], c[5], c[6] }, c[1] .. "x" .. c[2] .. " " .. c[3])
  -- draw recomputes the same areas.
  layout.draw()
  check.same(areas(layout), { c[4], c[5], c[6] })
end)

check.test("areas are the same tables throughout, updated in place", function()
  local base = canvas()
  local state = new_state(640, 480, base)
  local layout = state.require_mod(LAYOUT)
  local main, chat, keys = layout.main, layout.chat, layout.keys
  check.eq(base.layout, main, "the base canvas draws into the main area")
  layout.mode = "main+chat+keys"
  layout.update()
  layout.mode = "main+keys"
  layout.update()
  check.ok(layout.main == main and layout.chat == chat and layout.keys == keys)
  -- The chat area is hidden and keeps its last rectangle.
  check.same({ chat.active, chat.x, chat.y, chat.w, chat.h }, { false, 426, 0, 214, 480 })
  check.same(rect(keys), { 0, 320, 640, 160 })
  layout.mode = "nothing"
  layout.update()
  check.same({ main.active, main.x, main.y, main.w, main.h }, { false, 0, 0, 640, 320 })
  check.eq(keys.active, false)
  check.eq(base.layout, main)
end)

check.test("the window turned between frames changes the areas at the next update", function()
  local state = new_state(640, 480)
  local layout = state.require_mod(LAYOUT)
  layout.mode = "main+chat+keys"
  state.update()
  check.same(areas(layout), { { 0, 0, 426, 320 }, { 426, 0, 214, 480 }, { 0, 320, 426, 160 } })
  local infos = state.win.infos
  state.win.size = { 480, 640 }
  check.same(rect(layout.main), { 0, 0, 426, 320 }, "nothing moves before the mod runs")
  state.update()
  check.ok(state.win.infos > infos, "the size is asked of the window")
  check.same(areas(layout), { { 0, 213, 480, 213 }, { 0, 0, 480, 213 }, { 0, 426, 480, 214 } })
  -- Within one frame: a size change between update and draw is followed
  -- at draw time.
  state.win.size = { 800, 600 }
  state.draw()
  check.same(rect(layout.main), { 0, 0, 533, 400 })
end)

-- A mod that is only baked (the keys mod bakes the layout mod for its
-- area) is never updated by the state.  Its areas are filled once at bake
-- from the window's size, so the base canvas it sets is a whole rectangle.
check.test("a layout mod only baked fills its areas once", function()
  local base = canvas()
  local state = new_state(800, 600, base)
  local layout = state.rebake(LAYOUT)
  check.eq(layout.mode, "main")
  check.same(areas(layout), { { 0, 0, 800, 600 }, false, false })
  check.eq(base.layout, layout.main)
  check.eq(state.mods[LAYOUT], nil, "not registered")
  state.update()
  state.draw()
  check.same(rect(layout.main), { 0, 0, 800, 600 })
end)

check.test("bake: the mod object, a canvas layout of the application's own kept", function()
  local state = new_state()
  local given = { modname = LAYOUT }
  local layout = layout_mod.bake(state, given)
  check.eq(layout, given, "a table passed in is filled and returned")
  check.eq(layout.mode, "main")
  for _, f in ipairs({ "cycle_mode", "setup", "clean", "update", "draw" }) do
    check.eq(type(layout[f]), "function", f)
  end
  check.eq(layout.msg, nil, "the mod has no msg")
  -- The application's own layout of the base canvas stays.
  local own = { x = 10, y = 10, w = 100, h = 100 }
  local base = canvas()
  base.layout = own
  local other = new_state(640, 480, base)
  other.require_mod(LAYOUT)
  check.eq(base.layout, own)
  -- Without a window or a canvas yet: empty areas, nothing else.
  local bare = kstate.bake {}
  local empty = layout_mod.bake(bare)
  check.same({ empty.main, empty.chat, empty.keys }, { {}, {}, {} })
  check.raises(function() empty.update() end, "the state has no window")
end)

-- A registered mod stand-in of name `name`.
local function register(state, name)
  state.require_mod({ modname = name, setup = function() end })
end

-- Each row: the mods registered besides the layout mod, the mode to start
-- from, and the modes cycle_mode steps through.
check.cases("cycle_mode by the registered mods", {
  { name = "neither chat nor keys", mods = {}, from = "main",
    steps = { "main", "main", "main" } },
  { name = "only keys", mods = { KEYS }, from = "main",
    steps = { "main+keys", "main", "main+keys" } },
  { name = "only chat", mods = { CHAT }, from = "main",
    steps = { "main+chat", "main", "main+chat" } },
  { name = "chat and keys", mods = { CHAT, KEYS }, from = "main",
    steps = { "main+chat", "main+chat+keys", "main+keys", "main", "main+chat" } },
  { name = "keys, from a mode set by a script", mods = { KEYS }, from = "main+chat+keys",
    steps = { "main+keys", "main", "main+keys" } },
  { name = "an unknown mode goes back to main", mods = { CHAT, KEYS }, from = "wide",
    steps = { "main", "main+chat" } },
  { name = "main+chat without keys", mods = {}, from = "main+chat", steps = { "main" } },
}, function(c)
  local state = new_state()
  local layout = state.require_mod(LAYOUT)
  for _, name in ipairs(c.mods) do register(state, name) end
  layout.mode = c.from
  local got = {}
  for i = 1, #c.steps do
    layout.cycle_mode()
    got[i] = layout.mode
  end
  check.same(got, c.steps)
end)

check.test("a mod registered later counts at the next cycle", function()
  local state = new_state(480, 640)
  local layout = state.require_mod(LAYOUT)
  layout.cycle_mode()
  check.eq(layout.mode, "main")
  register(state, KEYS)
  layout.cycle_mode()
  check.eq(layout.mode, "main+keys")
  state.update()
  check.same(areas(layout), { { 0, 0, 480, 426 }, false, { 0, 426, 480, 214 } })
end)

-- The keys mod bakes the layout mod for its area; an application that
-- takes the keys mod without the layout mod still draws through the base
-- canvas, whose layout is then the main area of the whole window.
check.test("with the keys mod alone the application draws over the whole window", function()
  local wintest = require "wintest"
  local win = wintest.headless { width = 160, height = 120 }
  local gl = require("gles").gles1
  local state = kstate.bake {}
  state.win, state.gl = win, gl
  require("morvex.tindelkit").bake { state = state, disable_sounds = true }
  state.rebake(KEYS)
  local c = state.canvas
  check.eq(c.layout, state.rebake(LAYOUT).main)
  check.same(rect(c.layout), { 0, 0, 160, 120 })
  wintest.clear(1, 0, 0, 1)
  c.viewport()
  local pmtx = c.project23d(160, 120, 1 / 4, 480)
  c.gl_default()
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadMatrix(pmtx)
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  gl.Translate(-80, -60, -240)
  gl.Color(0, 1, 0, 1)
  c.flat.quad(0, 0, 160, 120)
  gl.CheckError()
  for _, p in ipairs({ { 0, 0 }, { 159, 119 }, { 80, 60 } }) do
    check.same({ wintest.pixel(p[1], p[2]) }, { 0, 255, 0, 255 }, p[1] .. "," .. p[2])
  end
end)

check.done()
