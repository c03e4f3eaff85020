-- An application in the framework's form, run with "morvex -l start" from
-- this folder: a window and its GL context, a state object with a mod and
-- an application state, and the paced main loop.  It fades the screen
-- through a few colours and ends after a few seconds or at a key press.
--
-- "lua/init.lua" of an application does these steps in this order.
local kwin = require "morvex.win"
local kstate = require "morvex.tindelkit.state"

-- The window, and its context current before any GL call.
local win = kwin.create({})
win:context()

-- What draws: the fixed-function emulation over the GL binding.
local gl = require("gles").gles1

-- The state holds the window and the gl object; `times` has the update
-- and draw phases timed, which the frame counter reports.
local state = kstate.bake({ times = true })
state.win, state.gl = win, gl

-- Mods stay active over every application state.
state.require_mod("loop.frames")

-- The first application state, made current and started.
state.next = "loop.colours"
state.change()
state.start()

-- Sixty update ticks a second, the first one now.
state.frame_rate = 1 / 60
state.frame_time = win:time()

-- The main loop; a host that drives the loop itself gets the state back.
return state:serv()
