-- Widget data: one number or one string with its limits, a quantisation
-- step and the size of a slider handle.  Slides and scroll areas keep their
-- values in such objects, text fields edit the string of one, buttons show
-- the text of the one they are given.  A data object does not know the
-- widgets that show it; several widgets may share one.
--
--   local kdata = state.rebake("morvex.tindelkit.widgets.data")
--   local vol = kdata.new_data({ max = 100, step = 5,
--     hooks = { value = function(d) set_volume(d.num) end } })
--   vol:value(40)                      -- clamped to min..max, raises "value"
--   local px = vol:snap(200, 50, 75)   -- value from a handle position
--
-- The methods are stored in the object itself and called with a colon.
local type, tostring, tonumber, error, pairs, floor =
      type, tostring, tonumber, error, pairs, math.floor

local M = {}

-- Calls the data's hooks: a function as hooks(name, data), a table's entry
-- of that name as entry(data).  Returns what the hook returns.
local function call_hook(d, name)
  local hooks = d.hooks
  if type(hooks) == "function" then return hooks(name, d) end
  if type(hooks) == "table" then
    local entry = hooks[name]
    if entry then return entry(d) end
  end
end

-- The text of the value: a number object's number as text, else `str`.
local function get_string(d)
  if d.class == "number" then return tostring(d.num) end
  return d.str
end

-- `v` within the limits of `d`: the minimum first, then the maximum, so
-- the maximum wins when the limits cross.
local function clamp(d, v)
  local min, max = d.min, d.max
  if min and v < min then v = min end
  if max and v > max then v = max end
  return v
end

-- Sets the value when one is given and returns the current one.  A number
-- object takes numbers and number strings, keeps them within its limits and
-- caches their text in `str`; a string object takes strings (and numbers as
-- their text).  Only a real change raises "value", once: the number is
-- clamped before it is compared, so a value that the limits take back to
-- the one in place changes nothing.  NaN (or a string that reads as it)
-- counts as no value.
local function value(d, v)
  if d.class == "number" then
    if type(v) == "string" then
      v = tonumber(v)
    elseif v ~= nil and type(v) ~= "number" then
      error("value: a number or a number string expected, got " .. type(v), 2)
    end
    if v ~= nil and v == v then
      v = clamp(d, v)
      if v ~= d.num then
        d.num = v
        d.str = get_string(d)
        call_hook(d, "value")
      end
    end
    return d.num
  end
  if type(v) == "number" then
    v = tostring(v)
  elseif v ~= nil and type(v) ~= "string" then
    error("value: a string expected, got " .. type(v), 2)
  end
  if v ~= nil and v ~= d.str then
    d.str = v
    call_hook(d, "value")
  end
  return d.str
end

-- Length of the handle on a bar `w` long: the whole bar for a fixed value,
-- a quarter of it by default, else `size` of it; at least 16 but never
-- longer than the bar.
local function get_size(d, w)
  local s
  if d.max == d.min then
    s = w
  elseif d.size == 0 then
    s = w / 4
  else
    s = w * d.size
  end
  if s < 16 then s = 16 end
  if s > w then s = w end
  return s
end

-- The value's place between the limits, 0 to 1.
local function get_pos(d)
  if d.max == d.min then return 0 end
  return (d.num - d.min) / (d.max - d.min)
end

-- Sets the value from the position of a handle `handle` long on a bar `bar`
-- long and returns where the handle belongs.  A handle with no room to move
-- (as long as its bar, or longer) stands at 0 and gives the lowest value.
local function snap(d, bar, handle, pos)
  local min, max = d.min, d.max
  if max == min then
    value(d, min)
    return 0
  end
  local room = bar - handle
  if not (room > 0) then
    value(d, min)
    return 0
  end
  local f = pos / room
  local step = d.step
  if not step or step == 0 then
    value(d, min + (max - min) * f)
    return pos
  end
  local n = floor(0.5 + (max - min) * f / step)
  value(d, min + n * step)
  return floor(room * (d.num - min) / (max - min))
end

local defaults = {
  class = "number", str = "", str_idx = 0, num = 0, min = 0, max = 2 ^ 48, size = 0, step = 0,
  call_hook = call_hook, get_string = get_string, get_size = get_size, get_pos = get_pos,
  value = value, snap = snap,
}

-- Fills the defaults and methods into `t` (or a new table) where they are
-- not set already and returns it.  Any class but "number" is a string
-- object.  A number object's number is put within its limits (NaN, or a
-- string that reads as no number, becomes the minimum; a number string is
-- read as its number), the default 0 included, so a handle never starts off
-- its bar.  No hook is raised.
local function new_data(t)
  if t == nil then
    t = {}
  elseif type(t) ~= "table" then
    error("new_data: a table or nothing expected, got " .. type(t), 2)
  end
  for k, v in pairs(defaults) do
    if t[k] == nil then t[k] = v end
  end
  if t.lst == nil then t.lst = {} end
  if t.class == "number" then
    local num = t.num
    if type(num) == "string" then
      num = tonumber(num) or 0 / 0
    elseif type(num) ~= "number" then
      error("new_data: num must be a number or a number string, got " .. type(num), 2)
    end
    if num ~= num then num = t.min or 0 end
    t.num = clamp(t, num)
  end
  return t
end

function M.bake(state, tbl)
  tbl.new_data = new_data
  return tbl
end

return M
