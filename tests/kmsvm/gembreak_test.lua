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
vm.skip_unless_available()

local floor, abs, format = math.floor, math.abs, string.format

-- The guest's script: the game in a folder of its own (its scripts and the
-- data the build made), silent, in a window of the output's preferred
-- size when `fill` is set and of the game's own size (960 x 720) when not.
-- `env` is put in front of the command.  The modes of the console's first
-- terminal are said before the game and after it.
--
-- With `tty` set the game is started as from a shell on that terminal
-- (its controlling terminal, on its standard input), and once the game
-- has ended a shell reads the terminal, in the game's folder, until it
-- reads "exit".  Then a program holding the console (vt_hold.lua) is
-- killed, and another aborts; the terminal's modes are said while each
-- holds it and after it died.
local function guest(env, fill, tty)
  local q = check.quote
  local paths = format("LUA_PATH=%s LUA_CPATH=%s",
    q(check.src .. "/tests/kmsvm/?.lua"), q(check.build .. "/tests/no-cpath/?.so"))
  local game = format("%s %s GEMBREAK_MUTE=1 GEMBREAK_SEED=7 GEMBREAK_SECONDS=110 "
    .. "GEMBREAK_MODS=gembreak_kms_probe %s %s -l start",
    env, fill and "GEMBREAK_SIZE=$mode" or "", paths, q(check.morvex))
  local lines = {
    "export HOME=/root MESA_SHADER_CACHE_DISABLE=true",
    "app=$(mktemp -d)",
    format("ln -s %s $app/lua && ln -s %s $app/data",
      q(check.src .. "/examples/gembreak/lua"), q(check.build .. "/examples/gembreak/data")),
    "for c in /sys/class/drm/card0-*; do",
    '  [ "$(cat $c/status)" = connected ] && mode=$(head -n 1 $c/modes) && break',
    "done",
    "export mode",
    'echo "guest: mode $mode"',
    "cd $app",
    format([[vt() { %s %s -e 'io.write(require("vt_state").describe("/dev/tty1"))'; }]],
      paths, q(check.morvex)),
    'echo "guest: tty1 before: $(vt)"',
  }
  local function add(...)
    for i = 1, select("#", ...) do lines[#lines + 1] = select(i, ...) end
  end
  if not tty then
    add(game, 'echo "guest: the game ended with status $?"')
  else
    -- The guest's own output (the serial console) stays on 3.
    add("exec 3>&1",
      "cat >$app/.play <<'EOF'",
      game .. " >&3 2>&3",
      'echo "guest: the game ended with status $?" >&3',
      'echo "guest: the shell reads the terminal" >&3',
      "timeout --foreground 60 sh",
      'echo "guest: the shell ended with status $?" >&3',
      "EOF",
      "setsid -c -w sh $app/.play <>/dev/tty1 >&0 2>&0",
      "rm $app/.play",
      'echo "guest: files made:" $(ls -A)',
      "for how in term abort; do",
      "  rm -f held",
      format("  %s setsid -c %s %s $how held <>/dev/tty1 >&3 2>&3 &", paths, q(check.morvex),
        q(check.src .. "/tests/kmsvm/vt_hold.lua")),
      "  pid=$!",
      "  i=0; while [ ! -s held ] && [ $i -lt 300 ]; do sleep 0.2; i=$((i + 1)); done",
      '  echo "guest: $how, while held: $(vt)"',
      '  if [ $how = term ]; then kill -TERM "$(cat held)"; else rm held; fi',
      "  wait $pid",
      '  echo "guest: $how, ended with status $?, then: $(vt)"',
      "done")
  end
  add('echo "guest: tty1 after: $(vt)"')
  return table.concat(lines, "\n") .. "\n"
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

-- Keys typed on the machine's keyboard: a qemu key code, or a list of
-- codes held together.
local function type_keys(m, keys)
  for _, k in ipairs(keys) do
    if type(k) == "table" then m:sendkey(unpack(k)) else m:sendkey(k) end
  end
end

-- A shell line that makes the file `name` in the shell's folder.
local function make_file_line(name)
  local keys = { { "shift", "dot" } }
  for ch in name:gmatch(".") do keys[#keys + 1] = ch end
  keys[#keys + 1] = "ret"
  return keys
end

local HELD = "display graphics, keyboard off"

-- After the game on its terminal: the shell beneath must not have got the
-- line typed during play, only the one typed after the game, and the
-- terminal's modes must be back; then the same after a program holding
-- the console was killed, and after one aborted.
local function check_shell_beneath(m, before)
  m:wait_line("^guest: the shell reads the terminal$", 10)
  type_keys(m, make_file_line("back"))
  type_keys(m, { "e", "x", "i", "t", "ret" })
  m:wait_line("^guest: the shell ended with status 0$", 30)
  local _, files = m:wait_line("^guest: files made: (.*)$", 10)
  check.ok(not files:find("leak", 1, true), "the line typed in the game reached the shell: " .. files)
  check.ok(files:find("back", 1, true), "the line typed after the game did not: " .. files)
  for _, how in ipairs({ "term", "abort" }) do
    local _, held = m:wait_line("^guest: " .. how .. ", while held: (.*)$", 90)
    check.eq(held, HELD, how .. ": the terminal while the console is held")
    local _, status, after = m:wait_line("^guest: " .. how .. ", ended with status (%d+), then: (.*)$", 30)
    check.eq(status, how == "term" and "143" or "134", how .. ": how the program ended")
    check.eq(after, before, how .. ": the terminal after the program died")
  end
end

-- On bochs the display mode is chosen by itself (no DISPLAY, a DRM device
-- with a connected output) and the window fills the display, so its frames
-- are scanned out as they are, and the game is started from a shell on the
-- console's first terminal: the terminal is in graphics mode with its
-- keyboard off while the game runs.  On virtio-gpu the mode is forced with
-- the device named and the window has the game's own size, so its frames
-- are copied onto a screen of the display's size; there the game has no
-- terminal, and the console's is left as it is.
check.cases("the demo game plays on the console and takes keys from the keyboard", {
  { name = "bochs", env = "", fill = true, tty = true },
  { name = "virtio-gpu", env = "MORVEX_DISPLAY=kms MORVEX_DRM_DEVICE=/dev/dri/card0", fill = false },
}, function(c)
  vm.with({ device = c.name, guest = guest(c.env, c.fill, c.tty), limit = 150 }, function(m)
    local _, mode = m:wait_line("^guest: mode (%S*)", 60)
    check.ok(mode:match("^%d+x%d+$"), "the output's mode: " .. mode)
    local _, before = m:wait_line("^guest: tty1 before: (.*)$", 30)
    check.ok(before:match("^display text, keyboard %a+$") and before ~= HELD, "tty1 before the game: " .. before)
    m:wait_line("^opened keyboard 0 on event%d+ AT Translated Set 2 keyboard$", 60)
    local line, x, y, w, h = m:wait_line("^probe: title drawn: .*, play button (%d+),(%d+) (%d+)x(%d+)", 60)
    local at = geometry(line)
    if c.fill then
      check.eq(format("%dx%d", at.w, at.h), mode, "the window is the display's size")
    else
      check.eq(format("%dx%d", at.w, at.h), "960x720", "the window is the game's own size")
    end
    local _, playing = m:wait_line("^probe: tty1 while playing: (.*)$", 5)
    check.eq(playing, c.tty and HELD or before, "tty1 while the game runs")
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

    if c.tty then
      -- A shell line typed in the game: it reaches the game (Enter's
      -- record), and must not reach the shell beneath.
      type_keys(m, make_file_line("leak"))
      m:wait_line("^probe: record from event%d+ AT Translated Set 2 keyboard: key 28 value 1$", 20)
    end

    m:sendkey("q")
    m:wait_line("^probe: ending the run$", 20)
    m:wait_line("^guest: the game ended with status 0$", 30)
    if c.tty then check_shell_beneath(m, before) end
    local _, after = m:wait_line("^guest: tty1 after: (.*)$", 30)
    check.eq(after, before, "tty1 after the game")
    check.eq(m:log():match("morvex: /dev/dri[^\n]*"), nil, "trouble the console reported")
    check.eq(m:log():match("morvex: the console's[^\n]*"), nil, "trouble the terminal reported")
    m:finish(20)
  end)
end)

check.done()
