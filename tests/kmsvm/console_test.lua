-- The console through a real kernel DRM device, in the virtual machine of
-- vm.lua, driven step by step by console_guest.lua: a window of the
-- display's size is on the output; when it is destroyed the console's own
-- picture is back; a small window scaled to the whole display fills it;
-- and while a window holds the display, another program forced onto the
-- console is told which device is held, one left to choose draws headless
-- and says why, and a user without access to the device is told so.  The
-- display is held only while a window is shown: a program the guest starts
-- before its first window, and one it starts after its window has gone,
-- each have the console, and the guest cannot make a window while the
-- second one shows its own.
local check = require "check"
package.path = check.src .. "/tests/kmsvm/?.lua;" .. package.path
local vm = require "vm"
vm.skip_unless_available()

local format = string.format

-- The guest writes rows of text on the console's first terminal, so that
-- its picture is told apart from a dark display, and runs the program.
local function guest()
  local q = check.quote
  return table.concat({
    "export HOME=/root MESA_SHADER_CACHE_DISABLE=true",
    "kbd=$(sed -n '/^H: Handlers=.*kbd/{s/.*\\(event[0-9]*\\).*/\\1/p;q}' /proc/bus/input/devices)",
    "printf '\\033[2J\\033[H' >/dev/tty1",
    "i=0; while [ $i -lt 8 ]; do echo '################################################' >/dev/tty1; i=$((i + 1)); done",
    format("LUA_PATH= LUA_CPATH=%s %s %s /dev/input/$kbd %s",
      q(check.build .. "/tests/no-cpath/?.so"), q(check.morvex),
      q(check.src .. "/tests/kmsvm/console_guest.lua"), q(check.morvex)),
    'echo "guest: the program ended with status $?"',
  }, "\n") .. "\n"
end

local text = vm.text

local function near(c, want, what)
  for i = 1, 3 do
    check.ok(math.abs(c[i] - want[i]) <= 8, what .. " " .. text(c) .. ", want " .. text(want))
  end
end

-- The pixels of the console's text: bright grey on black, in the rows the
-- guest wrote at the top left.
local function text_pixels(shot)
  local n = 0
  for y = 0, 8 * 16 - 1 do
    for x = 0, 48 * 8 - 1 do
      local r, g, b = shot.at(x, y)
      if r > 120 and g > 120 and b > 120 then n = n + 1 end
    end
  end
  return n
end

check.cases("windows on the console, and the console back when they go", {
  { name = "bochs" },
  { name = "virtio-gpu" },
}, function(c)
  vm.with({ device = c.name, guest = guest(), limit = 120 }, function(m)
    local _, w, h = m:wait_line("^guest: backend kms, screen (%d+)x(%d+)$", 60)
    w, h = tonumber(w), tonumber(h)
    local _, before = m:wait_line("^guest: other, before any window: (.*)$", 30)
    -- Mesa's loader and a sanitizer build may say words of their own.
    check.contains(before, "kms window")
    m:wait_line("^guest: waiting for a key$", 10)
    local console = m:screendump()
    check.same({ console.width, console.height }, { w, h }, "the picture is the screen's size")
    local rows = text_pixels(console)
    check.ok(rows > 2000, "the console's text before any window: " .. rows .. " bright pixels")

    m:sendkey("spc")
    m:wait_line("^guest: whole window shown$", 20)
    m:wait_line("^guest: waiting for a key$", 5)
    local shot = m:screendump()
    near(shot.mean(0, 0, w, h), { 255, 0, 0 }, "the whole window")

    m:sendkey("spc")
    m:wait_line("^guest: window destroyed$", 20)
    m:wait_line("^guest: waiting for a key$", 5)
    shot = m:screendump()
    local back = text_pixels(shot)
    check.ok(back >= rows * 0.9 and back <= rows * 1.1,
      format("the console's text after the window: %d bright pixels, %d before", back, rows))
    local rest = shot.mean(w / 2, h / 2, w, h)
    check.ok(rest[1] <= 8, "the console's empty part " .. text(rest) .. ", want dark")

    m:sendkey("spc")
    local _, started = m:wait_line("^guest: other program: (.*)$", 30)
    check.eq(started, "backend kms, window shown", "a program started after the guest's window went")
    local _, refused = m:wait_line("^guest: while the other program shows a window: (.*)$", 30)
    check.contains(refused, "create: display element not added: /dev/dri/card0 is held by another program")
    m:wait_line("^guest: other program: frames drawn$", 20)
    m:wait_line("^guest: waiting for a key$", 5)
    near(m:screendump().mean(0, 0, w, h), { 255, 255, 0 }, "the other program's window")
    m:sendkey("spc")
    m:wait_line("^guest: other program: done$", 20)
    m:wait_line("^guest: the other program ended$", 20)
    m:wait_line("^guest: waiting for a key$", 5)
    back = text_pixels(m:screendump())
    check.ok(back >= rows * 0.9 and back <= rows * 1.1,
      format("the console's text after the other program: %d bright pixels, %d before", back, rows))

    m:sendkey("spc")
    m:wait_line("^guest: scaled window shown$", 20)
    local _, forced = m:wait_line("^guest: other, console forced: (.*)$", 30)
    check.contains(forced, "none ")
    check.contains(forced, "/dev/dri/card0 is held by another program")
    local _, chosen = m:wait_line("^guest: other, by itself: (.*)$", 30)
    check.contains(chosen, "morvex: drawing headless: /dev/dri/card0 is held by another program")
    check.contains(chosen, "surfaceless window")
    local _, nobody = m:wait_line("^guest: other, as nobody: (.*)$", 30)
    check.contains(nobody, "/dev/dri/card0 cannot be opened: Permission denied (the user must be in the video group)")
    m:wait_line("^guest: waiting for a key$", 5)
    -- 64 x 48 drawn over the whole display: green on the left half, blue
    -- on the right (the band where the halves meet is left out).
    shot = m:screendump()
    near(shot.mean(0, 0, w * 0.45, h), { 0, 255, 0 }, "the scaled window's left half")
    near(shot.mean(w * 0.55, 0, w, h), { 0, 0, 255 }, "the scaled window's right half")

    m:sendkey("spc")
    m:wait_line("^guest: done$", 20)
    m:wait_line("^guest: the program ended with status 0$", 20)
    check.eq(m:log():match("morvex: /dev/dri[^\n]*"), nil, "trouble the console reported")
    m:finish(20)
  end)
end)

check.done()
