-- A program that holds the console until it dies, for the tests in the
-- virtual machine: it shows a window of the display's size, then writes
-- its process id to <file> and goes on drawing.  "term" waits to be
-- killed; "abort" aborts, as a failed assertion does, once <file> is
-- gone.  Either way it ends by itself with status 1 after a minute.
--
--   morvex vt_hold.lua term|abort <file>
local core = require "morvex.win.raspi.core"
local gl = require "gles.core"
local ffi = require "ffi"

ffi.cdef [[
int vt_hold_getpid(void) __asm__("getpid");
void vt_hold_abort(void) __asm__("abort");
]]

local how, file = arg[1], arg[2]
assert(how == "term" or how == "abort", "usage: vt_hold.lua term|abort <file>")

local h = assert(core.create({}))
assert(select("#", core.context(h)) == 0, "the window's context")
local function frame()
  gl.ClearColor(0, 0, 1, 1)
  gl.Clear(0x4000) -- COLOR_BUFFER_BIT
  core.swap(h)
end
for _ = 1, 3 do frame() end

local out = assert(io.open(file .. ".part", "w"))
out:write(ffi.C.vt_hold_getpid(), "\n")
out:close()
assert(os.rename(file .. ".part", file))

local deadline = os.time() + 60
while os.time() < deadline do
  frame()
  if how == "abort" then
    local f = io.open(file)
    if not f then ffi.C.vt_hold_abort() end
    f:close()
  end
end
os.exit(1)
