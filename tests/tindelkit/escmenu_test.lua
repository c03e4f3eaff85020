-- The escape menu mod through the state's main loop on a 1920 x 1080
-- window, with no drawing: Escape opens and closes it, while open it takes
-- every key and mouse message with the pointer mapped into its 480 x 480
-- view, its rows, and what a click on each entry does.  The widget skin
-- and gles are stand-ins (widgettree), and so are the canvas fit and the
-- font manager; the menu is drawn and read back apart, with the framework
-- on a GL context.
local check = require "check"
local wintest = require "wintest"
local tree = require "widgettree"
local canvasfit = require "canvasfit"
local zips = require "morvex.zips"

local W, H = 1920, 1080
local win = wintest.headless({ width = W, height = H })
local kstate = require "morvex.tindelkit.state"

local MENU = "morvex.tindelkit.mods.escmenu"
local LAYOUT = "morvex.tindelkit.mods.layout"
local KEYS = "morvex.tindelkit.mods.keys"

check.same({ win.width, win.height }, { W, H })

-- The canvas fit the menu asks of its child canvas; the base canvas
-- draws into the top half of the window, which the menu must not follow.
local function canvas_standin()
  return canvasfit.canvas(win, { x = 0, y = 0, w = W, h = H / 2 })
end

-- A font manager that writes down its loads.
local font_loads
local function fonts_standin()
  return {
    prefix = "data/fonts/", postfix = ".ttf",
    load = function(name, id) font_loads[#font_loads + 1] = { name, id } end,
  }
end

-- An application state that writes down what it is asked to do.
local log
package.preload["fixture.app"] = function()
  return { bake = function(state, t)
    for _, op in ipairs({ "setup", "clean", "update", "draw" }) do
      t[op] = function() log[#log + 1] = op end
    end
    t.msg = function(m)
      log[#log + 1] = "msg " .. m.class .. (m.keyname and (" " .. m.keyname) or "")
      t.last = m
    end
    return t
  end }
end

-- A state on the window with the application current and the mods
-- registered in the order given (the menu by default).
local function new_state(mods)
  log, font_loads = {}, {}
  tree.reset()
  local state = kstate.bake {}
  state.win = win
  state.canvas = canvas_standin()
  state.tindel = { fonts = fonts_standin(), update = function() end }
  state.next = "fixture.app"
  state.change()
  log = {}
  for _, name in ipairs(mods or { MENU }) do state.require_mod(name) end
  return state, state.mods[MENU]
end

-- The window pixel of menu point (mx, my): the 480 x 480 square is 1080
-- pixels tall and centred on the window.
local function window_at(mx, my)
  local s = H / 480
  return W / 2 + (mx - 240) * s, H / 2 + (my - 240) * s
end

local function key(name, action)
  return { class = "key", keyname = name, action = action, ascii = "", keycode = 0, time = 0 }
end
local function mouse(action, x, y)
  return { class = "mouse", action = action, x = x, y = y, keycode = action ~= 0 and 1 or 0, time = 0 }
end

-- Queues the messages on the window and dispatches them.
local function send(state, list)
  for _, m in ipairs(list) do win:push_msg(m) end
  state.msgs()
end

-- A click (press and release) at menu point (mx, my).
local function click_at(mx, my)
  local x, y = window_at(mx, my)
  return { mouse(1, x, y), mouse(-1, x, y) }
end

local function open(state)
  send(state, { key("ESCAPE", 1), key("ESCAPE", -1) })
  check.eq(state.mods[MENU].show, true, "open")
end

check.cases("Escape opens and closes the menu; the keys it takes", {
  { name = "closed: a release of Escape opens it; press and repeat are taken too",
    msgs = { key("escape", 1), key("escape", 0), key("escape", -1) },
    show = true, app = {} },
  { name = "a second release closes it; nothing reaches the application",
    msgs = { key("escape", 1), key("escape", -1), key("escape", 1), key("escape", -1) },
    show = false, app = {} },
  { name = "closed: other keys pass on",
    msgs = { key("a", 1), key("return", -1) },
    show = false, app = { "msg key a", "msg key return" } },
  { name = "open: every key is taken, Escape's press and repeat keep it open",
    msgs = { key("escape", -1), key("a", 1), key("a", -1), key("escape", 1), key("escape", 0),
             key("return", 1) },
    show = true, app = {} },
  { name = "open: Escape's release closes it and later keys pass again",
    msgs = { key("escape", -1), key("a", 1), key("escape", -1), key("a", 1) },
    show = false, app = { "msg key a" } },
  { name = "key names come lower-cased out of the window",
    msgs = { key("Escape", -1) },
    show = true, app = {} },
}, function(c)
  local state, menu = new_state()
  check.eq(menu.show, false, "hidden after setup")
  send(state, c.msgs)
  check.eq(menu.show, c.show)
  check.same(log, c.app)
end)

check.test("closed, a mouse message passes on unchanged", function()
  local state = new_state()
  send(state, { mouse(0, 960, 540) })
  check.same(log, { "msg mouse" })
  local m = state.now.last
  check.same({ m.x, m.y, m.xraw, m.yraw }, { 960, 540, 960, 540 })
end)

check.test("open, mouse messages are taken and other classes pass", function()
  local state = new_state()
  open(state)
  send(state, { mouse(0, 960, 540), mouse(1, 10, 10), mouse(-1, 10, 10),
    { class = "mouse", action = 0, keycode = 0, time = 0 },
    { class = "joy", type = 1, number = 0, value = 1, time = 0 },
    { class = "probe", time = 0 } })
  check.same(log, { "msg joy", "msg probe" })
end)

check.cases("open, the pointer is mapped into the menu's view", {
  { at = { 960, 540 }, want = { 240, 240 } },
  { at = { 420, 0 }, want = { 0, 0 } },
  { at = { 1500, 1080 }, want = { 480, 480 } },
  { at = { 0, 0 }, want = { -420 / 2.25, 0 } },
  { at = { 1920, 270 }, want = { 480 + 420 / 2.25, 120 } },
}, function(c)
  local state, menu = new_state()
  open(state)
  local m = mouse(0, c.at[1], c.at[2])
  send(state, { m })
  check.near({ m.x, m.y }, c.want, 1e-9)
  check.same({ m.xraw, m.yraw }, c.at, "the window position stays")
  check.same(menu.master.last_mouse_position, { m.x, m.y }, "the widgets saw the mapped point")
end)

check.test("the menu maps over the whole window whatever the base canvas's layout", function()
  local state = new_state()
  check.eq(state.mods[MENU].canvas.layout, false)
  open(state)
  local m = mouse(0, 960, 1000)
  send(state, { m })
  check.near({ m.x, m.y }, { 240, 240 + 460 / 2.25 }, 1e-9)
end)

check.test("open, the widget under the pointer is the one at the mapped point", function()
  local state, menu = new_state()
  open(state)
  local ids = menu.master.ids
  local x, y = window_at(240, 336) -- the Quit row of five, 288 to 384
  send(state, { mouse(0, x, y) })
  check.eq(menu.master.over, ids.quit)
  x, y = window_at(240, 40)        -- the empty row on top
  send(state, { mouse(0, x, y) })
  check.eq(menu.master.over, nil)
end)

-- The rows of the menu's column: { id, text, colour, py, hy } each; an
-- empty row is {}.
local function rows_of(menu)
  local column = menu.master[1]
  local out = {}
  for i = 1, #column do
    local w = column[i]
    out[i] = { w.id, w.text, w.color, w.text_size, w.class, w.px, w.py, w.hx, w.hy }
  end
  return out
end

local function button(id, text, color, py, hy)
  return { id, text, color, 32, "button", 0, py, 480, hy }
end
local function spacer(py, hy)
  return { nil, nil, nil, nil, nil, 0, py, 480, hy }
end

local FIVE_ROWS = {
  spacer(0, 96),
  button("continue", "Continue", 0xff44ff44, 96, 96),
  button("restart", "Restart", 0xffffff44, 192, 96),
  button("quit", "Quit", 0xffff4444, 288, 96),
  spacer(384, 96),
}

check.cases("the menu's rows", {
  { name = "without the layout mod: five rows of 96",
    mods = { MENU },
    rows = FIVE_ROWS },
  { name = "with the layout mod: six rows of 80",
    mods = { LAYOUT, MENU },
    rows = { spacer(0, 80),
             button("layout", "Layout: main", 0xffcccccc, 80, 80),
             button("continue", "Continue", 0xff44ff44, 160, 80),
             button("restart", "Restart", 0xffffff44, 240, 80),
             button("quit", "Quit", 0xffff4444, 320, 80),
             spacer(400, 80) } },
  { name = "the layout mod registered after the menu: no layout entry",
    mods = { MENU, LAYOUT },
    rows = FIVE_ROWS },
}, function(c)
  local _, menu = new_state(c.mods)
  check.same(rows_of(menu), c.rows)
  local column = menu.master[1]
  check.same({ column.class, column.hx, column.hy, column.mx }, { "flow", 480, 480, 1 })
  check.eq(menu.layout_widget, menu.master.ids.layout)
  for i = 1, #column do check.eq(column[i].font, 1, "row " .. i .. " font") end
  check.eq(menu.font, 1)
end)

check.test("setup loads the built-in font and no skin when their files are missing", function()
  new_state()
  check.same(font_loads, { { 1, 1 } })
  check.same(tree.skin_loads, {})
end)

check.test("with the files of Vera and the soapbar skin, the menu uses both", function()
  local dir = check.tree(check.tmpdir("assets"), {
    ["data/fonts/Vera.ttf"] = "font bytes",
    ["data/kskins/soapbar/button.png"] = "image bytes",
  })
  zips.ioprefix = dir .. "/"
  local ok, err = pcall(function()
    local _, menu = new_state()
    check.same(font_loads, { { 1, 1 }, { "Vera", "Vera" } })
    check.same(tree.skin_loads, { "soapbar" })
    check.eq(menu.font, "Vera")
    local column = menu.master[1]
    for i = 1, #column do check.eq(column[i].font, "Vera", "row " .. i .. " font") end
  end)
  zips.ioprefix = ""
  if not ok then error(err, 0) end
end)

check.test("Continue closes the menu; the application goes on", function()
  local state, menu = new_state()
  open(state)
  send(state, click_at(240, 144))
  check.eq(menu.show, false)
  check.eq(state.next, nil)
  check.eq(state:serv_pulse(), nil)
  check.same(log, { "update", "draw" })
end)

check.test("Restart cleans the application state and sets it up again at the end of the pass", function()
  local state, menu = new_state()
  local app = state.now
  open(state)
  for _, m in ipairs(click_at(240, 240)) do win:push_msg(m) end
  check.eq(state:serv_pulse(), nil)
  check.eq(menu.show, false)
  check.same(log, { "update", "draw", "clean", "setup" })
  check.eq(state.now, app)
  check.eq(state.last, app)
  check.eq(state.next, nil)
end)

check.test("Quit ends the main loop at the end of the pass", function()
  local state, menu = new_state()
  open(state)
  for _, m in ipairs(click_at(240, 336)) do win:push_msg(m) end
  check.eq(select("#", state:serv()), 0)
  check.eq(menu.show, false)
  check.same(log, { "update", "draw", "clean" })
end)

check.test("a click outside the buttons does nothing and keeps the menu open", function()
  local state, menu = new_state()
  open(state)
  send(state, click_at(240, 40))
  send(state, click_at(-100, 240))
  check.eq(menu.show, true)
  check.eq(state.next, nil)
end)

check.cases("the layout entry steps the layout mod to its next mode", {
  { name = "with the keys mod", mods = { LAYOUT, KEYS, MENU },
    modes = { "main+keys", "main", "main+keys" } },
  { name = "with nothing to show besides main", mods = { LAYOUT, MENU },
    modes = { "main", "main" } },
}, function(c)
  local state, menu = new_state(c.mods)
  local layout = state.mods[LAYOUT]
  open(state)
  for i, mode in ipairs(c.modes) do
    send(state, click_at(240, 120))
    check.eq(layout.mode, mode, "click " .. i)
    check.eq(menu.layout_widget.text, "Layout: " .. mode, "click " .. i)
    check.eq(menu.show, true, "the menu stays open")
  end
end)

check.test("update and draw run only while the menu is open", function()
  local state, menu = new_state()
  local master = menu.master
  menu.update()
  menu.draw()
  check.eq(master.throb, 0, "not updated while closed")
  check.same(tree.drawn, {}, "not drawn while closed")
  open(state)
  menu.update()
  check.eq(master.throb, 255, "updated once: the blink counter wraps from 0 to 255")
end)

check.test("the menu needs the framework object baked first", function()
  local state = kstate.bake {}
  state.win = win
  check.raises(function() state.require_mod(MENU) end,
    "escape menu: the state has no canvas (bake the framework object before the mods)")
  state = kstate.bake {}
  state.win, state.canvas = win, canvas_standin()
  check.raises(function() state.require_mod(MENU) end,
    "escape menu: the state's framework object has no font manager")
end)

check.done()
