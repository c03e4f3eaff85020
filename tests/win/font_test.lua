-- morvex.win.core: the built-in 8x8 font.
local check = require "check"
local font = require "morvex.win.core"

-- The glyph's eight rows as bytes (bit 7 = leftmost pixel), checking that
-- every pixel is FF FF FF FF or 00 00 00 00 on the way.
local function rows(glyph)
  check.eq(#glyph, 256, "glyph size")
  local out = {}
  for r = 0, 7 do
    local bits = 0
    for p = 0, 7 do
      local px = glyph:sub((r * 8 + p) * 4 + 1, (r * 8 + p) * 4 + 4)
      if px == "\255\255\255\255" then
        bits = bits + 2 ^ (7 - p)
      elseif px ~= "\0\0\0\0" then
        error(string.format("pixel %d,%d is neither set nor clear", p, r))
      end
    end
    out[#out + 1] = bits
  end
  return out
end

local space = string.rep("\0", 256)

check.cases("telling rows", {
  { code = 32, want = { 0, 0, 0, 0, 0, 0, 0, 0 }, name = "space" },
  { code = 127, want = { 255, 255, 255, 255, 255, 255, 255, 255 }, name = "block" },
  { code = 65, want = { 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66, 0 }, name = "A" },
  { code = 48, want = { 0x78, 0xCC, 0xDC, 0xFC, 0xEC, 0xCC, 0x78, 0 }, name = "0" },
  { code = 95, want = { 0, 0, 0, 0, 0, 0, 0, 0xFE }, name = "underscore" },
  { code = 126, want = { 0xFE, 0, 0, 0, 0, 0, 0, 0 }, name = "tilde" },
}, function(c)
  check.same(rows(font.glyph_8x8(c.code)), c.want)
end)

-- Codes are truncated toward zero; anything outside 32..127, and any
-- value that is no number, is the space.
check.cases("codes outside the font give the space", {
  { code = 10 }, { code = 31.99 }, { code = 0 }, { code = -1 }, { code = -65 },
  { code = 128 }, { code = 200 }, { code = 255 }, { code = 65 + 256 },
  { code = 1e300 }, { code = -1e300 }, { code = math.huge }, { code = -math.huge },
  { code = 0 / 0, name = "nan" }, { code = "x" }, { code = nil, name = "nil" },
  { code = {}, name = "table" }, { code = true, name = "boolean" },
}, function(c)
  check.eq(font.glyph_8x8(c.code), space)
end)

check.cases("codes that name a glyph", {
  { code = 65.9, want = 65 }, { code = "65", want = 65 }, { code = 127.5, want = 127 },
  { code = 32.7, want = 32 }, { code = " 0x41 ", want = 65 },
}, function(c)
  check.eq(font.glyph_8x8(c.code), font.glyph_8x8(c.want))
end)

check.test("only descenders, the underscore, braces, bar and block reach the bottom row", function()
  local want = {}
  for ch in ("gjpqy,;_{|}"):gmatch(".") do want[ch:byte()] = true end
  want[127] = true
  for code = 32, 127 do
    local bottom = rows(font.glyph_8x8(code))[8]
    check.eq(bottom ~= 0, want[code] == true, string.format("code %d", code))
  end
end)

check.test("every printable character has a glyph of its own", function()
  local seen = {}
  for code = 33, 126 do
    local g = font.glyph_8x8(code)
    check.ok(g ~= space, string.format("code %d is blank", code))
    check.eq(seen[g], nil, string.format("code %d looks like code %s", code, tostring(seen[g])))
    seen[g] = code
  end
end)

check.test("opening the module gives a fresh table and sets no global", function()
  local open = package.preload["morvex.win.core"]
  local a, b = open(), open()
  check.ok(a ~= b)
  check.eq(type(a.glyph_8x8), "function")
  local names = {}
  for k in pairs(a) do names[#names + 1] = k end
  check.same(names, { "glyph_8x8" })
  check.eq(rawget(_G, "glyph_8x8"), nil)
end)

check.done()
