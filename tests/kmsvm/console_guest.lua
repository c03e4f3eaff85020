-- The program of console_test.lua in the virtual machine: windows made
-- and destroyed on the console through the window core, each step said on
-- the console (the machine's serial port) and then held until a key is
-- pressed on the machine's keyboard, so that the test outside can take the
-- picture of each.  While a window is on the display, other programs try
-- to have the display too.
--
--   morvex console_guest.lua <keyboard event device> <the command of morvex>
local core = require "morvex.win.raspi.core"
local gl = require "gles.core"
local ffi = require "ffi"

ffi.cdef "const char *vc_standin_backend(void);"

local keyboard, morvex = arg[1], arg[2]
local format = string.format

local function say(msg, ...)
  io.stdout:write("guest: ", format(msg, ...), "\n")
  io.stdout:flush()
end

-- Blocks until a key is pressed on the keyboard (a record of type 1 with
-- value 1; the time is two longs on this 64-bit machine).
local kbd = assert(io.open(keyboard, "rb"))
local function wait_key()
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
say("backend %s, screen %dx%d", ffi.string(ffi.C.vc_standin_backend()), W, H)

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

wait_key()

-- A window of the display's size: its frames are scanned out as they are.
local h = assert(core.create({}))
show(h, W, { 1, 0, 0 }, { 1, 0, 0 })
say("whole window shown")
wait_key()

core.destroy(h)
say("window destroyed")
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
