-- The engine's trace compiler against the interpreter, where an earlier
-- engine went wrong: table iteration after its loop's traces were given up
-- (blacklisted), and the JSON encoder's document written again and again
-- until that happens to its loops.  Each compiled result must be the
-- interpreter's.
local check = require "check"
local json = require "morvex.json"

check.test("a pairs loop counts all five keys in each of 100,000 rounds", function()
  local t = { a = 1.5, b = 2.5, c = 3.5, d = 4.5, e = 5.5 }
  -- A lookup of a fractional number in a table with an array part makes
  -- the compiler give up on every trace through the loop's body, so the
  -- loop is blacklisted within the rounds; the call between rounds goes
  -- back to the interpreter each time.
  local dense = { 1, 2, 3, 4 }
  local function interpreted() end
  jit.off(interpreted)
  local function count(tab)
    local n = 0
    for _, v in pairs(tab) do
      n = n + 1
      if dense[v] then n = n + 100 end
    end
    return n
  end
  local wrong, first = 0, nil
  for round = 1, 100000 do
    local n = count(t)
    if n ~= 5 then
      wrong = wrong + 1
      first = first or ("round " .. round .. " counted " .. n)
    end
    interpreted()
  end
  check.eq(wrong, 0, "rounds that did not count 5 (the first: " .. tostring(first) .. ")")
end)

-- The bench's document (bench/json): records of numbers, escaped and UTF-8
-- strings, nested lists and objects.
local document = dofile(check.src .. "/bench/json/document.lua")

check.test("the encoder writes the same document whole, 60 times over", function()
  local doc = document(500, json.null)
  jit.off()
  local want = json.encode(doc)
  jit.on()
  check.eq(#json.decode(want), 500)
  for round = 1, 60 do
    local got = json.encode(doc)
    if got ~= want then
      check.eq(#got, #want, "round " .. round .. ": the text's length")
      check.eq(got, want, "round " .. round)
    end
  end
end)

check.done()
