-- Star Catch, the game of the guide (docs/guide.md): steer the ship along
-- the bottom of the screen and catch the falling stars for 30 seconds.
-- Run it with "morvex -l start" from this folder.
--
-- The entry script does the framework's steps in this order.
local kwin = require "morvex.win"
local kstate = require "morvex.tindelkit.state"
local kit = require "morvex.tindelkit"

-- 1. The window: STARCATCH_SIZE (say "640x360") or the whole screen.
local w, h = (os.getenv("STARCATCH_SIZE") or ""):match("^(%d+)x(%d+)$")
local win = kwin.create({ width = tonumber(w), height = tonumber(h) })

-- 2. Its GL context, current before any GL call.
win:context()

-- 3. What draws: the fixed-function emulation over OpenGL ES 2.0.
local gl = require("gles").gles1

-- 4. The state, holding the window and gl; `times` has the update and
-- draw phases timed, which the console's status line shows.
local state = kstate.bake({ times = true })
state.win, state.gl = win, gl

-- 5. The framework object: textures, sprite sheets, fonts, sounds and
-- the canvas.  It opens the sound device now, unless told not to.
kit.bake({ state = state, disable_sounds = os.getenv("STARCATCH_MUTE") == "1" })

-- 6. The mods, after the framework object.  Messages reach them from the
-- last registered to the first; they draw in the order registered.
state.require_mod("morvex.tindelkit.mods.keys")    -- keyboard records to "key"
state.require_mod("morvex.tindelkit.mods.escmenu") -- Escape: the menu
state.require_mod("morvex.tindelkit.mods.console") -- `: status line, console
state.require_mod("morvex.tindelkit.mods.mouse")   -- mouse records, pointer
state.require_mod("starcatch.shots")               -- F12, the run's end

-- 7. The first application state, made current and started.
state.next = "starcatch.play"
state.change()
state.start()

-- 8. Sixty update ticks a second, the first one now.
state.frame_rate = 1 / 60
state.frame_time = win:time()

-- 9. The main loop, until something sets state.next = true; then every
-- texture, buffer and the sound device are let go.
state:serv()
state.stop()
