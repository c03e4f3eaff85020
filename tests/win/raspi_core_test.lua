-- morvex.win.raspi.core on the VideoCore stand-in: windows (headless and
-- under Xvfb), the EGL context, joystick reads, standard input, the clock,
-- sleep and ioctl.
local check = require "check"
local wintest = require "wintest"
local variant = wintest.variants()

local core = require "morvex.win.raspi.core"
local posix = require "posix"
local bit = require "bit"

check.test("the stand-in runs the back end of this variant", function()
  check.eq(wintest.backend(), variant)
end)

local screen_w, screen_h = core.screen()
-- The display size shifted into 16.16 fixed point.
local function fixed(n) return n * 65536 end

-- Windows ----------------------------------------------------------------------

check.cases("create places one element on layer 0 as the options say", {
  { name = "no options", opts = {},
    surface = { screen_w, screen_h }, dest = { 0, 0, screen_w, screen_h } },
  { name = "surface size only", opts = { width = 64, height = 48 },
    surface = { 64, 48 }, dest = { 0, 0, 64, 48 } },
  { name = "scaled to the display", opts = { width = 64, height = 48,
      dest_width = screen_w, dest_height = screen_h },
    surface = { 64, 48 }, dest = { 0, 0, screen_w, screen_h } },
  { name = "placed", opts = { x = 10, y = 20, width = 32, height = 16, dest_width = 96 },
    surface = { 32, 16 }, dest = { 10, 20, 96, 16 } },
  { name = "numbers truncated, numeric strings count",
    opts = { width = "40", height = 30.9, x = -0.5 },
    surface = { 40, 30 }, dest = { 0, 0, 40, 30 } },
  { name = "values that are no number keep the default",
    opts = { r = "x", g = {}, depth = false, width = "wide", height = 24 },
    surface = { screen_w, 24 }, dest = { 0, 0, screen_w, 24 } },
}, function(c)
  local before = #wintest.elements()
  local h = assert(core.create(c.opts))
  local e = wintest.last_element()
  check.eq(#wintest.elements(), before + 1, "one element added")
  check.eq(e.layer, 0)
  check.same(e.dest, { x = c.dest[1], y = c.dest[2], width = c.dest[3], height = c.dest[4] })
  check.same(e.src, { x = 0, y = 0, width = fixed(c.surface[1]), height = fixed(c.surface[2]) })
  check.eq(e.shown, 1, "update submitted")
  if variant == "x11" then check.ok(e.x_window ~= 0, "an X window") end
  local t = {}
  core.info(h, t)
  check.same(t, { width = c.surface[1], height = c.surface[2] })
  core.destroy(h)
end)

check.cases("create fails with a message and releases what it made", {
  { name = "no configuration that deep", opts = { r = 64, width = 8, height = 8 },
    want = "configuration" },
  { name = "an empty element", opts = { width = 0, height = 8 }, want = "element" },
  { name = "a negative destination", opts = { width = 8, height = 8, dest_height = -8 },
    want = "element" },
}, function(c)
  local before, xbefore = #wintest.elements(), wintest.x_windows()
  local h, err = core.create(c.opts)
  check.eq(h, nil)
  check.contains(err, c.want)
  check.eq(#wintest.elements(), before, "no element left behind")
  check.eq(wintest.x_windows(), xbefore, "no X window left behind")
  -- The display was released with the failed window: a new one still works.
  local ok = assert(core.create { width = 8, height = 8 })
  core.destroy(ok)
end)

check.test("create needs an options table", function()
  check.raises(function() core.create() end, "table expected")
  check.raises(function() core.create("width=8") end, "table expected")
end)

check.test("a frame drawn through the context reads back, and swap presents it", function()
  local h = assert(core.create { width = 16, height = 8 })
  check.eq(select("#", core.context(h)), 0, "context returns nothing on success")
  wintest.clear(1, 0.5, 0, 1)
  local r, g, b = wintest.pixel(3, 3)
  check.eq(r, 255)
  check.near(g, 128, 1)
  check.eq(b, 0)
  check.ok(wintest.swap_current(), "eglSwapBuffers")
  core.swap(h)
  core.destroy(h)
end)

-- What a swap shows on the window: the frame the right way up and in its
-- colours, with the script's own framebuffer binding and pack settings left
-- as they were.
check.test("swap shows the frame on the window and leaves GL's state as it was", function()
  local gl = require "gles.core"
  local W, H = 12, 6
  local h = assert(core.create { x = 5, y = 7, width = W, height = H })
  core.context(h)
  -- Xvfb's frames are drawn by Mesa's software renderer, which the X back
  -- end copies out; headless there is nothing to show.
  check.eq(wintest.present(), variant == "x11" and "copy" or "egl", "the way frames are shown")
  -- Top half red, bottom half green (GL counts rows from the bottom), and
  -- the right third blue over both.
  gl.Enable(0x0C11) -- SCISSOR_TEST
  local function fill(x, y, w, hh, r, g, b)
    gl.Scissor(x, y, w, hh)
    wintest.clear(r, g, b, 1)
  end
  fill(0, H / 2, W, H / 2, 1, 0, 0)
  fill(0, 0, W, H / 2, 0, 1, 0)
  fill(8, 0, 4, H, 0, 0, 1)
  gl.Disable(0x0C11)
  -- A framebuffer of the script's own stays bound across the swap.
  local fb, tex = gl.GenFramebuffers(), gl.GenTexture()
  gl.BindTexture(0x0DE1, tex)
  gl.TexImage2D(0x0DE1, 0, 0x1908, 4, 4, 0, 0x1908, 0x1401, nil)
  gl.BindFramebuffer(0x8D40, fb)
  gl.FramebufferTexture2D(0x8D40, 0x8CE0, 0x0DE1, tex, 0)
  gl.PixelStore(0x0D05, 1) -- PACK_ALIGNMENT
  core.swap(h)
  check.eq(gl.Get(0x8CA6), fb, "framebuffer binding")
  check.eq(gl.Get(0x0D05), 1, "pack alignment")
  check.eq(gl.GetError(), 0, "no GL error")
  check.eq(wintest.present(), variant == "x11" and "copy" or "egl", "the way frames are shown, after a swap")
  gl.BindFramebuffer(0x8D40, 0)
  gl.PixelStore(0x0D05, 4)
  -- The swap's own read leaves a script's reads in the order it set:
  -- bottom row first by default, top first once it asks for that.
  local pack = require "morvex.pack"
  local function column()
    gl.Enable(0x0C11)
    fill(0, H / 2, W, H / 2, 1, 0, 0)
    fill(0, 0, W, H / 2, 0, 1, 0)
    gl.Disable(0x0C11)
    local buf = pack.alloc(8)
    gl.ReadPixels(0, H / 2 - 1, 1, 2, 0x1908, 0x1401, buf) -- RGBA, UNSIGNED_BYTE
    local s = pack.tostring(buf)
    return { s:byte(1, 3) }, { s:byte(5, 7) }
  end
  local first, second = column()
  check.same({ first, second }, { { 0, 255, 0 }, { 255, 0, 0 } }, "rows bottom first")
  local extensions = gl.Get(0x1F03) -- EXTENSIONS
  if extensions:find("GL_ANGLE_pack_reverse_row_order", 1, true) then
    gl.PixelStore(0x93A4, 1) -- PACK_REVERSE_ROW_ORDER_ANGLE
    core.swap(h)
    first, second = column()
    check.same({ first, second }, { { 255, 0, 0 }, { 0, 255, 0 } }, "rows top first, as asked")
    gl.PixelStore(0x93A4, 0)
  end
  check.eq(gl.GetError(), 0, "no GL error")
  gl.Enable(0x0C11)
  fill(0, H / 2, W, H / 2, 1, 0, 0)
  fill(0, 0, W, H / 2, 0, 1, 0)
  fill(8, 0, 4, H, 0, 0, 1)
  gl.Disable(0x0C11)
  core.swap(h)
  wintest.present_wait()
  if variant == "x11" then
    local rows = wintest.x_window_pixels(wintest.last_element().x_window, W, H)
    local RED, GREEN, BLUE = 0xff0000, 0x00ff00, 0x0000ff
    for y = 1, H do
      for x = 1, W do
        local want = x > 8 and BLUE or (y <= H / 2 and RED or GREEN)
        check.eq(rows[y][x], want, ("window pixel %d,%d"):format(x - 1, y - 1))
      end
    end
  end
  core.destroy(h)
end)

check.test("each frame swapped is on the window once the present is waited for", function()
  if variant ~= "x11" then return end
  local W, H = 16, 8
  local h = assert(core.create { width = W, height = H })
  core.context(h)
  -- Frames shown by a thread of their own alternate between two surfaces;
  -- each of them must be read after its frame is drawn, and waited for.
  local colours = { { 1, 0, 0, 0xff0000 }, { 0, 1, 0, 0x00ff00 }, { 0, 0, 1, 0x0000ff },
    { 1, 1, 1, 0xffffff } }
  for i = 1, 12 do
    local c = colours[(i - 1) % #colours + 1]
    wintest.clear(c[1], c[2], c[3], 1)
    core.swap(h)
    wintest.present_wait()
    local rows = wintest.x_window_pixels(wintest.last_element().x_window, W, H)
    check.eq(rows[1][1], c[4], ("frame %d, top left"):format(i))
    check.eq(rows[H][W], c[4], ("frame %d, bottom right"):format(i))
  end
  core.destroy(h)
end)

check.test("screen() leaves the display of an open window working", function()
  local h = assert(core.create { width = 8, height = 8 })
  core.context(h)
  for _ = 1, 2 do
    local w, hgt = core.screen()
    check.eq(w, screen_w)
    check.eq(hgt, screen_h)
  end
  check.eq(select("#", core.context(h)), 0, "still made current")
  wintest.clear(0, 1, 0, 1)
  check.same({ wintest.pixel(0, 0) }, { 0, 255, 0, 255 })
  check.ok(wintest.swap_current(), "swap after screen()")
  core.destroy(h)
end)

check.test("a surface wider than the configuration's pbuffer maximum", function()
  -- Mesa advertises 4096 but makes larger surfaces; the window gets one.
  local h, err = core.create { width = 4100, height = 4 }
  check.ok(h, err)
  local t = {}
  core.info(h, t)
  check.same(t, { width = 4100, height = 4 })
  core.destroy(h)
end)

check.test("destroying one window leaves another working", function()
  local a = assert(core.create { width = 8, height = 8 })
  local b = assert(core.create { width = 8, height = 8 })
  core.destroy(a)
  check.eq(select("#", core.context(b)), 0)
  wintest.clear(0, 0, 1, 1)
  check.same({ wintest.pixel(1, 1) }, { 0, 0, 255, 255 })
  check.ok(wintest.swap_current())
  core.destroy(b)
end)

check.test("windows opened and closed 200 times leave no element and no X window", function()
  local before, xbefore = #wintest.elements(), wintest.x_windows()
  if variant == "x11" then check.ok(xbefore ~= nil) end
  local keep = assert(core.create { width = 8, height = 8 })
  for i = 1, 200 do
    local h = assert(core.create { width = 8 + i % 3, height = 8 })
    if i % 50 == 0 then
      check.eq(#wintest.elements(), before + 2, "round " .. i)
      if xbefore then check.eq(wintest.x_windows(), xbefore + 2, "round " .. i) end
    end
    core.destroy(h)
  end
  for _ = 1, 3 do assert(core.create { width = 8, height = 8 }) end
  collectgarbage()
  collectgarbage()
  check.eq(#wintest.elements(), before + 1, "only the window kept")
  check.eq(wintest.x_windows(), xbefore and xbefore + 1)
  -- The window kept through all of it still draws.
  check.eq(select("#", core.context(keep)), 0)
  wintest.clear(1, 0, 0, 1)
  check.same({ wintest.pixel(1, 1) }, { 255, 0, 0, 255 })
  core.destroy(keep)
  check.eq(#wintest.elements(), before)
  check.eq(wintest.x_windows(), xbefore)
end)

check.test("a destroyed handle", function()
  local h = assert(core.create { width = 8, height = 8 })
  core.context(h)
  core.destroy(h)
  core.destroy(h)
  for _, name in ipairs { "info", "context", "swap", "jread" } do
    check.raises(function() core[name](h, {}) end, "bad raspi userdata", name)
  end
  -- The collector's destroy after the script's does nothing either.
  h = nil
  collectgarbage()
  collectgarbage()
end)

check.test("handles of another kind are refused", function()
  for _, name in ipairs { "destroy", "info", "context", "swap", "jread" } do
    check.raises(function() core[name](io.stdout, 0) end, "raspi*ptr", name)
    check.raises(function() core[name](nil, 0) end, "raspi*ptr", name)
  end
  local h = assert(core.create { width = 8, height = 8 })
  check.raises(function() core.info(h) end, "table expected")
  core.destroy(h)
end)

check.test("a handle left to the collector is destroyed", function()
  for _ = 1, 3 do assert(core.create { width = 8, height = 8 }) end
  collectgarbage()
  collectgarbage()
  local h = assert(core.create { width = 8, height = 8 })
  check.eq(select("#", core.context(h)), 0)
  core.destroy(h)
end)

check.test("the module: eleven functions in a fresh table, a gc-only metatable", function()
  local names = {}
  for k, v in pairs(core) do
    check.eq(type(v), "function", k)
    names[#names + 1] = k
  end
  table.sort(names)
  check.same(names, { "context", "create", "destroy", "getc", "info", "ioctl", "jread",
    "screen", "sleep", "swap", "time" })
  check.ok(package.preload["morvex.win.raspi.core"]() ~= core, "fresh table")
  local mt = debug.getregistry()["raspi*ptr"]
  local keys = {}
  for k in pairs(mt) do keys[#keys + 1] = k end
  check.same(keys, { "__gc" })
  check.eq(type(mt.__gc), "function")
end)

-- Joysticks --------------------------------------------------------------------

local root = check.tmpdir("input")
os.execute("mkdir -p " .. check.quote(root .. "/dev/input"))
posix.setenv("MORVEX_INPUT_ROOT", root)
local function js(n) return root .. "/dev/input/js" .. n end

check.test("jread returns whole records, then nothing", function()
  local rec1, rec2 = wintest.joy(1000, -2, 1, 3), wintest.joy(2000, 32767, 2, 0)
  check.write(js(0), rec1 .. rec2 .. "xyz")
  local h = assert(core.create { width = 8, height = 8 })
  check.eq(core.jread(h, 0), rec1)
  check.eq(core.jread(h, 0), rec2)
  check.eq(core.jread(h, 0), nil, "a short read is no record")
  check.eq(select("#", core.jread(h, 0)), 0, "at the end: no result")
  core.destroy(h)
end)

check.test("jread clamps the joystick number to 0..3", function()
  for n = 0, 3 do check.write(js(n), wintest.joy(n, n, n, n):rep(4)) end
  local h = assert(core.create { width = 8, height = 8 })
  for _, c in ipairs {
    { n = 7, dev = 3 }, { n = 3.9, dev = 3 }, { n = -1, dev = 0 }, { n = 0.9, dev = 0 },
    { n = -1e300, dev = 0 }, { n = 1e300, dev = 3 }, { n = 0 / 0, dev = 0 },
    { n = 1, dev = 1 }, { n = "2", dev = 2 },
  } do
    check.eq(core.jread(h, c.n), wintest.joy(c.dev, c.dev, c.dev, c.dev), tostring(c.n))
  end
  check.raises(function() core.jread(h) end, "number expected")
  check.raises(function() core.jread(h, "two") end, "number expected")
  core.destroy(h)
end)

check.test("a joystick that failed to open is not tried again by that window", function()
  os.remove(js(1))
  local h = assert(core.create { width = 8, height = 8 })
  check.eq(core.jread(h, 1), nil)
  check.write(js(1), wintest.joy(5, 5, 5, 5))
  check.eq(core.jread(h, 1), nil, "plugged in later")
  local fresh = assert(core.create { width = 8, height = 8 })
  check.eq(core.jread(fresh, 1), wintest.joy(5, 5, 5, 5), "a new window sees it")
  core.destroy(h)
  core.destroy(fresh)
end)

check.test("a joystick with nothing waiting, then a record", function()
  os.remove(js(2))
  assert(posix.mkfifo(js(2)))
  local h = assert(core.create { width = 8, height = 8 })
  check.eq(core.jread(h, 2), nil, "no writer yet")
  local writer = assert(posix.open(js(2), bit.bor(posix.O_WRONLY, posix.O_NONBLOCK)))
  check.eq(core.jread(h, 2), nil, "nothing written")
  posix.write(writer, wintest.joy(77, -300, 1, 2))
  check.eq(core.jread(h, 2), wintest.joy(77, -300, 1, 2))
  check.eq(core.jread(h, 2), nil)
  posix.close(writer)
  core.destroy(h)
  os.remove(js(2))
end)

check.test("a window's joystick descriptors close with it", function()
  for n = 0, 3 do check.write(js(n), wintest.joy(n, n, n, n)) end
  local before = wintest.open_fds()
  for round = 1, 3 do
    local h = assert(core.create { width = 8, height = 8 })
    for n = 0, 3 do check.eq(core.jread(h, n), wintest.joy(n, n, n, n), "round " .. round) end
    check.eq(wintest.open_fds(), before + 4, "four joysticks open")
    if round == 3 then
      h = nil
      collectgarbage()
      collectgarbage()
    else
      core.destroy(h)
      core.destroy(h)
    end
    check.eq(wintest.open_fds(), before, "closed by destroy or collection, round " .. round)
  end
end)

-- Standard input, clock, sleep --------------------------------------------------

check.test("getc: nothing at once when idle, one character per call, 255 at the end", function()
  local saved = posix.dup(0)
  local r, w = posix.pipe()
  posix.dup2(r, 0)
  posix.close(r)
  local ok, err = pcall(function()
    check.eq(select("#", core.getc()), 0, "idle")
    posix.write(w, "ab")
    check.eq(core.getc(), 97)
    -- "b" sits in the stream's buffer, not on the descriptor.
    check.eq(select("#", core.getc()), 0, "buffered beyond the first")
    posix.write(w, "c")
    check.eq(core.getc(), 98)
    posix.close(w)
    w = nil
    check.eq(core.getc(), 99)
    check.eq(core.getc(), 255, "end of input")
    check.eq(core.getc(), 255, "still the end")
  end)
  if w then posix.close(w) end
  posix.dup2(saved, 0)
  posix.close(saved)
  if not ok then error(err, 0) end
end)

check.test("time has microseconds and follows the calendar clock", function()
  local t = core.time()
  check.ok(math.abs(t - os.time()) <= 2)
  local frac = false
  for _ = 1, 20 do
    local v = core.time()
    if v ~= math.floor(v) then frac = true break end
  end
  check.ok(frac, "a fractional part")
end)

check.test("sleep lasts its whole duration, also when signals interrupt it", function()
  local hits = 0
  local signal = posix.signal
  local old = signal(posix.SIGUSR1, function() hits = hits + 1 end)
  local pid = posix.getpid()
  local pid_n = type(pid) == "table" and pid.pid or pid
  local done = check.tmpdir("signals") .. "/done"
  -- Four signals during the sleep, from a process of its own.
  os.execute(string.format(
    "(for i in 1 2 3 4; do sleep 0.05; kill -USR1 %d; done; : >%s) >/dev/null 2>&1 &",
    pid_n, check.quote(done)))
  local t0 = core.time()
  core.sleep(0.4)
  local slept = core.time() - t0
  -- On a busy machine the last signals may come after the sleep: the
  -- handler stays until the sender is done (10 s at most), so that none
  -- meets the default action, which ends the process.
  local deadline = core.time() + 10
  while not check.read(done) and core.time() < deadline do core.sleep(0.01) end
  core.sleep(0.01)
  signal(posix.SIGUSR1, old or posix.SIG_DFL)
  check.ok(slept >= 0.4, "slept " .. slept)
  check.ok(hits >= 1, "the signals arrived (" .. hits .. ")")
end)

check.cases("sleep of nothing returns at once", {
  { v = 0 }, { v = -1 }, { v = -1e300 }, { v = 0 / 0, name = "nan" }, { v = 1e-12 },
}, function(c)
  local t0 = core.time()
  core.sleep(c.v)
  check.ok(core.time() - t0 < 0.1)
end)

check.test("sleep needs a number", function()
  check.raises(function() core.sleep() end, "number expected")
  check.raises(function() core.sleep("long") end, "number expected")
end)

-- ioctl -------------------------------------------------------------------------

check.test("ioctl passes its integers to the system", function()
  local FIOCLEX, FIONCLEX = 0x5451, 0x5450
  local path = check.write(check.scratch .. "/ioctl-file", "x")
  local fd = assert(posix.open(path, posix.O_RDONLY))
  local function cloexec() return bit.band(posix.fcntl(fd, posix.F_GETFD), posix.FD_CLOEXEC) ~= 0 end
  check.eq(core.ioctl(fd, FIOCLEX, 0), 0)
  check.ok(cloexec(), "FIOCLEX")
  check.eq(core.ioctl(fd, FIONCLEX, 0), 0)
  check.ok(not cloexec(), "FIONCLEX")
  -- A request past 32 bits saturates instead of wrapping round to FIOCLEX.
  check.eq(core.ioctl(fd, FIOCLEX + 2 ^ 32, 0), -1)
  check.ok(not cloexec(), "saturated request did nothing")
  check.eq(core.ioctl(fd + 0.7, FIOCLEX + 0.9, 0), 0, "truncated toward zero")
  check.ok(cloexec())
  check.eq(core.ioctl(-1, FIOCLEX, 0), -1, "bad descriptor")
  check.eq(core.ioctl(fd, 0x541B, 0), -1, "FIONREAD with arg 0 is no pointer")
  posix.close(fd)
  check.raises(function() core.ioctl(0, 0) end, "number expected")
  check.raises(function() core.ioctl("fd", 0, 0) end, "number expected")
end)

check.done()
