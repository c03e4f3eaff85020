-- The game's own mod: what lasts over every screen of one run.  It loads
-- the pictures, sounds and fonts, plays the music, keeps the high score
-- and the music volume, offers the console its commands, saves screenshots
-- (F12, or the "shot" command), and ends a run that was given a number of
-- seconds.  The screens reach it with state.rebake("gembreak.session").
local kzips = require "morvex.zips"
local look = require "gembreak.look"

local floor, tonumber, print, pairs, format = math.floor, tonumber, print, pairs, string.format

local M = {}

local CONSOLE = "morvex.tindelkit.mods.console"
local ESCMENU = "morvex.tindelkit.mods.escmenu"

local TITLE_FONT = "DejaVuSans-Bold"
local MENU_FONT = "Vera"
local VOICE = "data/kvoices/cmu_us_slt/model_data.bin"

-- The effects, data/gembreak/<name>.wav, by the world's event names.
local EFFECTS = { "bounce", "brick", "hard", "gem", "lose", "level" }

local MUSIC, VOICES = 1, 2      -- the sound manager's stream queues

function M.bake(state, s)
  s.settings = s.settings or {}
  s.high = 0
  s.volume = 60                  -- music volume, 0 to 100
  s.auto = false                 -- the next game is played by the autopilot
  s.shots = 0

  local function tindel() return state.tindel end

  -- True while the escape menu or the console covers the screen: the game
  -- waits under them.
  function s.menu_open()
    local menu = state.mods[ESCMENU]
    return (menu and menu.show) or false
  end

  function s.covered()
    local console = state.mods[CONSOLE]
    return s.menu_open() or (console and console.show) or false
  end

  function s.set_volume(v)
    s.volume = v
    local q = tindel().sounds.queues[MUSIC]
    if q then q.gain = 0.6 * v / 100 end
  end

  function s.beep(name)
    local sounds = tindel().sounds
    local record = sounds.get("gembreak/" .. name)
    if record then sounds.beep(record) end
  end

  -- Speaks a line when the voice's files are there.
  function s.say(text)
    if not s.voice then return end
    local q = tindel().sounds.queues[VOICES]
    if not q then return end
    q.talks = q.talks or {}
    q.talks[#q.talks + 1] = text
  end

  -- Writes the current frame; without a path, the next free
  -- "gembreak-<n>.png" in the current folder.
  function s.shot(path)
    if not path then
      repeat
        s.shots = s.shots + 1
        path = format("gembreak-%d.png", s.shots)
      until not kzips.exists(path)
    end
    local ok, err = look.shot(state, path)
    if ok then print("saved " .. path) else print(err) end
    return ok, err
  end

  -- Console commands: "level 3", "lives 9", "auto", "shot file.png".
  local function world()
    local now = state.now
    return now and now.world
  end

  local commands = {}
  function commands.level(n)
    local w = world()
    if not w then return "level: start a game first" end
    n = tonumber(n)
    if not n or n < 1 or n ~= floor(n) then return "level: give a level number from 1" end
    w:goto_level(n)
    return "level " .. n
  end
  function commands.lives(n)
    local w = world()
    if not w then return "lives: start a game first" end
    n = tonumber(n)
    if not n or n < 1 or n ~= floor(n) then return "lives: give a number from 1" end
    w.lives = n
    return "lives " .. n
  end
  function commands.auto()
    local w = world()
    if not w then return "auto: start a game first" end
    w.auto = not w.auto
    return "autopilot " .. (w.auto and "on" or "off")
  end
  function commands.shot(path)
    s.pending_shot = path or true
    return "a screenshot at the end of this frame"
  end
  s.commands = commands

  function s.setup()
    local t = tindel()
    local fonts, sounds = t.fonts, t.sounds
    local win = state.win
    win:info()
    look.load(t, state.gl, win.width, win.height)
    for i = 1, #EFFECTS do sounds.load("gembreak/" .. EFFECTS[i]) end

    if kzips.exists(fonts.prefix .. TITLE_FONT .. fonts.postfix) then
      fonts.load(TITLE_FONT)
      look.font = TITLE_FONT
    else
      print("gembreak: no " .. TITLE_FONT .. " font; titles use the built-in font")
      look.font = 1
    end
    if kzips.exists(fonts.prefix .. MENU_FONT .. fonts.postfix) then
      fonts.load(MENU_FONT)
      s.menu_font = MENU_FONT
    else
      s.menu_font = 1
    end
    s.voice = kzips.exists(VOICE)

    local music = sounds.queues[MUSIC]
    if music then
      music.oggs = { "gembreak/music" }
      music.ogg_loop = true
      music.state = "play_queue"
    end
    local voices = sounds.queues[VOICES]
    if voices then voices.state = "play_queue" end
    s.set_volume(s.volume)

    local console = state.mods[CONSOLE]
    if console and console.call then
      for name, f in pairs(commands) do console.call[name] = f end
    end
    s.started = state.win:time()
  end

  function s.clean() end

  -- The end of the run: the music stops and its decoder is closed, then
  -- every texture, font and buffer is freed and the sound device closed.
  function s.finish()
    local t = tindel()
    local q = t.sounds.queues and t.sounds.queues[MUSIC]
    if q then
      q.oggs, q.ogg_loop = {}, false
      if q.og then
        q.og:close()
        q.og:destroy()
        q.og = nil
      end
    end
    t.stop()
  end

  function s.update()
    local seconds = s.settings.seconds
    if seconds and state.win:time() - s.started >= seconds and not s.ending then
      s.ending = true
      state.next = true
    end
  end

  -- Drawn after the screens and the mods registered before this one, so a
  -- screenshot holds the menu and the console too.
  function s.draw()
    local pending = s.pending_shot
    if pending then
      s.pending_shot = nil
      s.shot(pending ~= true and pending or nil)
    end
    if state.next == true and s.settings.shot and not s.shot_done then
      s.shot_done = true
      s.shot(s.settings.shot)
    end
  end

  function s.msg(m)
    if m.class == "key" and m.keyname == "f12" and m.action == 1 then
      s.pending_shot = true
      return nil
    end
    return m
  end

  return s
end

return M
