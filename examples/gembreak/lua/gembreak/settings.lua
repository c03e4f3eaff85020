-- The run's settings, read from the environment:
--
--   GEMBREAK_SIZE     the window's size, "960x720" by default
--   GEMBREAK_SECONDS  end the run after this many seconds (none by default)
--   GEMBREAK_SHOT     write the last frame drawn to this PNG file at the end
--   GEMBREAK_UNPACED  "1": no frame limiter, one tick per frame as fast as
--                     the machine draws (the game still steps 1/60 s a tick)
--   GEMBREAK_MUTE     "1": no sound, and no audio device opened
--   GEMBREAK_SEED     the first game's seed, a whole number (else the clock)
--   GEMBREAK_MODS     more mods, by module name, registered after the
--                     game's own (words separated by spaces)
--
-- A value that does not read raises an error naming the variable.
local tonumber, error, floor = tonumber, error, math.floor
local gmatch, match, format = string.gmatch, string.match, string.format

local M = {}

M.WIDTH, M.HEIGHT = 960, 720

local function bad(name, want, got)
  error(format("%s must be %s, got '%s'", name, want, got), 0)
end

local function flag(name, v)
  if v == nil or v == "" or v == "0" then return false end
  if v == "1" then return true end
  bad(name, "1 or 0", v)
end

-- get(name) -> the variable's text or nil (by default os.getenv).
function M.read(get)
  get = get or os.getenv
  local s = {}

  local size = get("GEMBREAK_SIZE")
  if size and size ~= "" then
    local w, h = match(size, "^(%d+)x(%d+)$")
    w, h = tonumber(w), tonumber(h)
    if not w or w < 64 or h < 64 or w > 8192 or h > 8192 then
      bad("GEMBREAK_SIZE", "a window size from 64x64 to 8192x8192 such as 960x720", size)
    end
    s.width, s.height = w, h
  else
    s.width, s.height = M.WIDTH, M.HEIGHT
  end

  local seconds = get("GEMBREAK_SECONDS")
  if seconds and seconds ~= "" then
    local n = tonumber(seconds)
    if not n or n ~= n or n <= 0 or n == 1 / 0 then
      bad("GEMBREAK_SECONDS", "a number of seconds above 0", seconds)
    end
    s.seconds = n
  end

  local shot = get("GEMBREAK_SHOT")
  if shot and shot ~= "" then s.shot = shot end

  s.unpaced = flag("GEMBREAK_UNPACED", get("GEMBREAK_UNPACED"))
  s.mute = flag("GEMBREAK_MUTE", get("GEMBREAK_MUTE"))

  local seed = get("GEMBREAK_SEED")
  if seed and seed ~= "" then
    local n = tonumber(seed)
    if not n or n ~= floor(n) or n < 1 or n > 2147483646 then
      bad("GEMBREAK_SEED", "a whole number from 1 to 2147483646", seed)
    end
    s.seed = n
  end

  s.mods = {}
  local mods = get("GEMBREAK_MODS")
  if mods then
    for name in gmatch(mods, "%S+") do
      if not match(name, "^[%w_][%w_%.]*$") then
        bad("GEMBREAK_MODS", "module names separated by spaces", mods)
      end
      s.mods[#s.mods + 1] = name
    end
  end
  return s
end

return M
