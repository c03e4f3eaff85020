-- The demo game run headless as a user would run it, driven and checked
-- by a probe mod (gembreak/gembreak_probe.lua) that types and clicks
-- through raw input records: the title's Play button, a launch, the
-- console running "level 3", the escape menu, a lost and found GL context
-- and the menu's Quit.  Sound plays through OpenAL Soft's null back end.
local check = require "check"

local BUILD_APP = check.build .. "/examples/gembreak"

-- The game in a folder of its own under the scratch folder: its scripts
-- and the data the build made, and no script tree near it, so that the
-- executable's built-in modules are the ones that run.
local function app_folder()
  local dir = check.tmpdir("app")
  assert(os.execute(string.format("ln -s %s %s && ln -s %s %s",
    check.quote(check.src .. "/examples/gembreak/lua"), check.quote(dir .. "/lua"),
    check.quote(BUILD_APP .. "/data"), check.quote(dir .. "/data"))) == 0)
  return dir
end

-- An input tree with a keyboard on event0 and a mouse on event1.
local function input_tree()
  return check.tree(check.tmpdir("input"), {
    ["proc/bus/input/devices"] = table.concat({
      "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41",
      'N: Name="probe keyboard"',
      "H: Handlers=sysrq kbd leds event0",
      "",
      "I: Bus=0011 Vendor=0002 Product=0013 Version=0006",
      'N: Name="probe mouse"',
      "H: Handlers=mouse0 event1",
      "", "" }, "\n"),
    ["dev/input/event0"] = "",
    ["dev/input/event1"] = "",
  })
end

local function run(env)
  local all = {
    DISPLAY = false,
    LIBGL_ALWAYS_SOFTWARE = "1",
    ALSOFT_DRIVERS = "null",
    ALSOFT_CONF = false,
    GEMBREAK_SIZE = "640x360",
    GEMBREAK_UNPACED = "1",
    GEMBREAK_SEED = "7",
    LUA_PATH = check.src .. "/tests/examples/gembreak/?.lua;" .. os.getenv("LUA_PATH"),
  }
  for k, v in pairs(env) do all[k] = v end
  return check.morvex_run({ "-l", "start" }, { cwd = app_folder(), env = all })
end

-- The first bytes of a PNG file and its width and height.
local function png_size(path)
  local bytes = check.read(path)
  if not bytes or bytes:sub(1, 8) ~= "\137PNG\r\n\26\n" then return nil end
  local function u32(at)
    local a, b, c, d = bytes:byte(at, at + 3)
    return ((a * 256 + b) * 256 + c) * 256 + d
  end
  return u32(17), u32(21)
end

check.test("the probe plays through title, game, console and escape menu and quits", function()
  local dir = check.tmpdir("out")
  local shot, last = dir .. "/console.png", dir .. "/last.png"
  local r = run({
    MORVEX_INPUT_ROOT = input_tree(),
    GEMBREAK_MODS = "gembreak_probe",
    GEMBREAK_PROBE_SHOT = shot,
    GEMBREAK_SHOT = last,
  })
  check.eq(r.status, 0, r.out .. r.err)
  check.contains(r.out, "opened keyboard 0 on event0 probe keyboard")
  check.contains(r.out, "opened mouse 0 on event1 probe mouse")
  for _, line in ipairs({
    "probe: title drawn, 640 x 360 window, view from x 80",
    "probe: game started: level 1, paddle at 320",
    "probe: ball launched",
    "probe: console ran 'level 3': level 3",
    "probe: escape menu open",
    "probe: context lost and found: frames unchanged",
  }) do
    check.contains(r.out, line .. "\n")
  end
  -- The lost context had every texture loaded again.
  local _, loads = r.out:gsub("loading\tgembreak/bricks", "")
  check.eq(loads, 2, r.out)
  check.same({ png_size(shot) }, { 640, 360 })
  -- The run wrote its last frame as it ended.
  check.contains(r.out, "saved " .. last)
  check.same({ png_size(last) }, { 640, 360 })
end)

check.cases("a setting that does not read ends the run with its name", {
  { env = { GEMBREAK_SIZE = "big" }, want = "GEMBREAK_SIZE must be" },
  { env = { GEMBREAK_SECONDS = "-1" }, want = "GEMBREAK_SECONDS must be" },
  { env = { GEMBREAK_MODS = "a;b" }, want = "GEMBREAK_MODS must be" },
}, function(c)
  local r = run(c.env)
  check.eq(r.status, 1)
  check.contains(r.err, "gembreak: " .. c.want)
  check.eq(r.out, "")
end)

check.test("a run given seconds ends by itself, silent without a sound device", function()
  local r = run({
    MORVEX_INPUT_ROOT = input_tree(),
    GEMBREAK_SECONDS = "0.5",
    ALSOFT_DRIVERS = "no-such-driver",
  })
  check.eq(r.status, 0, r.out .. r.err)
  check.contains(r.out, "gembreak: no sound device; playing without sound\n")
end)

check.done()
