-- An application's entry script in the framework's form, run for real with
-- "morvex -l start" on the headless window: window, context, state, a mod,
-- an application state and the paced main loop, ending with status 0.
local check = require "check"

local ENTRY = [[
local kwin = require "morvex.win"
local kstate = require "morvex.tindelkit.state"

local win = kwin.create({ width = 64, height = 48 })
win:context()
local gl = require("gles").gles1

local state = kstate.bake({ times = true })
state.win, state.gl = win, gl
state.require_mod("probe.mod")
state.next = "probe.app"
state.change()
state.start()
state.frame_rate = 0.01
state.frame_time = win:time()

local t0 = win:time()
local results = { n = select("#", state:serv()) }
print("serv returned " .. results.n .. " values after at least "
  .. math.floor((win:time() - t0) * 100 + 0.5) .. " ticks")
]]

-- A mod that names every message it passes on.
local MOD = [[
local M = {}
function M.bake(state, mod)
  function mod.setup() print("mod setup " .. mod.modname) end
  function mod.msg(m)
    print("mod saw " .. m.class .. (m.cmd and (" " .. m.cmd) or ""))
    return m
  end
  return mod
end
return M
]]

-- The application state: on its first tick it queues messages on the real
-- window; it draws a clear colour and reads it back, and asks to exit once
-- it has ticked ten times and seen those messages.
local APP = [[
local pack = require "morvex.pack"
local M = {}
function M.bake(state, app)
  local ticks, draws, starts, last_drawn, seen_init = 0, 0, 0, false, false
  function app.setup() print("app setup") end
  function app.start() starts = starts + 1 end
  function app.update()
    ticks = ticks + 1
    if ticks == 1 then
      state.win:push_msg({ class = "mouse", action = 0, keycode = 0, x = 5, y = 6, time = 0 })
      state.win:push_msg({ class = "app", cmd = "init_window", time = 0 })
    end
    if ticks >= 10 and seen_init then state.next = true end
  end
  function app.draw()
    draws = draws + 1
    last_drawn = state.next == true
    local gl = state.gl
    gl.ClearColor(0, 1, 0, 1)
    gl.Clear(gl.COLOR_BUFFER_BIT)
    local px = pack.alloc(4)
    gl.ReadPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px)
    app.pixel = pack.tostring(px)
  end
  function app.msg(m)
    if m.class == "mouse" then print("app mouse raw " .. m.xraw .. "," .. m.yraw) end
    if m.class == "app" and m.cmd == "init_window" then seen_init = true end
  end
  function app.clean()
    -- Real time may put several ticks into one pass (a slow pass is
    -- caught up before the next draw), never more draws than ticks.
    print(string.format("app clean after %s ticks, %s draws, %d starts, %s updates timed",
      ticks >= 10 and "10 or more" or tostring(ticks),
      (draws >= 1 and draws <= ticks) and "some" or tostring(draws), starts,
      state.times.update.hash_live == ticks and "all" or tostring(state.times.update.hash_live)))
    print("the pass that asked to exit drew: " .. tostring(last_drawn))
    print("pixel " .. (app.pixel == "\0\255\0\255" and "green" or ("%q"):format(tostring(app.pixel))))
  end
  return app
end
return M
]]

-- One Linux input record: seconds, microseconds, type, code, value.
local function input_record(type_, code, value)
  return require("wintest").event(1000, 0, type_, code, value)
end

check.test("an entry script in the framework's form runs its pulses and ends with 0", function()
  local dir = check.tree(check.tmpdir("entry"), {
    ["lua/init.lua"] = ENTRY,
    ["lua/probe/mod.lua"] = MOD,
    ["lua/probe/app.lua"] = APP,
    -- One keyboard with one key press waiting.
    ["input/proc/bus/input/devices"] = "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
      .. "N: Name=\"Probe Keyboard\"\nH: Handlers=sysrq kbd event0 leds\n\n",
    ["input/dev/input/event0"] = input_record(1, 30, 1),
  })
  local r = check.morvex_run({ "-l", "start" }, { cwd = dir,
    env = { DISPLAY = false, MORVEX_INPUT_ROOT = dir .. "/input" } })
  check.eq(r.err, "")
  check.eq(r.status, 0)
  local lines = {}
  for line in r.out:gmatch("[^\n]+") do lines[#lines + 1] = line end
  -- At 100 ticks a second, ten ticks take at least nine tick lengths.
  local last = table.remove(lines)
  local ticks = tonumber(last:match("^serv returned 0 values after at least (%d+) ticks$"))
  check.ok(ticks and ticks >= 9, last)
  check.same(lines, {
    "mod setup probe.mod",
    "app setup",
    "opened keyboard 0 on event0 Probe Keyboard",
    "mod saw posix_keyboard",
    "mod saw mouse",
    "app mouse raw 5,6",
    "mod saw app init_window",
    "app clean after 10 or more ticks, some draws, 2 starts, all updates timed",
    "the pass that asked to exit drew: true",
    "pixel green",
  })
end)

-- The same form with the framework object baked between the state and the
-- mods: the mod takes a child of the state's canvas when it is baked, the
-- application state draws a texture through the framework object, and a
-- lost and found context in the middle of the run brings the texture back.
local FULL_ENTRY = [[
local kwin = require "morvex.win"
local kstate = require "morvex.tindelkit.state"
local kit = require "morvex.tindelkit"

local win = kwin.create({ width = 64, height = 48 })
win:context()
local gl = require("gles").gles1

local state = kstate.bake({})
state.win, state.gl = win, gl
local tindel = kit.bake({ state = state })
print("framework " .. tostring(state.tindel == tindel and state.canvas == tindel.canvas)
  .. ", sound device " .. tostring(tindel.sounds.context ~= nil))
state.require_mod("probe.fullmod")
state.next = "probe.fullapp"
state.change()
state.start()
state.frame_rate = 0.01
state.frame_time = win:time()
print("serv returned " .. select("#", state:serv()) .. " values")
print("sound device after serv " .. tostring(tindel.sounds.context ~= nil))
]]

local FULL_MOD = [[
local M = {}
function M.bake(state, mod)
  mod.canvas = state.canvas.child()
  function mod.setup() print("mod setup with a child canvas: " .. tostring(mod.canvas ~= state.canvas)) end
  return mod
end
return M
]]

-- Blits the texture "probe" (solid red) over the whole window and reads
-- the middle pixel back; on its third tick it has the context lost and
-- found, and it asks to exit once it has drawn after that.
local FULL_APP = [[
local pack = require "morvex.pack"
local M = {}
function M.bake(state, app)
  local ticks, restarted = 0, false
  -- Loaded once: after a lost context the framework loads it again.
  state.tindel.images.load("probe")
  function app.update()
    ticks = ticks + 1
    if ticks == 3 then
      state.win:push_msg({ class = "app", cmd = "term_window", time = 0 })
      state.win:push_msg({ class = "app", cmd = "init_window", time = 0 })
    end
  end
  function app.msg(m)
    if m.class == "app" and m.cmd == "init_window" then restarted = true end
  end
  function app.draw()
    local gl, canvas = state.gl, state.canvas
    gl.ClearColor(0, 0, 1, 1)
    gl.Clear(gl.COLOR_BUFFER_BIT)
    canvas.viewport()
    gl.MatrixMode(gl.PROJECTION)
    gl.LoadMatrix(canvas.project23d(64, 48, 1 / 4, 1000))
    gl.MatrixMode(gl.MODELVIEW)
    gl.LoadIdentity()
    gl.Translate(-32, -24, -48 * 2)
    canvas.gl_default()
    state.tindel.blit("probe", 0, 0, 0, 0, 4, 4, 64, 48)
    local px = pack.alloc(4)
    gl.ReadPixels(32, 24, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px)
    local pixel = pack.tostring(px)
    print((restarted and "after" or "before") .. " the lost context the texture shows "
      .. (pixel == "\255\0\0\255" and "red" or ("%q"):format(pixel)))
    if restarted then state.next = true end
  end
  return app
end
return M
]]

check.test("the entry script with the framework object: mods take its canvas, textures survive a lost context", function()
  local grd = require "morvex.grd"
  local dir = check.tree(check.tmpdir("fullentry"), {
    ["lua/init.lua"] = FULL_ENTRY,
    ["lua/probe/fullmod.lua"] = FULL_MOD,
    ["lua/probe/fullapp.lua"] = FULL_APP,
    ["input/proc/bus/input/devices"] = "",
  })
  os.execute("mkdir -p " .. check.quote(dir .. "/data"))
  local g = grd.create("U8_ARGB", 4, 4, 1)
  g:pixels(0, 0, 4, 4, string.rep("\255\255\0\0", 16))
  assert(g:save(dir .. "/data/probe.png"), "fixture saved")
  g:destroy()
  local r = check.morvex_run({ "-l", "start" }, { cwd = dir,
    env = { DISPLAY = false, MORVEX_INPUT_ROOT = dir .. "/input",
      ALSOFT_DRIVERS = "null", ALSOFT_CONF = false } })
  -- The entry script lets nothing go itself: the end of the main loop
  -- closes the audio device the framework opened (OpenAL Soft names a
  -- device left open on stderr as the process ends).
  check.eq(r.err, "")
  check.eq(r.status, 0)
  local lines = {}
  for line in r.out:gmatch("[^\n]+") do
    -- one line per draw: runs of the same line count once
    if line ~= lines[#lines] then lines[#lines + 1] = line end
  end
  check.same(lines, {
    "Loading font 8x8",
    "framework true, sound device true",
    "mod setup with a child canvas: true",
    "loading\tprobe\tprobe",
    "before the lost context the texture shows red",
    "loading\tprobe\tprobe",
    "Loading font 8x8",
    "after the lost context the texture shows red",
    "serv returned 0 values",
    "sound device after serv false",
  })
end)

check.done()
