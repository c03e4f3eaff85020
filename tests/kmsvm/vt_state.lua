-- The modes of a virtual console as the kernel tells them, for the tests
-- in the virtual machine:
--
--   require("vt_state").describe("/dev/tty1")
--     --> "display text, keyboard unicode"
--
-- or an error's text.  Asking needs no right to the terminal.
local ffi = require "ffi"

ffi.cdef [[
int vt_state_open(const char *path, int flags) __asm__("open");
int vt_state_close(int fd) __asm__("close");
int vt_state_ioctl(int fd, unsigned long request, ...) __asm__("ioctl");
]]

local C = ffi.C

local KDGETMODE, KDGKBMODE = 0x4B3B, 0x4B44
local O_NOCTTY = 0x100
local DISPLAY = { [0] = "text", [1] = "graphics" }
local KEYBOARD = { [0] = "raw", [1] = "xlate", [2] = "mediumraw", [3] = "unicode", [4] = "off" }

local M = {}

function M.describe(path)
  local fd = C.vt_state_open(path, O_NOCTTY)
  if fd < 0 then return "cannot open " .. path end
  local v = ffi.new("int[1]")
  local display, keyboard = "unknown", "unknown"
  if C.vt_state_ioctl(fd, KDGETMODE, v) == 0 then display = DISPLAY[v[0]] or tostring(v[0]) end
  if C.vt_state_ioctl(fd, KDGKBMODE, v) == 0 then keyboard = KEYBOARD[v[0]] or tostring(v[0]) end
  C.vt_state_close(fd)
  return "display " .. display .. ", keyboard " .. keyboard
end

return M
