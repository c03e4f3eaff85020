-- Libraries that only some modules need are opened on first use: the
-- executable starts without them, and one that cannot be opened fails the
-- require of each module that needs it, naming the library, while every
-- other module loads.  MORVEX_LIB_OVERRIDE puts a missing file in the
-- place of one library.
local check = require "check"

local libraries = {
  { soname = "libGLESv2.so.2", modules = { "gles.core", "morvex.tindelkit.core" } },
  { soname = "libEGL.so.1", modules = { "morvex.win.raspi.core" } },
  { soname = "libopenal.so.1", modules = { "al.core", "alc.core" } },
  { soname = "libogg.so.0", modules = { "morvex.ogg.core" } },
  { soname = "libvorbis.so.0", modules = { "morvex.ogg.core" } },
  { soname = "libfreetype.so.6", modules = { "morvex.freetype.core" } },
  { soname = "libpng16.so.16", modules = { "morvex.grd.core" } },
  { soname = "libjpeg.so.62", modules = { "morvex.grd.core" } },
  { soname = "libflite.so.1", modules = { "morvex.speak.core" } },
  { soname = "libflite_cmu_us_slt.so.1", modules = { "morvex.speak.core" } },
  { soname = "libsqlite3.so.0", modules = { "sqlite" } },
  { soname = "libcrypt.so.1", modules = { "posix_c" } },
  { soname = "libX11.so.6", modules = {} },  -- the window stand-in's, below
  { soname = "libdrm.so.2", modules = {} },
  { soname = "libgbm.so.1", modules = {} },
}

check.test("the executable is linked with none of them", function()
  if not check.have("readelf") then return end
  local r = check.run({ args = { "readelf", "-d", check.program } })
  check.eq(r.status, 0)
  check.contains(r.out, "(NEEDED)")
  for _, lib in ipairs(libraries) do
    check.ok(not r.out:find("[" .. lib.soname .. "]", 1, true), lib.soname .. " is needed at start")
  end
end)

-- Requires the given modules, then every other preloaded module; writes one
-- line per module that fails, "name<TAB>message".
local probe = [[
local failing = {}
for word in (...):gmatch("%S+") do failing[word] = true end
io.write("started\n")
local names = {}
for name in pairs(package.preload) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do
  local ok, err = pcall(require, name)
  if not ok then io.write(name, "\t", (tostring(err):gsub("\n", " ")), "\n") end
end
]]

local function run_probe(env)
  env.DISPLAY = env.DISPLAY or false
  return check.morvex_run({ "-e", "assert(loadstring(os.getenv('PROBE')))(os.getenv('PROBE_MODULES') or '')" },
    { env = env })
end

check.cases("a library that cannot be opened fails only the modules that need it", libraries, function(c)
  if #c.modules == 0 then return end
  local dir = check.tmpdir("lib")
  local missing = dir .. "/no-" .. c.soname
  local r = run_probe({ PROBE = probe, MORVEX_LIB_OVERRIDE = c.soname .. "=" .. missing })
  check.eq(r.status, 0, r.err)
  check.eq(r.out:sub(1, 8), "started\n")
  local failed = {}
  for name, message in r.out:gmatch("([^\t\n]+)\t([^\n]*)") do failed[name] = message end
  for _, module in ipairs(c.modules) do
    local message = failed[module]
    check.ok(message, module .. " loaded without " .. c.soname)
    check.contains(message, "module '" .. module .. "' needs " .. c.soname .. ": ")
    check.contains(message, missing)
    failed[module] = nil
  end
  check.eq(next(failed), nil, "another module failed too")
end)

check.test("with every library in place every preloaded module loads", function()
  local r = run_probe({ PROBE = probe })
  check.eq(r.status, 0, r.err)
  check.eq(r.out, "started\n")
end)

check.cases("a display system whose library is missing is no display, and the window core says why", {
  { name = "X without Xlib", env = { DISPLAY = ":97" }, soname = "libX11.so.6" },
  { name = "the console without libdrm", env = { MORVEX_DISPLAY = "kms" }, soname = "libdrm.so.2" },
  { name = "the console without libgbm", env = { MORVEX_DISPLAY = "kms" }, soname = "libgbm.so.1" },
}, function(c)
  c.env.MORVEX_LIB_OVERRIDE = c.soname .. "=/nonexistent/" .. c.soname
  local r = check.morvex_run({ "-e", [[
    local core = require "morvex.win.raspi.core"
    local h, err = core.create { width = 8, height = 8 }
    io.write(tostring(h), " ", err)
  ]] }, { env = c.env })
  check.eq(r.status, 0, r.err)
  check.contains(r.out, "nil create: no EGL display: ")
  check.contains(r.out, c.soname .. " cannot be opened: /nonexistent/" .. c.soname)
end)

check.test("the override reads each of several entries", function()
  local r = run_probe({ PROBE = probe, MORVEX_LIB_OVERRIDE =
    "libnothing.so.1=/x;libsqlite3.so.0=/nonexistent/a;libcrypt.so.1=/nonexistent/b" })
  check.eq(r.status, 0, r.err)
  check.contains(r.out, "sqlite\tmodule 'sqlite' needs libsqlite3.so.0: /nonexistent/a")
  check.contains(r.out, "posix_c\tmodule 'posix_c' needs libcrypt.so.1: /nonexistent/b")
end)

check.done()
