-- A mod for the demo game on the virtual machine's console: it tells the
-- test outside, on the console, where the game draws and what input it
-- gets, so the test can check the picture it takes with screendump and
-- the keys it presses on the machine's keyboard.  It changes nothing but
-- the end of the run: the key Q ends it.
--
-- Registered last (GEMBREAK_MODS), it sees every message first: the raw
-- keyboard records the window layer reads from the kernel's event
-- devices, then the "key" messages the keys mod makes of them.  With the
-- title it says the modes of the console's first terminal.
local vt_state = require "vt_state"

local format, floor = string.format, math.floor

local M = {}

-- Frames a screen is drawn before it is reported, so that what the
-- display shows is settled.
local SETTLE = 5

local function say(msg, ...)
  io.stdout:write("probe: ", format(msg, ...), "\n")
  io.stdout:flush()
end

function M.bake(state, probe)
  local drawn, screen = 0, nil

  -- Window pixels of view point (vx, vy) of a canvas fitted with project23d.
  local function window_xy(canvas, vx, vy)
    local cx, cy = vx - canvas.view_width / 2, vy - canvas.view_height / 2
    return canvas.x_origin + cx * canvas.x_size / (canvas.view_width * canvas.x_scale),
           canvas.y_origin + cy * canvas.y_size / (canvas.view_height * canvas.y_scale)
  end

  local function point(x, y) return format("%.1f,%.1f", x, y) end

  function probe.setup() end
  function probe.clean() end
  function probe.update() end

  function probe.msg(m)
    if m.class == "posix_keyboard" and m.type == 1 then
      local d = m.posix_device
      say("record from event%s %s: key %d value %d", tostring(d.event), tostring(d.name), m.code, m.value)
    elseif m.class == "key" then
      say("key %s action %d", tostring(m.keyname), m.action)
      if m.keyname == "q" and m.action == 1 then
        say("ending the run")
        state.next = true
      end
    end
    return m
  end

  function probe.draw()
    local now = state.now.modname
    if now ~= screen then screen, drawn = now, 0 end
    drawn = drawn + 1
    if drawn ~= SETTLE then return end
    state.win:info()
    local canvas = state.canvas
    local x0, y0 = window_xy(canvas, 0, 0)
    local x1, y1 = window_xy(canvas, 640, 480)
    local where = format("window %dx%d, view %s to %s", state.win.width, state.win.height,
      point(x0, y0), point(x1, y1))
    if now == "gembreak.title" then
      local play = state.now.master.ids.play
      say("title drawn: %s, play button %d,%d %dx%d", where,
        floor(play.pxd), floor(play.pyd), floor(play.hx), floor(play.hy))
      say("tty1 while playing: %s", vt_state.describe("/dev/tty1"))
    elseif now == "gembreak.play" then
      local world = state.now.world
      say("game drawn: %s, level %d, demo %s", where, world.level, tostring(world.auto))
    end
  end

  return probe
end

return M
