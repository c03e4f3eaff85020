-- How the demo game filters its pictures: plain LINEAR for a picture that
-- is never drawn smaller than one window pixel a texel at the window's
-- size, trilinear for one that is; and the game run at several sizes
-- loads each texture with the filter the choice gives.
local check = require "check"

package.path = check.src .. "/examples/gembreak/lua/?.lua;" .. package.path
local look = require "gembreak.look"

local GL = { LINEAR = "LINEAR", LINEAR_MIPMAP_LINEAR = "MIP" }
local BACKDROP, BRICKS, GEMS, PADDLE =
  "gembreak/backdrop", "gembreak/bricks", "gembreak/gems", "gembreak/paddle"

-- The filters for a window of w x h, the pictures in the order above.
local function filters(w, h)
  local scale, list = look.view_scale(w, h), {}
  for i, name in ipairs({ BACKDROP, BRICKS, GEMS, PADDLE }) do
    list[i] = look.filter(GL, name, scale)
  end
  return list
end

-- Each picture turns LINEAR at the window size where its smallest draw
-- is exactly one pixel a texel, and stays trilinear just below it.
local SIZES = {
  { "640x360", 640, 360, { "MIP", "MIP", "MIP", "MIP" } },
  { "the backdrop just below 1:1", 640, 480, { "MIP", "MIP", "MIP", "MIP" } },
  { "the backdrop just above 1:1", 1024, 768, { "LINEAR", "MIP", "MIP", "MIP" } },
  { "960x720", 960, 720, { "LINEAR", "MIP", "MIP", "MIP" } },
  { "bricks just below 1:1", 1279, 960, { "LINEAR", "MIP", "MIP", "MIP" } },
  { "bricks at 1:1", 1280, 960, { "LINEAR", "LINEAR", "MIP", "MIP" } },
  { "a wide window is fitted by its height", 4000, 960, { "LINEAR", "LINEAR", "MIP", "MIP" } },
  { "the paddle at 1:1", 1920, 1440, { "LINEAR", "LINEAR", "MIP", "LINEAR" } },
  { "the ball at 1:1", 2560, 1920, { "LINEAR", "LINEAR", "LINEAR", "LINEAR" } },
}
check.cases("a picture is filtered LINEAR from the window size that draws it at 1:1",
  (function()
    local cases = {}
    for _, s in ipairs(SIZES) do cases[#cases + 1] = { name = s[1], w = s[2], h = s[3], want = s[4] } end
    return cases
  end)(), function(c)
  check.same(filters(c.w, c.h), c.want)
end)

check.test("a picture the choice does not know is filtered trilinear", function()
  check.eq(look.filter(GL, "gembreak/elsewhere", 100), "MIP")
end)

-- The game's folder as the demo test makes it: its scripts and the data
-- the build made.
local function app_folder()
  local dir = check.tmpdir("app")
  assert(os.execute(string.format("ln -s %s %s && ln -s %s %s",
    check.quote(check.src .. "/examples/gembreak/lua"), check.quote(dir .. "/lua"),
    check.quote(check.build .. "/examples/gembreak/data"), check.quote(dir .. "/data"))) == 0)
  return dir
end

local NAMES = { LINEAR = "LINEAR", MIP = "LINEAR_MIPMAP_LINEAR" }

check.cases("the game loads each picture with the filter for its window's size", {
  { name = "640x360", size = "640x360" },
  { name = "960x720", size = "960x720" },
  { name = "1920x1440", size = "1920x1440" },
}, function(c)
  local r = check.morvex_run({ "-l", "start" }, { cwd = app_folder(), env = {
    DISPLAY = false,
    LIBGL_ALWAYS_SOFTWARE = "1",
    ALSOFT_DRIVERS = "null",
    ALSOFT_CONF = false,
    MORVEX_INPUT_ROOT = check.tree(check.tmpdir("input"), { ["proc/bus/input/devices"] = "" }),
    GEMBREAK_SIZE = c.size,
    GEMBREAK_UNPACED = "1",
    GEMBREAK_SEED = "7",
    GEMBREAK_MODS = "gembreak_filters_probe",
    LUA_PATH = check.src .. "/tests/examples/gembreak/?.lua;" .. os.getenv("LUA_PATH"),
  } })
  check.eq(r.status, 0, r.out .. r.err)
  local w, h = c.size:match("^(%d+)x(%d+)$")
  local want = filters(tonumber(w), tonumber(h))
  for i, name in ipairs({ BACKDROP, BRICKS, GEMS, PADDLE }) do
    local f = NAMES[want[i]]
    check.contains(r.out, ("filters: %s %s %s\n"):format(name, f, f))
  end
end)

check.done()
