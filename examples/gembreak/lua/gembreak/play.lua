-- The game screen: the world stepped once a tick, drawn with the sprite
-- sheets, its events heard as sounds.  In a demo the autopilot plays until
-- a key or the mouse takes over; a game that is over goes back to the
-- title at the next key or click (a demo starts again by itself).
local world = require "gembreak.world"
local look = require "gembreak.look"

local sin, min, format, time, tostring = math.sin, math.min, string.format, os.time, tostring

local M = {}

local OVER_TICKS = 180            -- a demo's "Game over" shows this long
local LEVEL_WORDS = { "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten" }

function M.bake(state, play)
  local session = state.rebake("gembreak.session")

  local function new_world()
    local seed = session.settings.seed
    if seed then
      -- The next game of the run gets the next seed, so games differ.
      session.settings.seed = seed % 2147483646 + 1
    else
      seed = time() % 2147483646 + 1
    end
    play.world = world.new({ seed = seed, auto = session.auto })
    play.over_ticks = 0
  end

  local function level_words(n)
    return "Level " .. (LEVEL_WORDS[n] or tostring(n))
  end

  function play.setup()
    new_world()
    session.say(level_words(1))
  end

  function play.clean()
    local w = play.world
    if w and w.score > session.high then session.high = w.score end
  end

  local function back_to_title()
    state.next = "gembreak.title"
  end

  -- The player takes over a demo with any key or mouse action.
  local function take_over(w)
    if w.auto then
      w.auto = false
      session.auto = false
    end
  end

  local HELD = { left = "left", a = "left", right = "right", d = "right" }
  local LAUNCH = { space = true, up = true, w = true, ["return"] = true, enter = true }

  function play.msg(m)
    local w = play.world
    if m.class == "key" then
      local name, action = m.keyname, m.action
      if action == 1 then
        if w.over then
          if not w.auto then back_to_title() end
          return
        end
        take_over(w)
      end
      local held = HELD[name]
      if held then
        w.input[held] = action ~= -1
      elseif LAUNCH[name] and action == 1 then
        w.input.launch = true
      end
    elseif m.class == "mouse" then
      if m.action == 1 then
        if w.over then
          if not w.auto then back_to_title() end
          return
        end
        take_over(w)
        w.input.launch = true
      end
      if m.xraw and m.yraw and not w.auto then
        local x = look.view_xy(state, m.xraw, m.yraw)
        w.input.target = x
      end
    end
  end

  function play.update()
    if session.covered() then return end
    local w = play.world
    local events = w:tick()
    for i = 1, #events do
      local e = events[i]
      if e == "over" then
        if w.score > session.high then session.high = w.score end
      elseif e == "level" then
        session.say(level_words(w.level))
        session.beep("level")
      else
        session.beep(e)
      end
    end
    if w.over then
      play.over_ticks = play.over_ticks + 1
      if w.auto and play.over_ticks >= OVER_TICKS then new_world() end
    end
  end

  --------------------------------------------------------------------------------
  -- Drawing

  local function draw_bricks(w, sheet)
    local gl = state.gl
    gl.Color(1, 1, 1, 1)
    local bricks = w.bricks
    for i = 1, #bricks do
      local k = bricks[i]
      if k.hits > 0 then
        local sprite = k.kind
        if k.kind == 7 and k.hits == 1 then sprite = 8 end
        sheet:draw(sprite, k.x + k.w / 2, k.y + k.h / 2, nil, k.w, k.h)
      end
    end
  end

  local function draw_shards(w)
    local gl, flat = state.gl, state.canvas.flat
    local shards = w.shards
    for i = 1, #shards do
      local s = shards[i]
      local a = min(1, s.life / 20)
      look.color(gl, look.BRICK_COLOURS[s.kind] or 0xffffff, a)
      local h = s.size / 2
      flat.quad(s.x - h, s.y - h, s.x + h, s.y + h)
    end
  end

  local function draw_gems(w, sheet)
    local gl = state.gl
    local gems = w.gems
    for i = 1, #gems do
      local g = gems[i]
      gl.Color(1, 1, 1, 1)
      sheet:draw(g.kind, g.x, g.y, 18 * sin(g.spin / 57.3), 26)
      -- A spark that comes and goes on each falling stone.
      local a = 0.5 + 0.5 * sin(g.spin / 20 + i)
      gl.Color(a, a, a, a)
      sheet:draw(look.SPARK, g.x + 7, g.y - 8, g.spin, 20)
    end
  end

  local function draw_hud(w, gems)
    local gl, flat = state.gl, state.canvas.flat
    gl.Color(0, 0, 0, 0.55)
    flat.quad(0, 0, look.W, world.TOP)
    look.color(gl, 0x8090ff, 0.5)
    flat.quad(0, world.TOP - 2, look.W, world.TOP)
    look.text(state, format("SCORE %06d", w.score), 12, 9, 22, 0xffffff, 1)
    look.text(state, format("LEVEL %d", w.level), 320, 9, 22, 0xffe070, 1, "centre")
    gl.Color(1, 1, 1, 1)
    local n = min(w.lives, 8)
    for i = 1, n do gems:draw(look.HEART, look.W - 20 - (i - 1) * 26, 20, nil, 24) end
  end

  local function draw_messages(w)
    local gl, flat = state.gl, state.canvas.flat
    local t = w.ticks
    if w.banner > 0 and not w.over then
      local a = min(1, w.banner / 30)
      look.text(state, format("LEVEL %d", w.level), 320, 290, 48, 0xffe070, a, "centre")
    end
    if w.auto and not w.over then
      local a = 0.6 + 0.4 * sin(t / 15)
      look.text(state, "DEMO  -  press a key or click to play", 320, 400, 18, 0xc8d0ff, a, "centre")
    elseif w.ball.stuck and not w.over and w.banner < 90 then
      look.text(state, "Space or a click launches the ball", 320, 400, 18, 0xc8d0ff, 1, "centre")
    end
    if w.over then
      gl.Color(0, 0, 0, 0.6)
      flat.quad(0, 0, look.W, look.H)
      look.text(state, "GAME OVER", 320, 170, 64, 0xff6070, 1, "centre")
      look.text(state, format("Score %d", w.score), 320, 250, 28, 0xffffff, 1, "centre")
      if w.score >= session.high and w.score > 0 then
        look.text(state, "A new high score!", 320, 290, 22, 0xffe070, 1, "centre")
      end
      if not w.auto then
        look.text(state, "Press a key or click for the title", 320, 350, 18, 0xc8d0ff, 1, "centre")
      end
    end
  end

  function play.draw()
    local w = play.world
    local sheets = state.tindel.sheets
    local bricks = sheets.get(look.SHEETS[1][1])
    local gems = sheets.get(look.SHEETS[2][1])
    local paddle = sheets.get(look.SHEETS[3][1])
    look.begin(state)
    look.backdrop(state)
    draw_bricks(w, bricks)
    draw_shards(w)
    draw_gems(w, gems)
    local gl, p, b = state.gl, w.paddle, w.ball
    gl.Color(1, 1, 1, 1)
    paddle:draw(1, p.x, world.PADDLE_Y, nil, p.w, 24)
    if not w.over then gems:draw(look.BALL, b.x, b.y, nil, 2 * world.BALL_R + 2) end
    draw_hud(w, gems)
    draw_messages(w)
    -- Under the escape menu the game waits, dimmed.
    if session.menu_open() then
      gl.Color(0, 0, 0, 0.45)
      state.canvas.flat.quad(0, 0, look.W, look.H)
    end
  end

  return play
end

return M
