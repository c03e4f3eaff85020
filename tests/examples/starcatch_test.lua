-- The guide's game run headless as its reader runs it ("morvex -l start"
-- in its folder), from a copy of the folder, with a keyboard replayed from
-- a record file and the sound mixed into a wave file.  Its last frame is
-- read back from the PNG file the game writes.
local check = require "check"
local wintest = require "wintest"
local alwave = require "alwave"
local grd = require "morvex.grd"

local EV_KEY = 1
local KEY = {  -- Linux key codes
  grave = 41, o = 24, v = 47, e = 18, r = 19, l = 38, s = 31, ["return"] = 28, right = 106,
  f12 = 88,
}

-- The game's folder copied, so what it writes stays in the scratch folder.
local function app_folder(extra)
  local dir = check.tmpdir("app")
  assert(os.execute(("cp -r %s/. %s"):format(
    check.quote(check.src .. "/examples/starcatch"), check.quote(dir))) == 0)
  if extra then check.tree(dir, extra) end
  return dir
end

-- An input tree whose one keyboard holds these key records: {name, value}
-- with value 1 down, 0 up.
local function keyboard(keys)
  local records = {}
  for i, k in ipairs(keys) do
    records[i] = wintest.event(0, 0, EV_KEY, assert(KEY[k[1]], k[1]), k[2])
  end
  return check.tree(check.tmpdir("input"), {
    ["proc/bus/input/devices"] = table.concat({
      "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41",
      'N: Name="guide keyboard"',
      "H: Handlers=sysrq kbd leds event0",
      "", "" }, "\n"),
    ["dev/input/event0"] = table.concat(records),
  })
end

local function taps(word, list)
  for i = 1, #word do
    local k = word:sub(i, i)
    list[#list + 1] = { k, 1 }
    list[#list + 1] = { k, 0 }
  end
  return list
end

-- Runs the game for `seconds` in a 320 x 180 window; returns the run, the
-- last frame (img(x, y) is { r, g, b }) and what the sound device heard.
local function play(dir, keys, seconds)
  local out = check.tmpdir("out")
  local wave = out .. "/out.wav"
  local conf = check.write(out .. "/wave.conf", table.concat({
    "[general]", "drivers=wave", "frequency=22050", "channels=mono", "sample-type=int16",
    "[wave]", "file=" .. wave, "" }, "\n"))
  local shot = out .. "/last.png"
  local r = check.morvex_run({ "-l", "start" }, {
    cwd = dir,
    env = {
      DISPLAY = false, LIBGL_ALWAYS_SOFTWARE = "1",
      ALSOFT_DRIVERS = false, ALSOFT_CONF = conf,
      MORVEX_INPUT_ROOT = keyboard(keys),
      STARCATCH_SIZE = "320x180", STARCATCH_SECONDS = tostring(seconds),
      STARCATCH_SHOT = shot,
    },
  })
  check.eq(r.status, 0, r.out .. r.err)
  local image = grd.create(shot)
  check.ok(image.width == 320 and image.height == 180, "the last frame: " .. tostring(image.err))
  image:convert("U8_ARGB")
  local frame = image:pixels(0, 0, 320, 180, "")
  image:destroy()
  local function px(x, y)
    local at = (y * 320 + x) * 4
    return { frame:byte(at + 2, at + 4) }
  end
  return r, px, alwave.read_output(wave)
end

-- The columns of row y whose pixel is the ship's blue.
local function ship_columns(px, y)
  local first, last
  for x = 0, 319 do
    local c = px(x, y)
    if c[1] < 100 and c[2] > 150 and c[3] > 220 then
      first = first or x
      last = x
    end
  end
  return first, last
end

check.test("the ship moves right while the key is held, bumps the edge, F12 saves", function()
  local dir = app_folder()
  local r, px, heard = play(dir, { { "right", 1 }, { "f12", 1 }, { "f12", 0 } }, 2)
  check.contains(r.out, "opened keyboard 0 on event0 guide keyboard\n")
  check.contains(r.out, "loading\tstarcatch/ship\tstarcatch/ship\n")
  check.contains(r.out, "loaded\tstarcatch/bump\n")
  check.contains(r.out, "saved starcatch-1.png\n")
  check.ok(io.open(dir .. "/starcatch-1.png"), "F12's screenshot")
  -- The ship (64 units of the 640-unit view, 32 pixels here) ends at the
  -- right edge, its centre 16 pixels in from it.
  local first, last = ship_columns(px, 170)
  check.ok(first and math.abs((first + last) / 2 - 304) <= 1,
    ("ship's columns %s to %s"):format(tostring(first), tostring(last)))
  -- Arriving there played the bump: something was heard.
  local loudest = 0
  for _, v in ipairs(heard.samples) do loudest = math.max(loudest, math.abs(v)) end
  check.ok(loudest > 1000, "loudest sample " .. loudest)
end)

check.test("the console loses the context and ends the round; the panel shows, the best score is kept", function()
  local fonts = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  local dir = app_folder({ ["files/starcatch.lua"] = "{best=7,}\n",
    ["data/fonts/Vera.ttf"] = check.read(fonts) })
  -- ` twice (the status line, then the console), "lose", Enter (the lost
  -- context and its return), "over", Enter.
  local keys = taps("lose", { { "grave", 1 }, { "grave", 0 }, { "grave", 1 }, { "grave", 0 } })
  keys[#keys + 1] = { "return", 1 }
  keys[#keys + 1] = { "return", 0 }
  taps("over", keys)
  keys[#keys + 1] = { "return", 1 }
  keys[#keys + 1] = { "return", 0 }
  local r, px = play(dir, keys, 1)
  check.contains(r.out, "Loading font \tdata/fonts/Vera.ttf")
  check.contains(r.out, "context lost and regained\n")
  check.contains(r.out, "round over: 0 stars, best 7\n")
  check.eq(r.err, "")
  -- The panel's box (0xff1c2a4a, drawn at 12/16 when not under the
  -- pointer) covers the middle of the view, below the console.
  local c = px(90, 100)
  check.ok(math.abs(c[1] - 21) <= 3 and math.abs(c[2] - 32) <= 3 and math.abs(c[3] - 56) <= 3,
    "panel colour " .. table.concat(c, ","))
  -- The ship still sits at the middle, under the panel's button row: its
  -- texture came back after the lost context.
  local first, last = ship_columns(px, 170)
  check.ok(first and math.abs((first + last) / 2 - 160) <= 1, "ship at the middle")
end)

check.done()
