-- The game screen: the ship moves along the bottom with the arrow keys
-- (or A and D, or the mouse) and catches the stars that fall; a round
-- lasts 30 seconds, then a panel shows the score and a button to play
-- again.
local view = require "starcatch.view"
local best = require "starcatch.best"
local zips = require "morvex.zips"

local W, H = view.W, view.H
local SHIP_Y, SHIP_HALF = H - 28, 32   -- the ship's centre line, half its width
local SPEED = 320                      -- units a second
local ROUND = 30                       -- seconds a round
local SHEETS = {
  -- image name (data/<name>.png), sprite width and height as fractions of
  -- the image, the handle (where a sprite is drawn from) likewise
  { "starcatch/ship", 1, 1, 1 / 2, 1 / 2 },
  { "starcatch/stars", 1 / 4, 1, 1 / 8, 1 / 2 },
}
local FONT = "Vera"                    -- data/fonts/Vera.ttf, when there
local ESCMENU = "morvex.tindelkit.mods.escmenu"
local CONSOLE = "morvex.tindelkit.mods.console"

local M = {}

function M.bake(state, play)
  local tindel, gl = state.tindel, state.gl
  local held = {}       -- key name -> true while it is down
  local panel           -- the widgets shown when a round is over

  -- True while the escape menu or the console covers the game.
  local function covered()
    local menu, console = state.mods[ESCMENU], state.mods[CONSOLE]
    return (menu and menu.show) or (console and console.show) or false
  end

  local function drop_star()
    play.stars[#play.stars + 1] = {
      x = math.random(16, W - 16), y = -16,
      speed = math.random(60, 160), frame = math.random(1, 4),
    }
  end

  local function end_round()
    play.over = true
    if play.score > play.best then
      play.best = play.score
      best.write(play.best)
    end
    panel.ids.result.text = ("%d stars (best %d)"):format(play.score, play.best)
    print(("round over: %d stars, best %d"):format(play.score, play.best))
  end

  -- A new round: everything but the best score starts again.
  local function new_round()
    play.x, play.stars, play.score, play.ticks, play.over = W / 2, {}, 0, 0, false
  end

  -- Not GPU work: the round, the best score, the widgets and the console's
  -- commands.
  function play.setup()
    new_round()
    play.best = best.read()
    local fonts = tindel.fonts
    play.font = zips.exists(fonts.prefix .. FONT .. fonts.postfix) and FONT or 1

    local widgets = state.rebake("morvex.tindelkit.widgets")
    panel = widgets.setup({ hx = W, hy = H, font = play.font })
    panel.ids = {}
    local box = panel:add({ pxf = 1 / 4, pyf = 1 / 4, hxf = 1 / 2, hyf = 1 / 2,
      color = 0xff1c2a4a, text_size = 20 })
    box:add({ id = "result", pxf = 0, pyf = 0.15, hxf = 1, hyf = 0.25, text = "",
      text_color = 0xffffffff })
    box:add({ class = "button", id = "again", text = "Play again", color = 0xff40c060,
      pxf = 0.2, pyf = 0.55, hxf = 0.6, hyf = 0.3,
      hooks = { click = function() new_round() end } })
    panel:layout()

    local console = state.mods[CONSOLE]
    if console then
      function console.call.stars(n)
        for _ = 1, tonumber(n) or 1 do drop_star() end
        return #play.stars .. " stars falling"
      end
      function console.call.over() end_round() end
      -- What a platform does when it takes the GL context away and gives
      -- it back: every texture, sheet, font and sound is freed, then
      -- loaded again under its id.
      function console.call.lose()
        state.stop()
        state.start()
        return "context lost and regained"
      end
      -- Edit this file, then type "reload": the screen is read again and
      -- starts afresh (the textures and sounds stay loaded).
      function console.call.reload()
        package.loaded["starcatch.play"] = nil
        state.baked["starcatch.play"] = nil
        state.next = "starcatch.play"
      end
    end
  end

  function play.clean() end

  -- GPU and sound work: loading is by id, so after a lost context the
  -- managers have reloaded everything already and these calls find it.
  function play.start()
    if play.font ~= 1 then tindel.fonts.load(FONT, FONT) end
    tindel.sheets.loads_and_chops(SHEETS)
    tindel.sounds.loads({ "starcatch/catch", "starcatch/bump" })
  end

  function play.stop() end

  function play.update()
    if covered() then
      held = {}   -- a key let go under the menu sends its release there
      return
    end
    if play.over then
      panel:update()
      return
    end
    local dt = state.frame_rate
    play.ticks = play.ticks + 1

    local dx = 0
    if held.left or held.a then dx = dx - SPEED * dt end
    if held.right or held.d then dx = dx + SPEED * dt end
    local x = math.max(SHIP_HALF, math.min(W - SHIP_HALF, play.x + dx))
    if x ~= play.x and (x == SHIP_HALF or x == W - SHIP_HALF) then
      tindel.beep("starcatch/bump")   -- it has just reached an edge
    end
    play.x = x

    if play.ticks % 30 == 1 then drop_star() end
    local kept = {}
    for _, s in ipairs(play.stars) do
      s.y = s.y + s.speed * dt
      if math.abs(s.x - play.x) < SHIP_HALF and math.abs(s.y - SHIP_Y) < 20 then
        play.score = play.score + 1
        tindel.beep("starcatch/catch")
      elseif s.y < H + 16 then
        kept[#kept + 1] = s
      end
    end
    play.stars = kept

    if play.ticks * dt >= ROUND then end_round() end
  end

  -- Text `size` units high with its top-left corner at (x, y), or its
  -- top-right corner when `right` is set.
  local function text(str, x, y, size, right)
    local font = state.canvas.font
    font.set(tindel.fonts.get(play.font))
    font.set_size(size)
    if right then x = x - font.width(str) end
    font.set_xy(x, y)
    font.draw(str)
  end

  function play.draw()
    view.begin(state)
    local stars = tindel.sheets.get("starcatch/stars")
    for _, s in ipairs(play.stars) do
      stars:draw(s.frame, s.x, s.y, s.y, 32)   -- turning as it falls, 32 wide
    end
    tindel.sheets.get("starcatch/ship"):draw(1, play.x, SHIP_Y)

    view.color(gl, 0xffe070)
    text("Stars " .. play.score, 8, 8, 16)
    local left = math.max(0, ROUND - play.ticks * state.frame_rate)
    text(("%d s"):format(math.ceil(left)), W - 8, 8, 16, true)

    if play.over then panel:draw() end
  end

  function play.msg(m)
    if m.class == "key" then
      held[m.keyname] = m.action ~= -1   -- 1 down, 0 repeat, -1 up
      if play.over and m.action == 1 and m.keyname == "return" then new_round() end
    elseif m.class == "mouse" and m.xraw then
      local x, y = view.xy(state, m.xraw, m.yraw)
      if play.over then
        panel:msg({ class = "mouse", action = m.action, x = x, y = y, keycode = m.keycode })
      else
        play.x = math.max(SHIP_HALF, math.min(W - SHIP_HALF, x))
      end
    end
  end

  return play
end

return M
