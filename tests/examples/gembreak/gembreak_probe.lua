-- A mod that plays the demo game the way a user would and checks what
-- each step puts on the screen.  Registered last (GEMBREAK_MODS), it sees
-- every message first and draws after everything else, so what it reads
-- back is the whole frame.
--
-- Input goes in as raw Linux records appended to the device files of the
-- input tree (MORVEX_INPUT_ROOT): event0 a keyboard, event1 a mouse.  The
-- window layer reads them, the keys and mouse mods turn them into "key"
-- and "mouse" messages, as on the Raspberry Pi.
--
-- Each step waits a number of drawn frames after the one before, then
-- acts and checks; a failed check raises, which ends the run with status
-- 1.  Every step prints one "probe:" line.  GEMBREAK_PROBE_SHOT names the
-- PNG file for the frame with the console open.
local glframe = require "glframe"
local pack = require "morvex.pack.core"

local format, floor, abs = string.format, math.floor, math.abs

local M = {}

local ROOT = assert(os.getenv("MORVEX_INPUT_ROOT"), "MORVEX_INPUT_ROOT is not set")
local SHOT = os.getenv("GEMBREAK_PROBE_SHOT")

local EV_SYN, EV_KEY, EV_REL = 0, 1, 2
local REL_X, REL_Y, BTN_LEFT = 0, 1, 272
-- Linux key codes.
local KEY = {
  escape = 1, ["3"] = 4, e = 18, l = 38, grave = 41, v = 47, space = 57, ["return"] = 28,
}

-- A record as this machine's kernel writes it: the time is two longs.
local TIME_CODES = require("ffi").abi("64bit") and { "u32", "u32", "u32", "u32" }
  or { "u32", "u32" }
local function record(kind, code, value)
  local values, codes = {}, {}
  for i, c in ipairs(TIME_CODES) do values[i], codes[i] = 0, c end
  for _, v in ipairs { { kind, "u16" }, { code, "u16" }, { value % 4294967296, "u32" } } do
    values[#values + 1], codes[#codes + 1] = v[1], v[2]
  end
  return pack.save(values, codes)
end

local function append(device, bytes)
  local f = assert(io.open(ROOT .. "/dev/input/" .. device, "ab"))
  f:write(bytes)
  f:close()
end

-- A key pressed and released, each followed by a synchronisation record.
local function tap(name)
  local code = assert(KEY[name], name)
  append("event0", record(EV_KEY, code, 1) .. record(EV_SYN, 0, 0)
    .. record(EV_KEY, code, 0) .. record(EV_SYN, 0, 0))
end

local function type_text(text)
  for i = 1, #text do
    local ch = text:sub(i, i)
    tap(ch == " " and "space" or ch)
  end
end

local function fail(msg, ...)
  error("probe: " .. format(msg, ...), 0)
end

-- Writes frame rows (RGBA, top row first) as an opaque PNG file.
local function save_rows(path, rows, w, h)
  local grd = require "morvex.grd"
  local argb = {}
  for i = 1, #rows, 4 do
    argb[#argb + 1] = "\255" .. rows:sub(i, i + 2)
  end
  local image = grd.create("U8_ARGB", w, h, 1)
  image:pixels(0, 0, w, h, table.concat(argb))
  assert(image:save(path), "could not write " .. path)
  image:destroy()
end

function M.bake(state, probe)
  local frame, step = 0, 1
  local wait = 0
  local mouse_mod, rows, w, h

  -- The pointer moved by relative records to window point (x, y).
  local function mouse_to(x, y)
    local at = mouse_mod.input
    local dx, dy = floor(x + 0.5) - at.x, floor(y + 0.5) - at.y
    append("event1", record(EV_REL, REL_X, dx) .. record(EV_REL, REL_Y, dy) .. record(EV_SYN, 0, 0))
  end

  local function click()
    append("event1", record(EV_KEY, BTN_LEFT, 1) .. record(EV_SYN, 0, 0)
      .. record(EV_KEY, BTN_LEFT, 0) .. record(EV_SYN, 0, 0))
  end

  -- Window pixels of view point (vx, vy) of a canvas that has been fitted
  -- with project23d (the inverse of its xyscale).
  local function window_xy(canvas, vx, vy)
    local cx, cy = vx - canvas.view_width / 2, vy - canvas.view_height / 2
    return canvas.x_origin + cx * canvas.x_size / (canvas.view_width * canvas.x_scale),
           canvas.y_origin + cy * canvas.y_size / (canvas.view_height * canvas.y_scale)
  end

  -- The mean { r, g, b } of the window rectangle x0 <= x < x1, y0 <= y < y1.
  local function mean(x0, y0, x1, y1)
    x0, y0, x1, y1 = floor(x0 + 0.5), floor(y0 + 0.5), floor(x1 + 0.5), floor(y1 + 0.5)
    local r, g, b, n = 0, 0, 0, 0
    for y = y0, y1 - 1 do
      for x = x0, x1 - 1 do
        local p = glframe.at(rows, w, x, y)
        r, g, b, n = r + p[1], g + p[2], b + p[3], n + 1
      end
    end
    if n == 0 then fail("empty region %d,%d %d,%d", x0, y0, x1, y1) end
    return { floor(r / n + 0.5), floor(g / n + 0.5), floor(b / n + 0.5) }
  end

  -- The same for a rectangle of the game's 640 x 480 view.
  local function view_mean(vx0, vy0, vx1, vy1)
    local x0, y0 = window_xy(state.canvas, vx0, vy0)
    local x1, y1 = window_xy(state.canvas, vx1, vy1)
    return mean(x0, y0, x1, y1)
  end

  local function text(c) return format("(%d, %d, %d)", c[1], c[2], c[3]) end

  local function near(got, want, tol, what)
    for i = 1, 3 do
      if abs(got[i] - want[i]) > tol then
        fail("%s: %s, want %s within %d", what, text(got), text(want), tol)
      end
    end
  end

  -- The pixels of the view rectangle that are close to colour `c`.
  local function count(vx0, vy0, vx1, vy1, c, tol)
    local x0, y0 = window_xy(state.canvas, vx0, vy0)
    local x1, y1 = window_xy(state.canvas, vx1, vy1)
    local n = 0
    for y = floor(y0), floor(y1) - 1 do
      for x = floor(x0), floor(x1) - 1 do
        local p = glframe.at(rows, w, x, y)
        if abs(p[1] - c[1]) <= tol and abs(p[2] - c[2]) <= tol and abs(p[3] - c[3]) <= tol then
          n = n + 1
        end
      end
    end
    return n
  end

  local function say(msg, ...)
    print("probe: " .. format(msg, ...))
  end

  local function world() return state.now.world end
  local function mod(name) return state.mods["morvex.tindelkit.mods." .. name] end

  local frames = {}  -- saved frames for the lost-context comparison

  local steps = {
    { 3, function()
      if state.now.modname ~= "gembreak.title" then fail("the run starts on %s", state.now.modname) end
      -- The 4:3 view sits in the middle of the 16:9 window, black bands
      -- left and right of it.
      local lx = window_xy(state.canvas, 0, 0)
      near(mean(0, 0, lx - 2, h), { 0, 0, 0 }, 2, "left band")
      -- The Play button in the widgets' own look: its colour at 12/16
      -- while the pointer is elsewhere (a skin draws it shaded instead).
      local play = state.now.master.ids.play
      local c = view_mean(play.pxd + 12, play.pyd + 6, play.pxd + play.hx - 12, play.pyd + 12)
      if not (c[2] > c[1] + 60 and c[2] > c[3] + 30) then fail("Play button: %s, want green", text(c)) end
      local yellow = count(160, 110, 480, 170, { 255, 224, 112 }, 40)
      if yellow < 1000 then fail("title: %d yellow pixels", yellow) end
      say("title drawn, %d x %d window, view from x %d", w, h, floor(lx + 0.5))
      -- Click Play.
      local x, y = window_xy(state.canvas, play.pxd + play.hx / 2, play.pyd + play.hy / 2)
      mouse_to(x, y)
      click()
    end },
    { 3, function()
      if state.now.modname ~= "gembreak.play" then fail("Play led to %s", tostring(state.now.modname)) end
      local wd = world()
      if wd.auto then fail("Play started a demo") end
      if wd.level ~= 1 or not wd.ball.stuck then fail("level %d, ball stuck %s", wd.level, tostring(wd.ball.stuck)) end
      -- Level 1's second row is red bricks, the first row none.
      local red = view_mean(30, 104, 70, 120)
      if not (red[1] > 150 and red[1] > red[2] + 70 and red[1] > red[3] + 50) then
        fail("brick at row 2, column 1: %s, want red", text(red))
      end
      local empty = view_mean(30, 76, 70, 92)
      if empty[1] > 60 or empty[2] > 60 then fail("row 1 is %s, want the dark backdrop", text(empty)) end
      -- The paddle follows the pointer, which is still where Play was.
      local px = wd.paddle.x
      if abs(px - 320) > 2 then fail("paddle at %.1f, want under the pointer (320)", px) end
      say("game started: level %d, paddle at %d", wd.level, floor(px + 0.5))
      click()
    end },
    { 2, function()
      local wd = world()
      if wd.ball.stuck then fail("a click did not launch the ball") end
      say("ball launched")
      -- The status line, then the console.
      tap("grave")
      tap("grave")
    end },
    { 2, function()
      if not mod("console").show then fail("two taps of ` did not open the console") end
      type_text("level 3")
      tap("return")
    end },
    { 24, function()
      local wd = world()
      if wd.level ~= 3 then fail("'level 3' typed in the console left level %d", wd.level) end
      local console = mod("console")
      local last = console.lines[#console.lines]
      if last ~= "level 3" then fail("the console's last line is %q", tostring(last)) end
      -- The console's translucent green band over the top of the window.
      local band = mean(0, 2, w, console.y - 20)
      if not (band[2] > band[1] + 15 and band[2] > band[3] + 15) then
        fail("console band: %s, want green", text(band))
      end
      -- Level 3, "Checks": on row 4 a hard brick in column 2, none in 1.
      local hard = view_mean(92, 160, 128, 176)
      local none = view_mean(30, 160, 70, 176)
      if not (hard[1] > 100 and abs(hard[1] - hard[3]) < 40) then fail("row 4, column 2: %s, want grey", text(hard)) end
      if none[1] > 60 then fail("row 4, column 1: %s, want the backdrop", text(none)) end
      if SHOT then
        local look = require "gembreak.look"
        assert(look.shot(state, SHOT))
      end
      say("console ran 'level 3': %s", last)
      tap("grave")
    end },
    { 24, function()
      if mod("console").show or mod("console").y ~= 0 then fail("the console did not close") end
      tap("escape")
    end },
    { 2, function()
      local menu = mod("escmenu")
      if not menu.show then fail("Escape did not open the menu") end
      local quit = menu.master.ids.quit
      local x0, y0 = window_xy(menu.canvas, quit.pxd + 20, quit.pyd + 8)
      local x1, y1 = window_xy(menu.canvas, quit.pxd + quit.hx - 20, quit.pyd + 16)
      local c = mean(x0, y0, x1, y1)
      if not (c[1] > c[2] + 60 and c[1] > c[3] + 60) then fail("Quit entry: %s, want red", text(c)) end
      say("escape menu open")
      frames[1] = rows
      local ticks = world().ticks
      probe.ticks = ticks
      state.win:push_msg({ class = "app", cmd = "term_window", time = os.time() })
      state.win:push_msg({ class = "app", cmd = "init_window", time = os.time() })
    end },
    { 2, function()
      frames[2] = rows
    end },
    { 1, function()
      frames[3] = rows
      for i = 2, 3 do
        if frames[i] ~= frames[1] then
          local diff = 0
          for at = 1, #rows, 4 do
            if frames[i]:sub(at, at + 2) ~= frames[1]:sub(at, at + 2) then diff = diff + 1 end
          end
          local before, after = "lost-context-before.png", "lost-context-after.png"
          save_rows(before, frames[1], w, h)
          save_rows(after, frames[i], w, h)
          fail("frame %d after the lost context differs from the one before in %d pixels (see %s and %s)",
            i - 1, diff, before, after)
        end
      end
      if world().ticks ~= probe.ticks then fail("the game moved under the menu") end
      say("context lost and found: frames unchanged")
      -- Quit.
      local menu = mod("escmenu")
      local quit = menu.master.ids.quit
      mouse_to(window_xy(menu.canvas, quit.pxd + quit.hx / 2, quit.pyd + quit.hy / 2))
      click()
      probe.quit_at = frame
    end },
  }

  function probe.setup()
    mouse_mod = mod("mouse")
    if not mouse_mod then fail("the mouse mod is not registered") end
  end

  function probe.update()
    if probe.quit_at and frame > probe.quit_at + 5 then fail("the game did not end after Quit") end
    if frame > 400 then fail("stuck at step %d", step) end
  end

  function probe.draw()
    frame = frame + 1
    local s = steps[step]
    if not s then return end
    wait = wait + 1
    if wait < s[1] then return end
    wait = 0
    state.win:info()
    w, h = state.win.width, state.win.height
    rows = glframe.rows(w, h)
    s[2]()
    step = step + 1
  end

  function probe.clean() end

  return probe
end

return M
