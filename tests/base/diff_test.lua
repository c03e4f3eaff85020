local check = require "check"
local kdiff = require "morvex.diff"

check.cases("diff", {
  { old = "the cat sat", new = "the dog sat", want = { 4, "cat ", "dog ", 3 } },
  { old = "a b c d", new = "a x c y", want = { 2, "b ", "x ", 2, "d", "y" } },
  { old = "a b c", new = "a b c d", want = { 4, "c", "c d" } },
  { old = "one two three", new = "zero one two three four",
    want = { "one two three", "zero one two three four" } },
  { old = "a b c", new = "c b a", want = { "a ", "c ", 2, "c", "a" } },
  { old = "same text", new = "same text", want = { 9 } },
  { old = "", new = "", want = {} },
  { old = "", new = "x y", want = { "", "x y" } },
  { old = "x y", new = "", want = { "x y", "" } },
  { old = "a,b,c", new = "a,x,c", sep = ",", want = { 2, "b,", "x,", 1 } },
}, function(c)
  local t = kdiff.diff(c.old, c.new, c.sep)
  check.same(t, c.want)
  check.eq(kdiff.patch(c.old, t), c.new, "patch")
  check.eq(kdiff.unpatch(c.new, t), c.old, "unpatch")
end)

check.test("both texts are required", function()
  check.raises(function() kdiff.diff(nil, "x") end)
  check.raises(function() kdiff.diff("x", nil) end)
end)

check.test("random edits round-trip", function()
  math.randomseed(1234)
  local words = { "a", "bb", "ccc", "d", "  ", "\n", "e", "ff" }
  local function text(n)
    local t = {}
    for i = 1, n do
      t[#t + 1] = words[math.random(#words)]
      t[#t + 1] = math.random(3) == 1 and "  " or " "
    end
    return table.concat(t)
  end
  for _ = 1, 300 do
    local a = text(math.random(0, 25))
    local b
    if math.random(2) == 1 then
      b = text(math.random(0, 25))
    else  -- a nearby text: a few words replaced
      b = a:gsub("%S+", function(w) if math.random(5) == 1 then return words[math.random(#words)] end end)
    end
    local t = kdiff.diff(a, b)
    check.eq(kdiff.patch(a, t), b, "patch of " .. string.format("%q", a))
    check.eq(kdiff.unpatch(b, t), a, "unpatch")
    for n = 2, #t do
      check.ok(not (type(t[n]) == "number" and type(t[n - 1]) == "number"), "two numbers in a row")
    end
  end
end)

check.done()
