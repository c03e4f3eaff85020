-- Helpers for tests that open windows through the Raspberry Pi window core
-- on the VideoCore stand-in, and that feed it Linux input.
--
--   local wintest = require "wintest"
--   local variant = wintest.variants()   -- runs this script headless and
--                                        -- under its own Xvfb, or returns
--                                        -- the variant of this run
--   wintest.elements()                   -- what the core asked the display for
--   wintest.pixel(x, y)                  -- r, g, b, a of the current framebuffer
--   wintest.event(sec, usec, type, code, value)  -- one input record
--   wintest.pin_gl_driver()              -- for a test that opens windows
--                                        -- without variants()
--   wintest.open_fds()                   -- how many descriptors are open
--   wintest.x_windows()                  -- how many windows the X server's
--                                        -- root holds (nil headless)
--   local win = wintest.headless{ width = 128, height = 96 }
--                                        -- a headless window with no input
--                                        -- devices, its context current
--
-- The stand-in picks its back end from DISPLAY when the core is first
-- opened, so each variant is a run of its own.

local check = require "check"
local ffi = require "ffi"
local bit = require "bit"

local M = {}

ffi.cdef [[
typedef struct { int32_t x, y, width, height; } morvex_test_rect;
typedef struct {
  uint32_t display;
  uint32_t element;
  int32_t layer;
  morvex_test_rect dest;
  morvex_test_rect src;
  int32_t shown;
  uint64_t x_window;
} morvex_test_element;
const char *vc_standin_backend(void);
const char *vc_standin_present(void *surface);
void vc_standin_present_wait(void *surface);
int vc_standin_element_count(void);
int vc_standin_element_info(int index, morvex_test_element *out);
void *dlopen(const char *file, int mode);
int setenv(const char *name, const char *value, int overwrite);
int unsetenv(const char *name);
unsigned int eglSwapBuffers(void *display, void *surface);
void *eglGetCurrentDisplay(void);
void *eglGetCurrentSurface(int32_t readdraw);
]]

local RTLD_NOW, RTLD_NODELETE = 0x2, 0x1000

-- Mesa unloads its driver when the last display is terminated; the leak
-- checker then sees what the driver still held as leaks of an unknown
-- module.  Loading the driver once more and never unloading it keeps its
-- memory reachable.  Software rendering keeps results machine-independent.
function M.pin_gl_driver()
  ffi.C.setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1)
  local f = io.popen("ls /usr/lib/*/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so 2>/dev/null")
  for path in f:lines() do ffi.C.dlopen(path, RTLD_NOW + RTLD_NODELETE) end
  f:close()
end

-- The stand-in's back end: "surfaceless", "x11", "kms", "none" or "".
function M.backend()
  return ffi.string(ffi.C.vc_standin_backend())
end

-- How the current draw surface's frames reach the screen: "copy", "flip"
-- or "egl" (see vc_standin.h).
function M.present()
  local egl = ffi.load("libEGL.so.1")
  return ffi.string(ffi.C.vc_standin_present(egl.eglGetCurrentSurface(0x3059))) -- EGL_DRAW
end

-- Waits until the frames swapped on the current draw surface are on the
-- screen, where a thread of the stand-in shows them after the swap.
function M.present_wait()
  local egl = ffi.load("libEGL.so.1")
  ffi.C.vc_standin_present_wait(egl.eglGetCurrentSurface(0x3059)) -- EGL_DRAW
end

local function rect(r)
  return { x = r.x, y = r.y, width = r.width, height = r.height }
end

-- Every display element added so far, oldest first.
function M.elements()
  local list, e = {}, ffi.new("morvex_test_element")
  for i = 0, ffi.C.vc_standin_element_count() - 1 do
    assert(ffi.C.vc_standin_element_info(i, e) == 1)
    list[#list + 1] = {
      display = e.display, element = e.element, layer = e.layer,
      dest = rect(e.dest), src = rect(e.src), shown = e.shown,
      x_window = tonumber(e.x_window),
    }
  end
  return list
end

function M.last_element()
  local list = M.elements()
  return list[#list]
end

-- eglSwapBuffers on whatever is current, with its result (the core's swap
-- reports none).
function M.swap_current()
  local egl = ffi.load("libEGL.so.1")
  local display = egl.eglGetCurrentDisplay()
  local surface = egl.eglGetCurrentSurface(0x3059) -- EGL_DRAW
  return egl.eglSwapBuffers(display, surface) ~= 0
end

-- The pixel at (x, y) of the current framebuffer, read through gles.core.
function M.pixel(x, y)
  local gl = require "gles.core"
  local pack = require "morvex.pack"
  local buf = pack.alloc(4)
  gl.ReadPixels(x, y, 1, 1, 0x1908, 0x1401, buf) -- RGBA, UNSIGNED_BYTE
  return pack.tostring(buf):byte(1, 4)
end

-- Clears the current framebuffer to a colour through gles.core.
function M.clear(r, g, b, a)
  local gl = require "gles.core"
  gl.ClearColor(r, g, b, a)
  gl.Clear(0x4000) -- COLOR_BUFFER_BIT
end

-- One Linux input event record as this machine's kernel writes it
-- (little-endian; the time is two longs: 16 bytes in all on a 32-bit
-- system, 24 on a 64-bit one).
function M.event(sec, usec, type, code, value)
  local pack = require "morvex.pack.core"
  value = value % 4294967296
  if require("ffi").abi("64bit") then
    return (pack.save({ sec, 0, usec, 0, type, code, value },
      { "u32", "u32", "u32", "u32", "u16", "u16", "u32" }))
  end
  return (pack.save({ sec, usec, type, code, value }, { "u32", "u32", "u16", "u16", "u32" }))
end

-- The number of descriptors this process has open (a leak shows as growth).
function M.open_fds()
  local posix = require "posix"
  local n = 0
  for _, name in ipairs(posix.dir("/proc/self/fd")) do
    if name:match("^%d+$") then n = n + 1 end
  end
  return n
end

ffi.cdef [[
void *XOpenDisplay(const char *name);
int XCloseDisplay(void *display);
unsigned long XDefaultRootWindow(void *display);
int XQueryTree(void *display, unsigned long w, unsigned long *root, unsigned long *parent,
               unsigned long **children, unsigned int *count);
int XFree(void *data);
typedef struct morvex_test_ximage {
  int width, height, xoffset, format;
  char *data;
  int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line,
      bits_per_pixel;
} morvex_test_ximage;
morvex_test_ximage *XGetImage(void *display, unsigned long d, int x, int y, unsigned int width,
                              unsigned int height, unsigned long plane_mask, int format);
]]

-- The number of top-level windows on the X server that DISPLAY names, as a
-- client of its own sees them; nil when DISPLAY is unset.
function M.x_windows()
  if not os.getenv("DISPLAY") then return nil end
  local x11 = ffi.load("libX11.so.6")
  local display = x11.XOpenDisplay(nil)
  assert(display ~= nil, "no X display")
  local root, parent = ffi.new("unsigned long[1]"), ffi.new("unsigned long[1]")
  local children, count = ffi.new("unsigned long *[1]"), ffi.new("unsigned int[1]")
  local ok = x11.XQueryTree(display, x11.XDefaultRootWindow(display), root, parent, children, count)
  if children[0] ~= nil then x11.XFree(children[0]) end
  x11.XCloseDisplay(display)
  assert(ok ~= 0, "XQueryTree failed")
  return tonumber(count[0])
end

-- The pixels of X window `window` as 0xRRGGBB numbers, rows from the top:
-- what the X server shows there.  Needs DISPLAY.
function M.x_window_pixels(window, width, height)
  local x11 = ffi.load("libX11.so.6")
  local display = x11.XOpenDisplay(nil)
  assert(display ~= nil, "no X display")
  local image = x11.XGetImage(display, window, 0, 0, width, height, 0xffffffff, 2) -- ZPixmap
  assert(image ~= nil, "XGetImage failed")
  assert(image.bits_per_pixel == 32, "a 32-bit visual")
  local rows = {}
  for y = 0, height - 1 do
    local row = {}
    local p = ffi.cast("uint32_t *", image.data + y * image.bytes_per_line)
    for x = 0, width - 1 do row[x + 1] = bit.band(p[x], 0xffffff) end
    rows[y + 1] = row
  end
  -- XDestroyImage is a macro over the image's own functions; XFree the
  -- data and the record as it would.
  x11.XFree(image.data)
  x11.XFree(image)
  x11.XCloseDisplay(display)
  return rows
end

-- One joystick record (8 bytes, little-endian).
function M.joy(time, value, type, number)
  local pack = require "morvex.pack.core"
  local bytes = pack.save({ time, value, type, number }, { "u32", "s16", "u8", "u8" })
  return bytes
end

-- Starts an Xvfb on a free display; returns the DISPLAY value and a
-- function that stops it.  The server also ends by itself when its last
-- client (the variant's run) goes away.
local function start_xvfb()
  local posix = require "posix"
  local dir = check.tmpdir("xvfb")
  local q = check.quote
  os.execute(string.format(
    "Xvfb -displayfd 1 -terminate -screen 0 800x600x24 -nolisten tcp >%s 2>%s & echo $! >%s",
    q(dir .. "/display"), q(dir .. "/log"), q(dir .. "/pid")))
  local pid = tonumber(check.read(dir .. "/pid") or "")
  local function stop()
    if pid then os.execute("kill " .. pid .. " 2>/dev/null") end
  end
  local number
  for _ = 1, 1000 do -- up to 10 s
    number = (check.read(dir .. "/display") or ""):match("(%d+)%s")
    if number then break end
    posix.nanosleep { tv_sec = 0, tv_nsec = 10000000 }
  end
  if not number then
    stop()
    error("Xvfb did not start: " .. (check.read(dir .. "/log") or ""), 2)
  end
  return ":" .. number, stop
end

-- In a run of its own (arg[1] names a variant), prepares it and returns
-- the variant's name.  Otherwise runs this script once headless and once
-- under a fresh Xvfb, reports both and exits.
function M.variants()
  local variant = arg[1]
  if variant == "surfaceless" or variant == "x11" then
    M.pin_gl_driver()
    return variant
  end
  local function run(name, display)
    -- Headless is forced: a machine with a console of its own would
    -- otherwise show the test there.  Under X the choice is the stand-in's.
    local r = check.run { args = { check.morvex, arg[0], name },
      env = { DISPLAY = display, MORVEX_DISPLAY = not display and "headless" } }
    io.stdout:write(r.out)
    io.stderr:write(r.err)
    check.eq(r.status, 0, name .. " run")
  end
  check.test("headless (surfaceless EGL)", function() run("surfaceless", false) end)
  check.test("under Xvfb", function()
    if not check.have("Xvfb") then error("Xvfb is not installed (scripts/install-deps.sh)") end
    local display, stop = start_xvfb()
    local ok, err = pcall(run, "x11", display)
    stop()
    if not ok then error(err, 0) end
  end)
  check.done()
end

-- A window of the Raspberry Pi flavour on the headless (surfaceless EGL)
-- stand-in, with an input tree that lists no devices, and its GL context
-- made current: what a test of drawing through the framework needs.  Call
-- it before anything requires morvex.win.
function M.headless(opts)
  return M.headless_input(opts)
end

-- The same with one input device on event0, whose device file starts
-- empty: `name` is the device's name and `handlers` its handler words
-- besides "event0" ("sysrq kbd leds" for a keyboard, "mouse0" for a
-- mouse).  Returns the window and the device file's path; records
-- appended to the file are read by the window's msg.  Without a name the
-- tree lists no devices.
function M.headless_input(opts, name, handlers)
  M.pin_gl_driver()
  ffi.C.unsetenv("DISPLAY")
  ffi.C.setenv("MORVEX_DISPLAY", "headless", 1)
  local root = check.tmpdir("input")
  local devices, device = "", root .. "/dev/input/event0"
  if name then
    devices = table.concat({
      "I: Bus=0003 Vendor=046d Product=c31c Version=0110",
      'N: Name="' .. name .. '"',
      "H: Handlers=" .. handlers .. " event0",
      "", "" }, "\n")
  end
  check.tree(root, { ["proc/bus/input/devices"] = devices, ["dev/input/event0"] = "" })
  ffi.C.setenv("MORVEX_INPUT_ROOT", root, 1)
  local kwin = require "morvex.win"
  local win = assert(kwin.create(opts or { width = 64, height = 64 }))
  win:context()
  return win, device
end

return M
