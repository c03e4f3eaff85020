-- The engine's compiled floating-point arithmetic against the interpreter's.
-- Each expression runs in a loop of its own, once with the trace compiler
-- (the loop is compiled long before its rounds end) and once with the
-- compiler off for it; the two must give the same numbers, to the last bit
-- and the sign of a zero.  The expressions are those a back end may fuse
-- into one machine instruction: products added, subtracted and negated.
local check = require "check"

-- The inputs, round after round: products whose sign shows, products that
-- a fused multiply-add would round differently (the square of 1 + 2^-27
-- has a bit below a double's precision), and sums and differences that are
-- exactly zero, whose negation is -0.
local e = 1 + 2 ^ -27
local inputs = {
  { 2.5, 3.5, 1.25 }, { 2.5, 3.5, -1.25 },
  { e, e, 1.5 }, { e, e, -1.5 },
  { 2.5, 1.5, 3.75 }, { 2.5, 1.5, -3.75 },
}
local ROUNDS = 300
local a, b, c = {}, {}, {}
for i = 1, ROUNDS do
  local t = inputs[(i - 1) % #inputs + 1]
  a[i], b[i], c[i] = t[1], t[2], t[3]
end

local function loop(expr)
  return assert(loadstring("local a, b, c, n = ... local r = {} for i = 1, n do r[i] = "
                           .. expr .. " end return r", "=" .. expr))
end

-- Two doubles are the same text only when they are the same number, the
-- sign of a zero included.
local function exact(x)
  return string.format("%.17g", x)
end

check.cases("compiled arithmetic is the interpreter's", {
  { expr = "-(a[i] * b[i] - c[i])" },
  { expr = "-(c[i] - a[i] * b[i])" },
  { expr = "-(a[i] * b[i] + c[i])" },
  { expr = "-(c[i] + a[i] * b[i])" },
  { expr = "-(a[i] * b[i]) - c[i]" },
  { expr = "a[i] * b[i] - c[i]" },
  { expr = "c[i] - a[i] * b[i]" },
  { expr = "a[i] * b[i] + c[i]" },
}, function(case)
  local compiled, interpreted = loop(case.expr), loop(case.expr)
  jit.off(interpreted)
  local got = compiled(a, b, c, ROUNDS)
  local want = interpreted(a, b, c, ROUNDS)
  for i = 1, ROUNDS do
    local x, y = exact(got[i]), exact(want[i])
    if x ~= y then
      check.eq(x, y, string.format("%s with a = %s, b = %s, c = %s (round %d)",
        case.expr, exact(a[i]), exact(b[i]), exact(c[i]), i))
    end
  end
end)

check.done()
