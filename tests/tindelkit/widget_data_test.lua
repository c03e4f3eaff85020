-- Widget data values: defaults, setting values with limits and hooks,
-- handle sizes and positions, and snapping a handle position to a value.
local check = require "check"
local tree = require "widgettree"
local new_data = tree.new_data

check.test("new_data fills the defaults into a new table or the one given", function()
  local d = new_data()
  check.same({ d.class, d.num, d.min, d.max, d.size, d.step, d.str, d.str_idx },
    { "number", 0, 0, 2 ^ 48, 0, 0, "", 0 })
  check.same(d.lst, {})
  for _, name in ipairs({ "call_hook", "get_string", "get_size", "get_pos", "value", "snap" }) do
    check.eq(type(d[name]), "function", name)
  end
  local t = { max = 10, num = 3, hooks = function() error("no hook on creation") end }
  check.ok(new_data(t) == t, "the table given")
  check.same({ t.num, t.max, t.min }, { 3, 10, 0 })
  local s = new_data({ class = "string", str = "abc" })
  check.eq(s.str, "abc")
  check.raises(function() new_data(5) end, "a table or nothing expected")
end)

check.test("value on a number object: strings convert, equal values raise nothing", function()
  local hooks = 0
  local d = new_data({ hooks = { value = function() hooks = hooks + 1 end } })
  check.eq(d:value("12"), 12)
  check.eq(d.num, 12)
  check.eq(d.str, "12")
  check.eq(hooks, 1)
  check.eq(d:value(12), 12)
  check.eq(hooks, 1, "the same number raises nothing")
  check.eq(d:value("twelve"), 12, "no number: no value")
  check.eq(d:value(), 12)
  check.eq(hooks, 1)
  check.raises(function() d:value({}) end, "number or a number string expected")
end)

check.cases("value keeps a number within its limits", {
  { v = -5, want = 0 },
  { v = 500, want = 100 },
  { v = 55.5, want = 55.5 },
  { v = "1e9", want = 100 },
}, function(c)
  local d = new_data({ num = 50, max = 100 })
  check.eq(d:value(c.v), c.want)
  check.eq(d.str, tostring(c.want))
end)

check.cases("new_data keeps the number it starts with within its limits, raising nothing", {
  { name = "the default below a minimum", t = { min = 1, max = 179 }, want = 1 },
  { name = "the default above a maximum", t = { min = -10, max = -5 }, want = -5 },
  { name = "a given number above the maximum", t = { num = 500, max = 100 }, want = 100 },
  { name = "a given number below the minimum", t = { num = -3 }, want = 0 },
  { name = "a number within its limits stays", t = { num = 42.5, max = 100 }, want = 42.5 },
  { name = "NaN becomes the minimum", t = { num = 0 / 0, min = 2, max = 9 }, want = 2 },
  -- A number given as text is read as value reads it.
  { name = "a number string within the limits", t = { num = "7", min = 2, max = 9 }, want = 7 },
  { name = "a number string above the maximum", t = { num = "500", min = 2, max = 9 }, want = 9 },
  { name = "a string that reads as no number", t = { num = "seven", min = 2, max = 9 }, want = 2 },
}, function(c)
  local hooks = 0
  c.t.hooks = function() hooks = hooks + 1 end
  local d = new_data(c.t)
  check.eq(d.num, c.want)
  check.eq(hooks, 0)
  check.eq(d:get_pos() >= 0 and d:get_pos() <= 1, true, "the handle's place lies on its bar")
end)

check.test("new_data refuses a number that is neither a number nor a string", function()
  check.raises(function() new_data({ num = {} }) end,
    "new_data: num must be a number or a number string, got table")
  check.raises(function() new_data({ num = true, max = 3 }) end,
    "new_data: num must be a number or a number string, got boolean")
  check.eq(new_data({ class = "string", num = {} }).class, "string", "a string object's num is its own")
end)

-- Each case starts from `num` within min 0, max 100 and sets `v`: the
-- number after it and whether "value" was raised (once) or not at all.
check.cases("value raises its hook once for a real change and never for none", {
  { name = "below the minimum, already at it", num = 0, v = -5, want = 0, hooked = false },
  { name = "above the maximum, already at it", num = 100, v = 500, want = 100, hooked = false },
  { name = "below the minimum, from above it", num = 7, v = -5, want = 0, hooked = true },
  { name = "a string clamped back to the old number", num = 100, v = "1e9", want = 100, hooked = false },
  { name = "NaN is ignored", num = 7, v = 0 / 0, want = 7, hooked = false },
  { name = "a string that reads as NaN is ignored", num = 7, v = "nan", want = 7, hooked = false },
  { name = "infinity is clamped", num = 7, v = 1 / 0, want = 100, hooked = true },
  { name = "minus infinity at the minimum", num = 0, v = -1 / 0, want = 0, hooked = false },
  { name = "a plain change", num = 7, v = 8, want = 8, hooked = true },
}, function(c)
  local log = {}
  local d = new_data({ num = c.num, max = 100, hooks = function(name, data) log[#log + 1] = data.num end })
  for _ = 1, 3 do
    check.eq(d:value(c.v), c.want)
  end
  check.eq(d.num, c.want)
  check.same(log, c.hooked and { c.want } or {}, "hooks")
  check.eq(d.str, c.hooked and tostring(c.want) or "", "the cached text")
end)

check.test("a value hook may change the number again", function()
  local d = new_data({ max = 100, hooks = function(name, data)
    if name == "value" and data.num % 2 == 1 then data.num = data.num + 1 end
  end })
  check.eq(d:value(7), 8)
end)

check.test("value on a string object", function()
  local log = {}
  local d = new_data({ class = "string", hooks = function(name, data) log[#log + 1] = name .. " " .. data.str end })
  check.eq(d:value("hi"), "hi")
  check.eq(d:value("hi"), "hi")
  check.eq(d:value(3), "3")
  check.eq(d:value(), "3")
  check.eq(d:get_string(), "3")
  check.same(log, { "value hi", "value 3" })
  check.raises(function() d:value(true) end, "a string expected")
end)

check.test("call_hook returns the hook's result", function()
  check.eq(new_data({ hooks = function(name) return name .. "!" end }):call_hook("value"), "value!")
  check.eq(new_data({ hooks = { value = function() return 4 end } }):call_hook("value"), 4)
  check.eq(new_data({ hooks = {} }):call_hook("value"), nil)
  check.eq(new_data():call_hook("value"), nil)
  check.eq(new_data({ num = 7 }):get_string(), "7")
end)

check.cases("get_size: the handle's length on a bar", {
  { name = "default quarter", bar = 200, want = 50 },
  { name = "at least 16", bar = 200, size = 0.01, want = 16 },
  { name = "a share", bar = 200, size = 0.3, want = 60 },
  { name = "fixed value fills the bar", bar = 200, min = 5, max = 5, want = 200 },
  { name = "a short bar gets a handle of its own length", bar = 10, want = 10 },
  { name = "never longer than the bar", bar = 100, size = 2, want = 100 },
}, function(c)
  local d = new_data({ size = c.size, min = c.min, max = c.max or 100 })
  check.eq(d:get_size(c.bar), c.want)
end)

check.cases("get_pos: the value's place between the limits", {
  { num = 0, max = 0, want = 0 },
  { num = 25, max = 100, want = 0.25 },
  { num = 10, min = 10, max = 20, want = 0 },
  { num = 20, min = 10, max = 20, want = 1 },
}, function(c)
  check.eq(new_data({ num = c.num, min = c.min, max = c.max }):get_pos(), c.want)
end)

check.cases("snap sets the value from a handle position and returns where the handle belongs", {
  { name = "no step", bar = 100, handle = 20, pos = 40, max = 10, step = 0, num = 5, ret = 40 },
  { name = "step 3", bar = 100, handle = 20, pos = 40, max = 10, step = 3, num = 6, ret = 48 },
  { name = "step at the top end", bar = 100, handle = 20, pos = 80, max = 10, step = 3, num = 9, ret = 72 },
  { name = "fixed value", bar = 100, handle = 100, pos = 30, min = 4, max = 4, num = 4, ret = 0 },
  { name = "beyond the end is clamped", bar = 100, handle = 20, pos = 120, max = 10, num = 10, ret = 120 },
  { name = "handle as long as the bar", bar = 10, handle = 10, pos = 0, min = 2, max = 10, num = 2, ret = 0 },
  { name = "handle as long as the bar, with a step", bar = 10, handle = 10, pos = 3, max = 10, step = 2, num = 0, ret = 0 },
  { name = "handle longer than the bar", bar = 10, handle = 16, pos = 0, max = 10, num = 0, ret = 0 },
}, function(c)
  local d = new_data({ min = c.min, max = c.max, step = c.step, num = 1 })
  local ret = d:snap(c.bar, c.handle, c.pos)
  check.eq(d.num, c.num, "value")
  check.eq(ret, c.ret, "position")
  check.ok(d.num == d.num, "never NaN")
end)

check.done()
