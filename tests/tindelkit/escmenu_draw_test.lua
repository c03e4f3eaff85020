-- The escape menu drawn with the real framework on a headless 640 x 360
-- window and read back: the 480 x 480 view fitted as a centred square 360
-- pixels tall, its rows in the built-in look with the 8x8 font, hover and
-- press, the soapbar skin and the font "Vera" when their files exist, the
-- same frame after the GL context is lost and found again; and a whole
-- application run whose clicks on the menu restart it, step the layout and
-- quit, ending with status 0.
local check = require "check"
local wintest = require "wintest"
local glframe = require "glframe"

local W, H = 640, 360
local win = wintest.headless { width = W, height = H }
local gles = require "gles"
local zips = require "morvex.zips"
local kit = require "morvex.tindelkit"
local kstate = require "morvex.tindelkit.state"

local floor, max, min = math.floor, math.max, math.min
local gl = gles.gles1

local MENU = "morvex.tindelkit.mods.escmenu"
local LAYOUT = "morvex.tindelkit.mods.layout"
local KEYS = "morvex.tindelkit.mods.keys"

-- The menu's square on the window: 360 pixels for 480 view units, from
-- x = 140.
local S, X0 = H / 480, (W - H) / 2

-- Window pixel (x, y) of menu point (mx, my).
local function window_at(mx, my)
  return X0 + mx * S, my * S
end

-- Framework printing ("Loading font ...") kept out of the test output.
local quietly = check.quietly

--------------------------------------------------------------------------------
-- Files: nothing, the soapbar images, the font Vera (the Debian sans font
-- under that name), or both

local SKIN_DIR = "/data/kskins/soapbar/"
local SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local sans = check.read(SANS)

local function assets(tag, skin, vera)
  local files = {}
  if skin then
    for _, part in ipairs({ "border", "buttof", "button", "buttin" }) do
      files["data/kskins/soapbar/" .. part .. ".png"] =
        assert(check.read(check.src .. SKIN_DIR .. part .. ".png"))
    end
  end
  if vera then files["data/fonts/Vera.ttf"] = assert(sans, SANS .. " (fonts-dejavu-core)") end
  return check.tree(check.tmpdir(tag), files)
end

local PLAIN = assets("plain")
local SKINNED = assets("skinned", true)
local VERA = assets("vera", false, true)

-- A new state with the framework object baked, reading files from `dir`,
-- and the mods registered (the menu by default); the menu open.
local function new_menu(dir, mods)
  zips.ioprefix = dir .. "/"
  local state = kstate.bake()
  state.win, state.gl = win, gl
  quietly(function()
    kit.bake { state = state, disable_sounds = true }
    for _, name in ipairs(mods or { MENU }) do state.require_mod(name) end
  end)
  local menu = state.mods[MENU]
  menu.msg({ class = "key", keyname = "escape", action = -1, ascii = "", keycode = 27 })
  check.eq(menu.show, true, "open")
  return state, menu
end

local BG = { 100, 100, 100 }

-- Clears the window to the grey BG, draws the menu and reads the frame
-- back: returns the rows (RGBA, top row first) and a reader px(x, y).
local function frame(menu)
  glframe.begin(gl, W, H, BG)
  menu.draw()
  local rows = glframe.rows(W, H)
  return rows, function(x, y) return glframe.at(rows, W, x, y) end
end

local near = glframe.near

local function rgb(c, k)
  k = k or 1
  local r, g, b = floor(c / 65536) % 256, floor(c / 256) % 256, c % 256
  return { floor(r * k + 0.5), floor(g * k + 0.5), floor(b * k + 0.5) }
end

-- The pixel at menu point (mx, my).
local function px_at(px, mx, my)
  local x, y = window_at(mx, my)
  return px(floor(x), floor(y))
end

-- The box (in menu units) around the text pixels (all channels below 40)
-- inside the rectangle (x0, y0)-(x1, y1) of menu units; nil when none.
local function ink_box(px, x0, y0, x1, y1)
  local wx0, wy0 = window_at(x0, y0)
  local wx1, wy1 = window_at(x1, y1)
  local box
  for y = floor(wy0), floor(wy1) - 1 do
    for x = floor(wx0), floor(wx1) - 1 do
      local p = px(x, y)
      if p[1] < 40 and p[2] < 40 and p[3] < 40 then
        local mx, my = (x - X0) / S, y / S
        if not box then
          box = { mx, my, mx + 1 / S, my + 1 / S }
        else
          box = { min(box[1], mx), min(box[2], my), max(box[3], mx + 1 / S), max(box[4], my + 1 / S) }
        end
      end
    end
  end
  return box
end

-- The built-in 8x8 font at text size 32: 32 units a character, its
-- glyphs' pixels inside the cell; the text is centred in its row.
local function builtin_text_box(text, top, hy)
  local w = 32 * #text
  return { (480 - w) / 2, top + (hy - 32) / 2, (480 + w) / 2, top + (hy + 32) / 2 }
end

local function within(box, outer, slack, what)
  check.ok(box, what .. ": some text drawn")
  local ok = box[1] >= outer[1] - slack and box[2] >= outer[2] - slack
    and box[3] <= outer[3] + slack and box[4] <= outer[4] + slack
  check.ok(ok, ("%s: text at %.1f,%.1f-%.1f,%.1f outside %.1f,%.1f-%.1f,%.1f"):format(what,
    box[1], box[2], box[3], box[4], outer[1], outer[2], outer[3], outer[4]))
end

--------------------------------------------------------------------------------
-- The built-in look

local FIVE = {
  { text = "Continue", color = 0xff44ff44, top = 96, hy = 96 },
  { text = "Restart", color = 0xffffff44, top = 192, hy = 96 },
  { text = "Quit", color = 0xffff4444, top = 288, hy = 96 },
}
local SIX = {
  { text = "Layout: main", color = 0xffcccccc, top = 80, hy = 80 },
  { text = "Continue", color = 0xff44ff44, top = 160, hy = 80 },
  { text = "Restart", color = 0xffffff44, top = 240, hy = 80 },
  { text = "Quit", color = 0xffff4444, top = 320, hy = 80 },
}

check.test("closed, the menu draws nothing", function()
  local state, menu = new_menu(PLAIN)
  menu.msg({ class = "key", keyname = "escape", action = -1, ascii = "", keycode = 27 })
  check.eq(menu.show, false)
  local rows = frame(menu)
  check.eq(rows, string.rep(string.char(BG[1], BG[2], BG[3], 255), W * H))
end)

check.cases("the rows drawn in the built-in look with the 8x8 font", {
  { name = "five rows", mods = { MENU }, rows = FIVE, first = 96, last = 384 },
  { name = "six rows with the layout mod", mods = { LAYOUT, MENU }, rows = SIX, first = 80, last = 400 },
}, function(c)
  local state, menu = new_menu(PLAIN, c.mods)
  check.eq(menu.font, 1)
  local _, px = frame(menu)
  for _, r in ipairs(c.rows) do
    local mid = r.top + r.hy / 2
    -- Not under the pointer: the body at 12/16 of the colour, left and
    -- right of the text.
    near(px_at(px, 40, mid), rgb(r.color, 12 / 16), r.text .. " body, left")
    near(px_at(px, 440, mid), rgb(r.color, 12 / 16), r.text .. " body, right")
    within(ink_box(px, 4, r.top + 4, 476, r.top + r.hy - 4), builtin_text_box(r.text, r.top, r.hy),
      1, r.text)
  end
  -- The empty rows above and below, and the bands left and right of the
  -- square, show what was there.
  near(px_at(px, 240, c.first / 2), BG, "empty row on top")
  near(px_at(px, 240, (c.last + 480) / 2), BG, "empty row at the bottom")
  near(px(floor(X0) - 2, H / 2), BG, "left of the square")
  near(px(floor(X0 + H) + 1, H / 2), BG, "right of the square")
  local r = c.rows[#c.rows - 1]
  near(px_at(px, 4, r.top + r.hy / 2), rgb(r.color, 12 / 16), "the rows fill the square's width")
  near(px_at(px, 476, r.top + r.hy / 2), rgb(r.color, 12 / 16), "the rows fill the square's width")
end)

check.cases("under the pointer a button is drawn lighter, pressed its bevel turns", {
  { name = "over Quit", actions = { 0 }, k = 1, bevel_top = "light" },
  { name = "pressed on Quit", actions = { 1 }, k = 14 / 16, bevel_top = "dark" },
}, function(c)
  local state, menu = new_menu(PLAIN)
  local x, y = window_at(240, 336)
  for _, a in ipairs(c.actions) do
    menu.msg({ class = "mouse", action = a, x = x, y = y, xraw = x, yraw = y, keycode = a ~= 0 and 1 or 0 })
  end
  check.eq(menu.master.over, menu.master.ids.quit)
  check.eq(menu.show, true, "a press alone does nothing")
  local _, px = frame(menu)
  local quit = rgb(0xffff4444, c.k)
  near(px_at(px, 40, 336), quit, "Quit body")
  near(px_at(px, 40, 144), rgb(0xff44ff44, 12 / 16), "Continue stays as it was")
  -- The top edge: white at a quarter over the body, or black at a quarter.
  local top = px_at(px, 40, 288.5)
  local want
  if c.bevel_top == "light" then
    want = { quit[1] * 0.75 + 64, quit[2] * 0.75 + 64, quit[3] * 0.75 + 64 }
  else
    want = { quit[1] * 0.75, quit[2] * 0.75, quit[3] * 0.75 }
  end
  near(top, want, "Quit's top edge", 4)
end)

--------------------------------------------------------------------------------
-- The soapbar skin and the font Vera

-- The image of a skin part as premultiplied r, g, b, a bytes: img(x, y).
local function skin_image(part)
  return (glframe.png(check.src .. SKIN_DIR .. part .. ".png"))
end

-- The five rows drawn with the soapbar skin and the built-in font.
local function check_skinned(px, what)
  -- Half-way down a button the nine-patch shows the middle row of the
  -- image (texel row 64), tinted by 12/16 of the colour, over the grey.
  local t = skin_image("button")(64, 64)
  for _, r in ipairs(FIVE) do
    local c, mid = rgb(r.color, 12 / 16), r.top + r.hy / 2
    local want = {}
    for i = 1, 3 do want[i] = t[i] * c[i] / 255 + BG[i] * (1 - t[4] / 255) end
    near(px_at(px, 40, mid), want, what .. ": " .. r.text .. " body", 3)
    within(ink_box(px, 20, r.top + 4, 460, r.top + r.hy - 4),
      builtin_text_box(r.text, r.top, r.hy), 3, what .. ": " .. r.text)
  end
  -- The image reaches 15 units past each button: its shadow darkens the
  -- empty row just above Continue, which the built-in look leaves alone.
  local shade = px_at(px, 240, 94.5)
  check.ok(shade[1] < BG[1] - 10, what .. ": shadow above Continue: " .. table.concat(shade, ","))
  near(px_at(px, 240, 40), BG, what .. ": the empty row away from the button")
end

check.test("with the soapbar images the buttons are drawn with the skin", function()
  local state, menu = new_menu(SKINNED)
  check.eq(state.rebake("morvex.tindelkit.widgets.skin").mode, "soapbar")
  check.eq(menu.font, 1, "no Vera file: the built-in font")
  local _, px = frame(menu)
  check_skinned(px, "soapbar")
end)

check.test("with the file of Vera the menu's text is drawn in it", function()
  if not sans then error(SANS .. " is missing (fonts-dejavu-core, scripts/install-deps.sh)") end
  local state, menu = new_menu(VERA)
  check.eq(menu.font, "Vera")
  local record = state.tindel.fonts.get("Vera")
  check.eq(record and record.filename, "Vera")
  local _, px = frame(menu)
  local font = state.canvas.font
  for _, r in ipairs(FIVE) do
    font.set(record)
    font.set_size(32)
    local w = font.width(r.text)
    check.ok(w < 32 * #r.text * 0.8, r.text .. " narrower than in the 8x8 font")
    -- Centred, moved up by an eighth of the size as loaded fonts are.
    local x, y = (480 - w) / 2, r.top + (r.hy - 32) / 2 - 4
    local box = ink_box(px, 4, r.top + 4, 476, r.top + r.hy - 4)
    within(box, { x, y, x + w, y + 40 }, 2, r.text)
    check.ok(box[3] - box[1] > 0.75 * w, r.text .. " spans its width")
  end
end)

-- The framework's stop and start, as on a lost GL context: every font
-- and texture freed, then loaded again under its id.
local function lose_context(state)
  quietly(function()
    state.tindel.stop()
    state.tindel.start()
  end)
end

check.test("after the context is lost and found, the menu draws in Vera as before", function()
  if not sans then error(SANS .. " is missing (fonts-dejavu-core, scripts/install-deps.sh)") end
  local state, menu = new_menu(VERA)
  local before = frame(menu)
  local old = state.tindel.fonts.get("Vera")
  lose_context(state)
  local new = state.tindel.fonts.get("Vera")
  check.ok(new and new ~= old, "Vera loaded again")
  check.ok(frame(menu) == before, "the same frame")
end)

check.test("after the context is lost and found, the menu draws with the skin again", function()
  local state, menu = new_menu(SKINNED)
  local before = frame(menu)
  lose_context(state)
  local after, px = frame(menu)
  check_skinned(px, "after stop and start")
  check.ok(after == before, "the same frame: the skin's images come back with their filter")
end)

--------------------------------------------------------------------------------
-- A whole run

-- The entry script: window, framework, the layout, keys and escape-menu
-- mods and an application state that clicks its way through the menu with
-- messages queued on the window, as a pointer would.
local ENTRY = [[
local kwin = require "morvex.win"
local kstate = require "morvex.tindelkit.state"
local win = kwin.create({ width = 640, height = 360 })
win:context()
local state = kstate.bake({})
state.win, state.gl = win, require("gles").gles1
require("morvex.tindelkit").bake({ state = state, disable_sounds = true })
state.require_mod("morvex.tindelkit.mods.layout")
state.require_mod("morvex.tindelkit.mods.keys")
state.require_mod("morvex.tindelkit.mods.escmenu")
state.next = "probe.app"
state.change()
state.start()
state:serv()
print("serv returned")
]]

local APP = [[
local M = {}
-- Six rows of 80 units on a square 360 pixels tall from x = 140.
local function click(win, row)
  local x, y = 140 + 240 * 0.75, (row - 0.5) * 80 * 0.75
  win:push_msg({ class = "key", keyname = "escape", action = 1, ascii = "", keycode = 27, time = 0 })
  win:push_msg({ class = "key", keyname = "escape", action = -1, ascii = "", keycode = 27, time = 0 })
  win:push_msg({ class = "mouse", action = 1, x = x, y = y, keycode = 1, time = 0 })
  win:push_msg({ class = "mouse", action = -1, x = x, y = y, keycode = 1, time = 0 })
end
function M.bake(state, app)
  local setups, ticks, passes = 0, 0, 0
  function app.setup()
    setups = setups + 1
    ticks = 0
    print("setup " .. setups)
  end
  function app.clean() print("clean") end
  function app.update()
    ticks, passes = ticks + 1, passes + 1
    -- A click that missed its entry would leave the loop running.
    if passes > 100 then
      print("gave up")
      state.next = true
      return
    end
    if ticks ~= 1 then return end
    local menu = state.mods["morvex.tindelkit.mods.escmenu"]
    local layout = state.mods["morvex.tindelkit.mods.layout"]
    if setups == 1 then
      click(state.win, 4)          -- Restart
    elseif layout.mode == "main" then
      print("menu shown: " .. tostring(menu.show))
      click(state.win, 2)          -- Layout: opens the menu again, clicked
      app.update_after_layout = true
    end
  end
  function app.draw()
    local menu = state.mods["morvex.tindelkit.mods.escmenu"]
    if app.update_after_layout and menu.show then
      app.update_after_layout = false
      print("layout " .. state.mods["morvex.tindelkit.mods.layout"].mode .. ", "
        .. menu.layout_widget.text .. ", menu shown: " .. tostring(menu.show))
      -- The menu is still open: Quit is clicked straight away.
      local x, y = 140 + 240 * 0.75, 4.5 * 80 * 0.75
      state.win:push_msg({ class = "mouse", action = 1, x = x, y = y, keycode = 1, time = 0 })
      state.win:push_msg({ class = "mouse", action = -1, x = x, y = y, keycode = 1, time = 0 })
    end
  end
  return app
end
return M
]]

check.test("a run: Restart sets the application up again, Layout steps it, Quit ends with 0", function()
  local dir = check.tree(check.tmpdir("run"), {
    ["lua/init.lua"] = ENTRY,
    ["lua/probe/app.lua"] = APP,
    ["input/proc/bus/input/devices"] = "",
  })
  local r = check.morvex_run({ "-l", "start" }, { cwd = dir,
    env = { DISPLAY = false, MORVEX_INPUT_ROOT = dir .. "/input" } })
  check.eq(r.err, "")
  check.eq(r.status, 0)
  local lines = {}
  for line in r.out:gmatch("[^\n]+") do
    if not line:match("^Loading font") then lines[#lines + 1] = line end
  end
  check.same(lines, {
    "setup 1",
    "clean",
    "setup 2",
    "menu shown: false",
    "layout main+keys, Layout: main+keys, menu shown: true",
    "clean",
    "serv returned",
  })
end)

check.done()
