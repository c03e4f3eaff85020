-- Encode and decode of one document of about 1 MB with morvex.json, the
-- pure-Lua dkjson and the C library cjson, all in this one run.  Every
-- library decodes the same text (written by morvex.json, which is standard
-- JSON), and each figure is the best of several rounds of CPU time.
local clock = os.clock

local function try(name)
  local ok, mod = pcall(require, name)
  if ok then return mod end
  io.stderr:write("not available: ", name, " (", tostring(mod):match("[^\n]*"), ")\n")
end

local libs = {}
local ours = require "morvex.json"
libs[#libs + 1] = { name = "morvex.json", encode = ours.encode, decode = ours.decode, null = ours.null }
local dk = try "dkjson"
if dk then
  libs[#libs + 1] = { name = "dkjson " .. (dk.version or ""):gsub("^dkjson ", ""),
                      encode = function(v) return dk.encode(v) end,
                      decode = function(s) return dk.decode(s) end, null = dk.null }
end
local cj = try "cjson"
if cj then
  libs[#libs + 1] = { name = "cjson " .. tostring(cj._VERSION or ""), encode = cj.encode, decode = cj.decode,
                      null = cj.null }
end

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

local function make_doc(count, null)
  seed = 12345
  local doc = {}
  for i = 1, count do doc[i] = record(i, null) end
  return doc
end

local rounds = tonumber(arg and arg[1]) or 7
local function best(fn, input)
  local t = math.huge
  for _ = 1, rounds do
    collectgarbage("collect")
    local start = clock()
    fn(input)
    local spent = clock() - start
    if spent < t then t = spent end
  end
  return t
end

-- Goals for morvex.json as ratios of its time to cjson's.
local goal = { encode = 1.2, decode = 1.5 }
local met = true

print(string.format("best of %d rounds (CPU time); ratios are morvex.json's time over the library's", rounds))
for _, target in ipairs({ 1000000, 4000000 }) do
  -- The same document for every library, each with its own null.
  local count, text = 0
  repeat
    count = count + 500
    text = ours.encode(make_doc(count, ours.null))
  until #text >= target
  print()
  print(string.format("document: %d records, %d bytes", count, #text))
  print(string.format("%-16s %10s %8s %10s %8s %10s %10s", "library", "encode ms", "MB/s", "decode ms",
    "MB/s", "enc ratio", "dec ratio"))
  local mb = #text / 1e6
  local mine
  for _, lib in ipairs(libs) do
    local enc = best(lib.encode, make_doc(count, lib.null))
    local dec = best(lib.decode, text)
    mine = mine or { enc = enc, dec = dec }
    print(string.format("%-16s %10.1f %8.1f %10.1f %8.1f %10.2f %10.2f", lib.name, enc * 1000, mb / enc,
      dec * 1000, mb / dec, mine.enc / enc, mine.dec / dec))
    if lib.name:find("^cjson") then
      local ok_enc, ok_dec = mine.enc / enc <= goal.encode, mine.dec / dec <= goal.decode
      met = met and ok_enc and ok_dec
      print(string.format("goal against cjson: encode <= %.1f %s, decode <= %.1f %s", goal.encode,
        ok_enc and "met" or "MISSED", goal.decode, ok_dec and "met" or "MISSED"))
    end
  end
end
print()
print(met and "all goals met" or "a goal was missed")
