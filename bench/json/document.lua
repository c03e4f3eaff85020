-- The JSON bench's document, also written whole again and again by the
-- engine test (tests/host/engine_test.lua):
--
--   local make_doc = dofile("bench/json/document.lua")
--   local doc = make_doc(500, json.null)   -- 500 records, with that null
--
-- A deterministic document: a list of records of the kinds a game or web
-- service stores (numbers, short and escaped strings, nested lists and
-- objects, UTF-8 text).
-- The generator is the C library's old LCG, seed * 1103515245 + 12345
-- modulo 2^31, in products that stay exact in a double: the multiplier is
-- split at 2^16, so no product passes 2^47, and only the low 15 bits of
-- the high part's product matter once it is shifted up by 2^16.  (The
-- whole product reaches 2^61; rounded, or fused with the addition by the
-- trace compiler, it made a document that depended on how it ran.)
local seed = 12345
local function rand(n)
  seed = (seed * 20077 + seed * 16838 % 32768 * 65536 + 12345) % 2147483648
  return seed % n
end
local words = { "alpha", "beta", "gamma", "delta", "tile", "sprite", "score", "level",
                "caf\195\169", "na\195\175ve", "\226\130\172uro", "line\nbreak", 'say "hi"', "back\\slash" }
local function record(i, null)
  local tags = {}
  for k = 1, 1 + rand(5) do tags[k] = words[1 + rand(#words)] end
  return {
    id = i,
    name = words[1 + rand(#words)] .. "-" .. i,
    score = rand(1000000) / 7,
    level = rand(100),
    active = rand(2) == 1,
    pos = { x = rand(2000) - 1000, y = rand(2000) - 1000, z = rand(100) / 3 },
    tags = tags,
    history = { rand(100), rand(1000), rand(10000), rand(100000) },
    note = (rand(4) == 0) and null or "note " .. words[1 + rand(#words)],
  }
end

return function(count, null)
  seed = 12345
  local doc = {}
  for i = 1, count do doc[i] = record(i, null) end
  return doc
end
