-- A virtual machine with a real kernel DRM device, for the tests of the
-- KMS console: Debian's kernel under qemu-system-x86_64 (kernel.sh fetches
-- it), with this machine's root shared read-only, so the guest runs this
-- build, this machine's Mesa and libgbm on the kernel's own DRM driver.
--
--   local vm = require "vm"
--   local m = vm.boot({ device = "bochs", guest = "sh text", limit = 90 })
--   m:wait_line("^probe: title")     -- a line of the guest's console
--   local shot = m:screendump()      -- the picture on the display
--   m:sendkey("spc")                 -- a key on the machine's keyboard
--   m:sendkey("shift", "dot")        -- keys held together
--   m:finish()                       -- waits for the guest to power off
--
-- Every wait is bounded; the guest powers off by itself when its script
-- ends or its time is up, and qemu runs under a hard time limit besides.
local check = require "check"
local posix = require "posix"

local format = string.format

local M = {}

local HERE = check.src .. "/tests/kmsvm"
M.CACHE = check.src .. "/.cache/kmsvm"

-- The modules the guest loads: the root over virtio 9p under an overlay,
-- both display drivers and the input event devices.  The keyboard
-- (i8042, atkbd) is built into the kernel.
M.MODULES = { "9p", "9pnet_virtio", "virtio_pci", "overlay", "bochs", "virtio-gpu", "evdev" }

-- The display device of each case: qemu's standard VGA, which the kernel's
-- bochs driver drives, and a virtio GPU (virtio_gpu).
M.DEVICES = {
  bochs = { "-vga", "std" },
  ["virtio-gpu"] = { "-vga", "none", "-device", "virtio-gpu-pci" },
}

local SANITIZER_SETTINGS = { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" }

local function now()
  local t = posix.clock_gettime(posix.CLOCK_MONOTONIC)
  return t.tv_sec + t.tv_nsec / 1e9
end

local function nap(seconds)
  local whole = math.floor(seconds)
  posix.nanosleep({ tv_sec = whole, tv_nsec = math.floor((seconds - whole) * 1e9) })
end

-- Why this host cannot run the machine, or nil when it can.  A host of
-- another processor (a Pi) and a cross build are left out; on x86-64 the
-- tools are expected (scripts/install-deps.sh installs them).
function M.unavailable()
  if check.emulated then return "the build's programs run under an emulator" end
  local uname = posix.uname().machine
  if uname ~= "x86_64" then return "the virtual machine is an x86-64 one and this host is " .. uname end
  return nil
end

-- Ends a test that needs the machine, as skipped, where it cannot run.
function M.skip_unless_available()
  local why = M.unavailable()
  if why then
    print("skipped: " .. why)
    check.done()
  end
end

local function require_tools()
  for _, tool in ipairs({ "qemu-system-x86_64", "busybox", "apt-get", "dpkg-deb", "flock", "timeout", "readelf" }) do
    if not check.have(tool) then error(tool .. " is not installed (scripts/install-deps.sh)", 3) end
  end
end

-- The kernel folder (vmlinuz and the numbered modules), fetched once.
local kernel_dir
function M.kernel()
  if kernel_dir then return kernel_dir end
  require_tools()
  local words = { HERE .. "/kernel.sh", M.CACHE }
  for _, m in ipairs(M.MODULES) do words[#words + 1] = m end
  local r = check.run({ args = words })
  if r.status ~= 0 then error("the virtual machine's kernel: " .. r.err, 2) end
  kernel_dir = r.out:match("([^\n]+)\n?$")
  return kernel_dir
end

local Machine = {}
Machine.__index = Machine

local function tail(text, lines)
  local list = {}
  for line in ((text or "") .. "\n"):gmatch("(.-)\n") do list[#list + 1] = line end
  local from = math.max(1, #list - lines)
  return table.concat(list, "\n", from)
end

-- What the machine said so far, for the messages of failed waits.
function Machine:log()
  return (string.gsub(check.read(self.dir .. "/serial.log") or "", "\r", ""))
end

function Machine:report(what)
  return format("%s (%.1f s after qemu started)\n-- guest console (last lines):\n%s\n-- qemu:\n%s",
    what, now() - self.started, tail(self:log(), 40), tail(check.read(self.dir .. "/qemu.log"), 10))
end

-- True once qemu has ended (its status is then in self.status).
function Machine:ended()
  if self.status then return true end
  local pid, how, status = posix.wait(self.pid, posix.WNOHANG)
  if pid == self.pid and how ~= "running" then
    self.status = how == "exited" and status or 128 + (status or 0)
    return true
  end
  return false
end

-- Ends qemu at once if it is still running: the process is timeout(1),
-- which leads a process group of its own with qemu in it.
function Machine:kill()
  if not self:ended() then
    posix.kill(-self.pid, posix.SIGKILL)
    posix.kill(self.pid, posix.SIGKILL)
    posix.wait(self.pid)
    self.status = self.status or 137
  end
  if self.qmp_in then posix.close(self.qmp_in); self.qmp_in = nil end
  if self.qmp_out then posix.close(self.qmp_out); self.qmp_out = nil end
end

-- The next line from qemu's machine protocol, within the deadline.
function Machine:qmp_line(deadline)
  while true do
    local line, rest = self.qmp_buf:match("^([^\n]*)\n(.*)$")
    if line then
      self.qmp_buf = rest
      return line
    end
    local left = deadline - now()
    if left <= 0 or self:ended() then return nil end
    if posix.rpoll(self.qmp_out, math.floor(math.min(left, 0.2) * 1000) + 1) > 0 then
      local bytes = posix.read(self.qmp_out, 4096)
      if not bytes or bytes == "" then return nil end
      self.qmp_buf = self.qmp_buf .. bytes
    end
  end
end

-- Runs one command of the machine protocol (JSON text) and returns its
-- answer's line; events that come between are passed over.
function Machine:qmp(command, seconds)
  posix.write(self.qmp_in, command .. "\n")
  local deadline = now() + (seconds or 10)
  while true do
    local line = self:qmp_line(deadline)
    if not line then error(self:report("qemu did not answer " .. command), 2) end
    if line:match('^{%s*"error"') then error(self:report(command .. ": " .. line), 2) end
    if line:match('^{%s*"return"') then return line end
  end
end

-- Waits up to `seconds` for a line of the guest's console that matches the
-- pattern, and returns it with its captures.  Lines seen by an earlier wait
-- are not looked at again.
function Machine:wait_line(pattern, seconds)
  local deadline = now() + (seconds or 30)
  while true do
    local log = self:log()
    local from = self.seen
    while true do
      local line_end = log:find("\n", from, true)
      if not line_end then break end
      local line = log:sub(from, line_end - 1):gsub("\r", "")
      from = line_end + 1
      self.seen = from
      local found = { line:match(pattern) }
      if #found > 0 then return line, unpack(found) end
    end
    if now() > deadline then
      error(self:report(format("no line matching %q within %g s", pattern, seconds or 30)), 2)
    end
    if self:ended() then
      error(self:report(format("the machine ended (status %s) before a line matching %q",
        tostring(self.status), pattern)), 2)
    end
    nap(0.05)
  end
end

-- The picture on the machine's display: { width, height, at(x, y),
-- mean(x0, y0, x1, y1) } where at returns the red, green and blue of a
-- pixel and mean the rounded mean { r, g, b } of the rectangle
-- x0 <= x < x1, y0 <= y < y1 (its corners rounded to whole pixels).
function Machine:screendump()
  self.shots = self.shots + 1
  local path = format("%s/screen%d.ppm", self.dir, self.shots)
  self:qmp(format('{"execute":"screendump","arguments":{"filename":"%s"}}', path))
  local bytes = check.read(path)
  local w, h, maxval, at = (bytes or ""):match("^P6%s+(%d+)%s+(%d+)%s+(%d+)%s()")
  if not w or tonumber(maxval) ~= 255 then error("screendump wrote no picture: " .. path, 2) end
  w, h = tonumber(w), tonumber(h)
  local shot = { width = w, height = h, path = path }
  function shot.at(x, y)
    local i = at + 3 * (y * w + x)
    return bytes:byte(i, i + 2)
  end
  function shot.mean(x0, y0, x1, y1)
    local floor = math.floor
    x0, y0 = math.max(0, floor(x0 + 0.5)), math.max(0, floor(y0 + 0.5))
    x1, y1 = math.min(w, floor(x1 + 0.5)), math.min(h, floor(y1 + 0.5))
    if x1 <= x0 or y1 <= y0 then error(format("an empty region %d,%d to %d,%d", x0, y0, x1, y1), 2) end
    local r, g, b = 0, 0, 0
    for y = y0, y1 - 1 do
      for x = x0, x1 - 1 do
        local i = at + 3 * (y * w + x)
        local pr, pg, pb = bytes:byte(i, i + 2)
        r, g, b = r + pr, g + pg, b + pb
      end
    end
    local n = (x1 - x0) * (y1 - y0)
    return { floor(r / n + 0.5), floor(g / n + 0.5), floor(b / n + 0.5) }
  end
  return shot
end

-- A colour { r, g, b } as text, for messages.
function M.text(c) return format("(%d, %d, %d)", c[1], c[2], c[3]) end

-- Presses and releases one key (a qemu key code: "spc", "q", "ret", ...),
-- or several held together ("shift", "dot").
function Machine:sendkey(...)
  local keys = {}
  for i = 1, select("#", ...) do
    keys[i] = format('{"type":"qcode","data":"%s"}', (select(i, ...)))
  end
  self:qmp(format('{"execute":"send-key","arguments":{"keys":[%s]}}', table.concat(keys, ",")))
end

-- Waits up to `seconds` for the guest to power off; a machine that does not
-- is ended and the wait fails.  Returns the console's text.
function Machine:finish(seconds)
  local deadline = now() + (seconds or 30)
  while not self:ended() do
    if now() > deadline then
      local msg = self:report(format("the machine did not power off within %g s", seconds or 30))
      self:kill()
      error(msg, 2)
    end
    nap(0.05)
  end
  self:kill()
  return self:log()
end

-- Boots a machine with a display device of M.DEVICES and runs the guest
-- script (shell text) in it as root, on this machine's root.  The guest
-- powers off when the script ends or `limit` seconds after it booted; qemu
-- itself is ended 15 s after that.
function M.boot(opts)
  local device = assert(M.DEVICES[opts.device], "no such display device")
  local limit = opts.limit or 60
  local kernel = M.kernel()
  local dir = check.tmpdir("vm-" .. opts.device)
  -- A sanitizer build's programs run in the guest with the test's own
  -- sanitizer settings, and Mesa's losses there are not theirs.
  local exports = {}
  for _, name in ipairs(SANITIZER_SETTINGS) do
    local value = os.getenv(name)
    if name == "LSAN_OPTIONS" then
      value = (value and value ~= "" and value .. ":" or "") .. "suppressions=" .. HERE .. "/mesa_leaks.supp"
    end
    if value then exports[#exports + 1] = format("export %s=%s\n", name, check.quote(value)) end
  end
  check.write(dir .. "/guest.sh", table.concat(exports) .. opts.guest)
  local r = check.run({ args = { HERE .. "/initramfs.sh", kernel, dir .. "/guest.sh", dir .. "/initramfs" } })
  if r.status ~= 0 then error("the virtual machine's initramfs: " .. r.err, 2) end

  local args = {
    "-s", "KILL", tostring(limit + 15), "qemu-system-x86_64",
    "-nodefaults", "-machine", "pc", "-m", "1536", "-smp", "4",
    "-display", "none", "-no-reboot", "-nic", "none",
    "-kernel", kernel .. "/vmlinuz", "-initrd", dir .. "/initramfs",
    "-append", format("console=ttyS0 quiet panic=-1 kmsvm.limit=%d", limit),
    "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
    "-serial", "file:" .. dir .. "/serial.log",
    "-chardev", "stdio,id=qmp,signal=off", "-mon", "chardev=qmp,mode=control",
  }
  -- TCG unless this host lends its processor.
  local kvm = io.open("/dev/kvm", "r+")
  if kvm then
    kvm:close()
    args[#args + 1] = "-accel"
    args[#args + 1] = "kvm"
  else
    args[#args + 1] = "-accel"
    args[#args + 1] = "tcg"
  end
  for _, a in ipairs(device) do args[#args + 1] = a end

  local to_r, to_w = posix.pipe()
  local from_r, from_w = posix.pipe()
  local log = assert(posix.open(dir .. "/qemu.log", posix.O_WRONLY + posix.O_CREAT + posix.O_TRUNC, 420))
  local pid = posix.fork()
  if pid == 0 then
    -- The child only swaps its standard files and becomes qemu; whatever
    -- fails, it never returns to the test.
    pcall(function()
      posix.dup2(to_r, 0)
      posix.dup2(from_w, 1)
      posix.dup2(log, 2)
      posix.execp("timeout", args)
    end)
    posix._exit(127)
  end
  posix.close(log)
  posix.close(to_r)
  posix.close(from_w)
  local m = setmetatable({ pid = pid, dir = dir, qmp_in = to_w, qmp_out = from_r, qmp_buf = "",
    seen = 1, shots = 0, started = now() }, Machine)
  local ok, err = pcall(function()
    local greeting = m:qmp_line(now() + 20)
    if not (greeting and greeting:match('"QMP"')) then error(m:report("qemu did not start")) end
    m:qmp('{"execute":"qmp_capabilities"}')
  end)
  if not ok then
    m:kill()
    error(err, 2)
  end
  return m
end

-- Runs fn(machine) on a booted machine and ends the machine whatever fn
-- does; fn's error passes on.
function M.with(opts, fn)
  local m = M.boot(opts)
  local ok, err = xpcall(function() return fn(m) end, debug.traceback)
  m:kill()
  if not ok then error(err, 0) end
end

return M
