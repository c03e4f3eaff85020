-- Gem Break: break the bricks with the ball, catch the gems that fall out
-- of them.  Run with "morvex -l start" from the folder the build makes for
-- it (build/examples/gembreak), where "lua" holds these scripts and "data"
-- the pictures, sounds and fonts the build made.
--
-- This is the application's entry script; it does the framework's steps
-- in their order: the window and its GL context, the gl object, the state,
-- the framework object, the mods, the first screen, the frame limiter and
-- the main loop.
local kwin = require "morvex.win"
local kstate = require "morvex.tindelkit.state"
local kit = require "morvex.tindelkit"
local settings = require "gembreak.settings"

local ok, opts = pcall(settings.read)
if not ok then
  io.stderr:write("gembreak: ", opts, "\n")
  os.exit(1)
end

-- True when a module of that name can be found (without running it).
local function available(name)
  for _, loader in ipairs(package.loaders) do
    if type(loader(name)) == "function" then return true end
  end
  return false
end

-- Whether OpenAL can open a sound device here; without one the game runs
-- silent instead of failing.
local function audio_device()
  local alc = require "alc"
  local device = alc.OpenDevice()
  if not device then return false end
  alc.CloseDevice(device)
  return true
end

-- 1. The window; 2. its GL context, current before any GL call.
local win = kwin.create({ width = opts.width, height = opts.height })
win:context()

-- 3. What draws: the fixed-function emulation over the GL binding.
local gl = require("gles").gles1

-- 4. The state, with the update and draw phases timed for the console's
-- status line.
local state = kstate.bake({ times = true })
state.win, state.gl = win, gl

-- 5. The framework object: buffers, textures, sheets, fonts, sounds and
-- the canvas.
local mute = opts.mute
if not mute and not audio_device() then
  print("gembreak: no sound device; playing without sound")
  mute = true
end
kit.bake({ state = state, disable_sounds = mute })
if not state.canvas then
  error("gembreak: this build's framework has no canvas to draw with", 0)
end

-- 6. The mods: the screen layout first (the escape menu's layout entry
-- steps it), the key translation with its on-screen keyboard, the escape
-- menu, the console after it (so that an open console keeps Escape to
-- itself), and the mouse last so that its pointer is drawn over them all.
-- A mod this build lacks is left out, and said so.
for _, name in ipairs({
  "morvex.tindelkit.mods.layout",
  "morvex.tindelkit.mods.keys",
  "morvex.tindelkit.mods.escmenu",
  "morvex.tindelkit.mods.console",
  "morvex.tindelkit.mods.mouse",
}) do
  if available(name) then
    state.require_mod(name)
  else
    print("gembreak: " .. name .. " is not in this build; going on without it")
  end
end

-- The game's own mod, after the framework's: it draws nothing, but saves
-- screenshots with everything above drawn.  Then any mods the environment
-- names.
local session = state.rebake("gembreak.session")
session.settings = opts
state.require_mod(session)
for _, name in ipairs(opts.mods) do state.require_mod(name) end

-- 7. The first screen, made current and started.
state.next = "gembreak.title"
state.change()
state.start()

-- 8. Sixty ticks a second, the first one now.
if not opts.unpaced then
  state.frame_rate = 1 / 60
  state.frame_time = win:time()
end

-- 9. The main loop; a host that drives the loop itself gets the state back.
-- When the loop ends here, the game lets go of what it holds.
local host = state:serv()
if host == nil then session.finish() end
return host
