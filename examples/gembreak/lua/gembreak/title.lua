-- The title screen: the game's name over a row of bricks, a small widget
-- menu (Play, Watch the demo, the music volume), the high score and the
-- keys.  Left alone for a while it starts the demo.
local look = require "gembreak.look"

local sin, floor, format = math.sin, math.floor, string.format

local M = {}

local IDLE_TICKS = 600            -- 10 s untouched: the demo starts

local HELP = {
  "Left / Right or the mouse: move     Space or a click: launch",
  "Esc: menu     ` (left of 1): status and console     F12: screenshot",
}

function M.bake(state, title)
  local session = state.rebake("gembreak.session")

  local function play(auto)
    session.auto = auto
    state.next = "gembreak.play"
  end

  local hooks = {}
  function hooks.click(w)
    if w.id == "play" then play(false) elseif w.id == "demo" then play(true) end
  end

  function title.setup()
    title.ticks = 0
    local kwidgets = state.rebake("morvex.tindelkit.widgets")
    local kdata = state.rebake("morvex.tindelkit.widgets.data")
    local master = kwidgets.setup({ hx = look.W, hy = look.H, font = session.menu_font, hooks = hooks })
    master.ids = {}
    local column = master:add({ class = "flow", px = 200, py = 244, hx = 240, hy = 168, mx = 1 })
    column:add({ id = "play", text = "Play", color = 0xff30c878, text_color = 0xff0b1a10,
      text_size = 26, sy = 1.3 })
    column:add({ sy = 0.12 })
    column:add({ id = "demo", text = "Watch the demo", color = 0xff4890f8, text_color = 0xff06122a,
      text_size = 20 })
    column:add({ id = "music_label", text = "Music volume", text_color = 0xffc8d0ff,
      text_size = 16, sy = 0.7 })
    local volume = kdata.new_data({ max = 100, step = 10, num = session.volume,
      hooks = { value = function(d) session.set_volume(d.num) end } })
    volume:value(session.volume)
    column:add({ id = "music", class = "slide", datx = volume, data = volume,
      color = 0xffffd070, text_color = 0xff302000, text_size = 16, sy = 0.8 })
    master:layout()
    title.master = master
    title.volume = volume
  end

  function title.clean()
    if title.master then title.master:clean_all() end
    title.master = nil
  end

  function title.update()
    if session.covered() then return end
    title.ticks = title.ticks + 1
    title.master:update()
    if title.ticks >= IDLE_TICKS then play(true) end
  end

  function title.msg(m)
    local class = m.class
    if class == "mouse" then
      title.ticks = 0
      if m.xraw and m.yraw then
        m.x, m.y = look.view_xy(state, m.xraw, m.yraw)
      end
      title.master:msg(m)
    elseif class == "key" then
      title.ticks = 0
      if m.action == 1 and (m.keyname == "space" or m.keyname == "return" or m.keyname == "enter") then
        play(false)
      end
    end
  end

  function title.draw()
    local gl = state.gl
    look.begin(state)
    look.backdrop(state)

    -- A row of bricks that ripples across the top, and the name.
    local bricks = state.tindel.sheets.get(look.SHEETS[1][1])
    local t = title.ticks or 0
    gl.Color(1, 1, 1, 1)
    for i = 0, 9 do
      local y = 70 + 6 * sin(t / 20 + i * 0.6)
      bricks:draw(i % 6 + 1, 50 + i * 60, y, nil, 56, 24)
    end
    local gems = state.tindel.sheets.get(look.SHEETS[2][1])
    gems:draw(1 + floor(t / 30) % 4, 320, 216, 12 * sin(t / 25), 36)

    look.text(state, "GEM BREAK", 320, 104, 64, 0xffe070, 1, "centre")
    look.text(state, "break the bricks, catch the gems", 320, 176, 18, 0xc8d0ff, 1, "centre")
    if session.high > 0 then
      look.text(state, format("High score %d", session.high), 320, 418, 16, 0xffd070, 1, "centre")
    end
    for i = 1, #HELP do
      look.text(state, HELP[i], 320, 442 + 15 * (i - 1), 11, 0x9098c0, 1, "centre", true)
    end

    gl.MatrixMode(gl.MODELVIEW)
    gl.PushMatrix()
    title.master:draw()
    gl.PopMatrix()
  end

  return title
end

return M
