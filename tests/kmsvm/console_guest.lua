-- The program of console_test.lua in the virtual machine: windows made
-- and destroyed on the console through the window core, each step said on
-- the console (the machine's serial port) and then held until a key is
-- pressed on the machine's keyboard, so that the test outside can take the
-- picture of each.  Other programs it starts ask for the display too:
-- before its first window, once a window has gone (this script again, as
-- "other", showing a window while this one asks for one), and while a
-- window is on the display.
--
--   morvex console_guest.lua <keyboard event device> <the command of morvex> [other]
local core = require "morvex.win.raspi.core"
local gl = require "gles.core"
local ffi = require "ffi"

ffi.cdef "const char *vc_standin_backend(void);"

local keyboard, morvex, role = arg[1], arg[2], arg[3]
local format = string.format

local function say(msg, ...)
  io.stdout:write("guest: ", format(msg, ...), "\n")
  io.stdout:flush()
end

-- Blocks until a key is pressed on the keyboard (a record of type 1 with
-- value 1; the time is two longs on this 64-bit machine).
local kbd
local function wait_key()
  kbd = kbd or assert(io.open(keyboard, "rb"))
  say("waiting for a key")
  while true do
    local r = assert(kbd:read(24), "the keyboard ended")
    local kind, value = r:byte(17) + 256 * r:byte(18), r:byte(21)
    if kind == 1 and value == 1 then return end
  end
end

local function check(ok, what)
  if not ok then
    say("failed: %s", what)
    os.exit(1)
  end
end

local W, H = core.screen()
local function backend() return ffi.string(ffi.C.vc_standin_backend()) end

-- Clears the window's left and right halves, a few frames.
local function show(h, w, left, right)
  check(select("#", core.context(h)) == 0, "the window's context")
  for _ = 1, 3 do
    gl.Enable(0x0C11) -- SCISSOR_TEST
    for half, c in ipairs({ left, right }) do
      gl.Scissor((half - 1) * w / 2, 0, w / 2, 10000)
      gl.ClearColor(c[1], c[2], c[3], 1)
      gl.Clear(0x4000) -- COLOR_BUFFER_BIT
    end
    gl.Disable(0x0C11)
    core.swap(h)
  end
end

-- Another program that asks for a window, with `env` in front of it; what
-- it said, on one line.
local CHILD = [[
local core = require "morvex.win.raspi.core"
local ffi = require "ffi"
ffi.cdef "const char *vc_standin_backend(void);"
local h, err = core.create({ width = 16, height = 16 })
io.write(ffi.string(ffi.C.vc_standin_backend()), " ", h and "window" or tostring(err))
]]
local function other(env)
  local f = assert(io.popen(format("%s %s -e '%s' 2>&1", env, morvex, CHILD)))
  local text = f:read("*a"):gsub("\n", " | ")
  f:close()
  return text
end

if role == "other" then
  -- Started by the program below once its window has gone: a window of
  -- the display's size in yellow until a key is pressed.
  local h, err = core.create({})
  say("other program: backend %s, %s", backend(), h and "window shown" or tostring(err))
  check(h, "the other program's window")
  show(h, W, { 1, 1, 0 }, { 1, 1, 0 })
  say("other program: frames drawn")
  wait_key()
  core.destroy(h)
  say("other program: done")
  os.exit(0)
end

say("backend %s, screen %dx%d", backend(), W, H)
-- The window core is loaded, but nothing of this program is on the display.
say("other, before any window: %s", other(""))
wait_key()

-- A window of the display's size: its frames are scanned out as they are.
local h = assert(core.create({}))
show(h, W, { 1, 0, 0 }, { 1, 0, 0 })
say("whole window shown")
wait_key()

core.destroy(h)
say("window destroyed")
wait_key()

-- Another program, started as a launcher starts a game, has the display now
-- that no window of this one is shown, and this one cannot have it back
-- meanwhile.  What the other says is passed on line by line: the picture
-- of its frames is taken while it waits for its key.  The keyboard is let
-- go meanwhile, so that the key pressed for the other is not read here
-- afterwards.
kbd:close()
kbd = nil
local run = assert(io.popen(format("%s %s %s %s other", morvex, arg[0], keyboard, morvex)))
local first = assert(run:read("*l"), "the other program said nothing")
io.stdout:write(first, "\n")
io.stdout:flush()
local refused, why = core.create({})
say("while the other program shows a window: %s", refused and "window made" or tostring(why))
check(not refused, "a window while the other program has the display")
for line in run:lines() do
  io.stdout:write(line, "\n")
  io.stdout:flush()
end
run:close()
say("the other program ended")
wait_key()

-- A small window scaled to the whole display.
h = assert(core.create({ width = 64, height = 48, dest_width = W, dest_height = H }))
show(h, 64, { 0, 1, 0 }, { 0, 0, 1 })
say("scaled window shown")
say("other, console forced: %s", other("MORVEX_DISPLAY=kms"))
say("other, by itself: %s", other(""))
say("other, as nobody: %s", other("MORVEX_DISPLAY=kms setpriv --reuid=65534 --regid=65534 --clear-groups"))
wait_key()

core.destroy(h)
say("done")
