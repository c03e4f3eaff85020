-- The demo game on a console with a real kernel DRM device, in the
-- virtual machine of vm.lua: started as a user starts it on a Pi without
-- X, it must choose the console mode, show its frames on the output, and
-- take the keys pressed on the machine's keyboard through the kernel's
-- input devices.  A probe mod (gembreak_kms_probe.lua) says on the console
-- where the game draws and what it gets; the picture is taken from outside
-- with the monitor's screendump.
local check = require "check"
package.path = check.src .. "/tests/kmsvm/?.lua;" .. package.path
local vm = require "vm"

local why = vm.unavailable()
if why then
  print("skipped: " .. why)
  check.done()
end

local floor, abs, format = math.floor, math.abs, string.format

-- The guest's script: the game in a folder of its own (its scripts and the
-- data the build made), silent, in a window of the output's preferred
-- size when `fill` is set and of the game's own size (960 x 720) when not.
-- `env` is put in front of the command.
local function guest(env, fill)
  local q = check.quote
  return table.concat({
    "export HOME=/root MESA_SHADER_CACHE_DISABLE=true",
    "app=$(mktemp -d)",
    format("ln -s %s $app/lua && ln -s %s $app/data",
      q(check.src .. "/examples/gembreak/lua"), q(check.build .. "/examples/gembreak/data")),
    "for c in /sys/class/drm/card0-*; do",
    '  [ "$(cat $c/status)" = connected ] && mode=$(head -n 1 $c/modes) && break',
    "done",
    'echo "guest: mode $mode"',
    "cd $app",
    format("%s %s GEMBREAK_MUTE=1 GEMBREAK_SEED=7 GEMBREAK_SECONDS=110 "
      .. "GEMBREAK_MODS=gembreak_kms_probe LUA_PATH=%s LUA_CPATH=%s %s -l start",
      env, fill and "GEMBREAK_SIZE=$mode" or "",
      q(check.src .. "/tests/kmsvm/?.lua"), q(check.build .. "/tests/no-cpath/?.so"),
      q(check.morvex)),
    'echo "guest: the game ended with status $?"',
  }, "\n") .. "\n"
end

-- Where the probe said the game draws: the window's size and the window
-- rectangle of the 640 x 480 view.  The element is at the display's top
-- left corner at its own size, so window pixels are display pixels.
local function geometry(line)
  local w, h, x0, y0, x1, y1 = line:match("window (%d+)x(%d+), view ([%d.-]+),([%d.-]+) to ([%d.-]+),([%d.-]+)")
  assert(w, "no geometry in " .. line)
  return { w = tonumber(w), h = tonumber(h), x0 = tonumber(x0), y0 = tonumber(y0),
    sx = (tonumber(x1) - tonumber(x0)) / 640, sy = (tonumber(y1) - tonumber(y0)) / 480 }
end

-- The same for a rectangle of the view.
local function view_mean(shot, at, vx0, vy0, vx1, vy1)
  return shot.mean(at.x0 + vx0 * at.sx, at.y0 + vy0 * at.sy, at.x0 + vx1 * at.sx, at.y0 + vy1 * at.sy)
end

-- The pixels of a view rectangle within `tol` of colour c.
local function count(shot, at, vx0, vy0, vx1, vy1, c, tol)
  local n = 0
  for y = floor(at.y0 + vy0 * at.sy), floor(at.y0 + vy1 * at.sy) - 1 do
    for x = floor(at.x0 + vx0 * at.sx), floor(at.x0 + vx1 * at.sx) - 1 do
      local r, g, b = shot.at(x, y)
      if abs(r - c[1]) <= tol and abs(g - c[2]) <= tol and abs(b - c[3]) <= tol then n = n + 1 end
    end
  end
  return n
end

local text = vm.text

local function black(c, what)
  for i = 1, 3 do check.ok(c[i] <= 2, what .. " " .. text(c) .. ", want black") end
end

-- The picture is the whole display; where the element does not cover it
-- (right of and below a window smaller than the display) it is black, and
-- so are the bands beside the 4:3 view in a wider window.
local function check_frame(shot, at, mode)
  check.eq(format("%dx%d", shot.width, shot.height), mode, "the picture is the output's mode")
  if at.w < shot.width then black(shot.mean(at.w, 0, shot.width, shot.height), "right of the window") end
  if at.h < shot.height then black(shot.mean(0, at.h, at.w, shot.height), "below the window") end
  if at.x0 >= 4 then black(shot.mean(0, 0, at.x0 - 2, at.h), "left band") end
end

-- The title as the headless demo test sees it: the green Play button, the
-- yellow name.
local function check_title(shot, at, play)
  local c = view_mean(shot, at, play.x + 12, play.y + 6, play.x + play.w - 12, play.y + 12)
  check.ok(c[2] > c[1] + 60 and c[2] > c[3] + 30, "Play button " .. text(c) .. ", want green")
  local yellow = count(shot, at, 160, 110, 480, 170, { 255, 224, 112 }, 40)
  check.ok(yellow >= 1000 * at.sx * at.sy, "title: " .. yellow .. " yellow pixels")
end

-- Level 1 as the headless demo test sees it: red bricks on the second
-- row, the dark backdrop on the first.
local function check_level1(shot, at)
  local red = view_mean(shot, at, 30, 104, 70, 120)
  check.ok(red[1] > 150 and red[1] > red[2] + 70 and red[1] > red[3] + 50,
    "brick at row 2, column 1: " .. text(red) .. ", want red")
  local empty = view_mean(shot, at, 30, 76, 70, 92)
  check.ok(empty[1] <= 60 and empty[2] <= 60, "row 1: " .. text(empty) .. ", want the dark backdrop")
end

-- On bochs the display mode is chosen by itself (no DISPLAY, a DRM device
-- with a connected output) and the window fills the display, so its frames
-- are scanned out as they are; on virtio-gpu the mode is forced with the
-- device named and the window has the game's own size, so its frames are
-- copied onto a screen of the display's size.
check.cases("the demo game plays on the console and takes keys from the keyboard", {
  { name = "bochs", env = "", fill = true },
  { name = "virtio-gpu", env = "MORVEX_DISPLAY=kms MORVEX_DRM_DEVICE=/dev/dri/card0", fill = false },
}, function(c)
  vm.with({ device = c.name, guest = guest(c.env, c.fill), limit = 120 }, function(m)
    local _, mode = m:wait_line("^guest: mode (%S*)", 60)
    check.ok(mode:match("^%d+x%d+$"), "the output's mode: " .. mode)
    m:wait_line("^opened keyboard 0 on event%d+ AT Translated Set 2 keyboard$", 60)
    local line, x, y, w, h = m:wait_line("^probe: title drawn: .*, play button (%d+),(%d+) (%d+)x(%d+)", 60)
    local at = geometry(line)
    if c.fill then
      check.eq(format("%dx%d", at.w, at.h), mode, "the window is the display's size")
    else
      check.eq(format("%dx%d", at.w, at.h), "960x720", "the window is the game's own size")
    end
    local shot = m:screendump()
    check_frame(shot, at, mode)
    check_title(shot, at, { x = tonumber(x), y = tonumber(y), w = tonumber(w), h = tonumber(h) })

    -- Space on the title: play.  The kernel's record of the key, then the
    -- keys mod's message made of it.
    m:sendkey("spc")
    m:wait_line("^probe: record from event%d+ AT Translated Set 2 keyboard: key 57 value 1$", 20)
    m:wait_line("^probe: key space action 1$", 5)
    m:wait_line("^probe: key space action %-1$", 5)
    local game = geometry(m:wait_line("^probe: game drawn: .*, level 1, demo false$", 30))
    shot = m:screendump()
    check_frame(shot, game, mode)
    check_level1(shot, game)

    m:sendkey("q")
    m:wait_line("^probe: ending the run$", 20)
    m:wait_line("^guest: the game ended with status 0$", 30)
    check.eq(m:log():match("morvex: /dev/dri[^\n]*"), nil, "trouble the console reported")
    m:finish(20)
  end)
end)

check.done()
