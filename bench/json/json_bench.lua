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

-- A deterministic document (document.lua) of records of the kinds a game
-- or web service stores.
local make_doc = dofile((arg and arg[0] or ""):gsub("[^/]*$", "") .. "document.lua")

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
