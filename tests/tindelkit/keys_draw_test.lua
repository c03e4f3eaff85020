-- The on-screen keyboard on a real window (headless, 640x480) with the
-- framework object, its canvas and the widget skin: shown in the layout
-- mode "main+keys" it is drawn into the keys area and nowhere else, and a
-- click at a key's place on the window queues that key's press and release.
local check = require "check"
local wintest = require "wintest"

local win = wintest.headless({ width = 640, height = 480 })
local kstate = require "morvex.tindelkit.state"
local ktindel = require "morvex.tindelkit"
local gles = require "gles"
local glframe = require "glframe"

local LAYOUT = "morvex.tindelkit.mods.layout"
local KEYS = "morvex.tindelkit.mods.keys"
local W, H = 640, 480

local gl = gles.gles1

-- The application state clears the whole window to magenta and records
-- every message it receives.
local seen = {}
package.preload["fixture.app"] = function()
  return { bake = function(state, t)
    function t.draw()
      gl.Viewport(0, 0, W, H)
      gl.ClearColor(1, 0, 1, 1)
      gl.Clear(gl.COLOR_BUFFER_BIT)
    end
    function t.msg(m) seen[#seen + 1] = m end
    return t
  end }
end

local state = kstate.bake {}
state.win, state.gl = win, gl
ktindel.bake { state = state, disable_sounds = true }
local layout = state.require_mod(LAYOUT)
layout.mode = "main+keys"
local keys = state.require_mod(KEYS)
state.next = "fixture.app"
state.change()
state.start()

check.test("the keyboard fills the keys area and draws nowhere else", function()
  state:serv_pulse()
  local area = layout.keys
  check.same({ area.active, area.x, area.y, area.w, area.h }, { true, 0, 320, 640, 160 })
  check.same({ keys.top.hx, keys.top.hy, keys.master.text_size }, { 640, 160, 26 })
  local rows = glframe.rows(W, H)
  local outside, magenta_inside = 0, 0
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local i = (y * W + x) * 4
      local r, g, b = rows:byte(i + 1, i + 3)
      local magenta = r == 255 and g == 0 and b == 255
      if y < 320 then
        if not magenta then outside = outside + 1 end
      elseif magenta then
        magenta_inside = magenta_inside + 1
      end
    end
  end
  check.eq(outside, 0, "pixels changed above the keys area")
  check.eq(magenta_inside, 0, "pixels of the keys area left undrawn")
  -- Every key's body, away from its bevel and its label, is the key
  -- colour 0xcccccc, darkened to 12/16 unless the key is under the pointer
  -- (the top-left one: the master's hover starts at 0, 0).
  check.eq(keys.master.over, keys.top[1][1])
  for row = 0, 4 do
    for col = 0, 9 do
      local v = keys.master.over == keys.top[row + 1][col + 1] and 0xcc or 0xcc * 12 / 16
      check.same(glframe.at(rows, W, col * 64 + 8, 320 + row * 32 + 16), { v, v, v },
        "key " .. row .. "," .. col)
    end
  end
end)

check.cases("a click on the window at a key queues its press and release", {
  { name = "q", x = 20, y = 320 + 32 + 10, want = { "", "q" } },
  { name = "<", x = 10, y = 320 + 4 * 32 + 10, want = { "back", "" } },
  { name = ">", x = 630, y = 320 + 4 * 32 + 10, want = { "delete", "" } },
}, function(c)
  for k in pairs(seen) do seen[k] = nil end
  win:push_msg({ class = "mouse", action = 1, keycode = 1, x = c.x, y = c.y, time = 1 })
  win:push_msg({ class = "mouse", action = -1, keycode = 1, x = c.x, y = c.y, time = 1 })
  state:serv_pulse()
  local got = {}
  for _, m in ipairs(seen) do
    if m.class == "key" then got[#got + 1] = { m.action, m.keycode, m.keyname, m.ascii } end
  end
  check.same(got, { { 1, 0, c.want[1], c.want[2] }, { -1, 0, c.want[1], c.want[2] } })
end)

check.done()
