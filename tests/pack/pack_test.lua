-- Binary packing: the core's byte layouts, conversions, bounds and errors,
-- and the script face's named fields and colours.
local check = require "check"
local core = require "morvex.pack.core"
local pack = require "morvex.pack"

local function bytes(s)
  return { s:byte(1, -1) }
end

local function str(list)
  return string.char(unpack(list))
end

local nan = 0 / 0

-- A light userdata pointing at a live object of the engine (an upvalue), so
-- a read of a few bytes from it stays inside real memory.
local upvalue = 0
local function holder() return upvalue end
local light = debug.upvalueid(holder, 1)
assert(type(light) == "userdata" and not getmetatable(light))

-- Arrays are packed by the core and by the script face, whose fixed-width
-- codes take an ffi path of their own: every array case runs through both.
local paths = {
  { name = "core", save = core.save, load = core.load },
  { name = "face", save = function(v, f, o, b) return pack.save_array(v, f, o, nil, b) end,
    load = function(d, f, o) return pack.load_array(d, f, o, nil) end },
}

-- A raw buffer of n bytes, each 170.
local function filled(n)
  local buf = core.alloc(n)
  core.save({ string.rep("\170", n) }, { n }, 0, buf)
  return buf
end

local function with_fill(before, list, after)
  local t = {}
  for _ = 1, before do t[#t + 1] = 170 end
  for _, b in ipairs(list) do t[#t + 1] = b end
  for _ = 1, after do t[#t + 1] = 170 end
  return t
end

check.cases("save lays out the bytes", {
  { name = "u16", values = { 1, 2, 3 }, fmt = "u16", want = { 1, 0, 2, 0, 3, 0 } },
  { name = "+u16", values = { 1, 2, 3 }, fmt = "+u16", want = { 0, 1, 0, 2, 0, 3 } },
  { name = "-u16", values = { 1, 2, 3 }, fmt = "-u16", want = { 1, 0, 2, 0, 3, 0 } },
  { name = "u32", values = { 0x01020304 }, fmt = "u32", want = { 4, 3, 2, 1 } },
  { name = "+u32", values = { 0x01020304 }, fmt = "+u32", want = { 1, 2, 3, 4 } },
  { name = "+s16", values = { -2 }, fmt = "+s16", want = { 0xff, 0xfe } },
  { name = "s8 -1", values = { -1 }, fmt = "s8", want = { 255 } },
  { name = "u8 -1", values = { -1 }, fmt = "u8", want = { 0 } },
  { name = "u8 low bits", values = { 300 }, fmt = "u8", want = { 44 } },
  { name = "truncates toward zero", values = { 2.9, -2.9 }, fmt = "s8", want = { 2, 0xfe } },
  { name = "u32 saturates", values = { 4294967296, 1e300, -5 }, fmt = "u32",
    want = { 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0 } },
  { name = "s32 saturates", values = { 2 ^ 31, -2 ^ 31 - 10 }, fmt = "s32",
    want = { 255, 255, 255, 127, 0, 0, 0, 128 } },
  { name = "s16 keeps the saturated low bits", values = { 1e300, -1e300 }, fmt = "s16",
    want = { 255, 255, 0, 0 } },
  { name = "NaN and non-numbers store 0", values = { nan, true, "x" }, fmt = "u16",
    want = { 0, 0, 0, 0, 0, 0 } },
  { name = "f32", values = { 1.5, 0.1 }, fmt = "f32", want = { 0, 0, 0xc0, 0x3f, 0xcd, 0xcc, 0xcc, 0x3d } },
  { name = "+f32", values = { 1.5 }, fmt = "+f32", want = { 0x3f, 0xc0, 0, 0 } },
  { name = "f32 just above its largest value rounds to it", values = { 3.4028235e38, -3.4028235e38 },
    fmt = "f32", want = { 0xff, 0xff, 0x7f, 0x7f, 0xff, 0xff, 0x7f, 0xff } },
  { name = "f32 beyond its range", values = { 1e40, -1e40 }, fmt = "f32",
    want = { 0, 0, 0x80, 0x7f, 0, 0, 0x80, 0xff } },
  { name = "only four characters count", values = { 7 }, fmt = "+u32 and more", want = { 0, 0, 0, 7 } },
  { name = "field list", values = { 1, "ab", 2 }, fmt = { "u8", 3, "+u16" }, want = { 1, 97, 98, 0, 0, 2 } },
  { name = "raw field cut to its size", values = { "abcdef" }, fmt = { 3 }, want = { 97, 98, 99 } },
  { name = "raw field of a number's text", values = { 12 }, fmt = { 4 }, want = { 49, 50, 0, 0 } },
  { name = "raw field without text", values = { {} }, fmt = { 2 }, want = { 0, 0 } },
  { name = "raw size from a numeric string", values = { "xyz" }, fmt = { "2" }, want = { 120, 121 } },
  { name = "raw size truncates", values = { "xyz" }, fmt = { 2.7 }, want = { 120, 121 } },
  { name = "a non-code field stores nothing", values = { 5, 6 }, fmt = { "zz", "u8" }, want = { 6 } },
  { name = "entries after a nil are not fields", values = { 5, 6 }, fmt = { "u8", nil, "u8" }, want = { 5 } },
}, function(c)
  for _, path in ipairs(paths) do
    local s, n = path.save(c.values, c.fmt)
    check.same(bytes(s), c.want, path.name)
    check.eq(n, #c.want, path.name .. " count")
    local zeros = { 0, 0, 0 }
    for _, b in ipairs(c.want) do zeros[#zeros + 1] = b end
    check.same(bytes((path.save(c.values, c.fmt, 3))), zeros, path.name .. " at offset 3")
    -- Into a raw buffer at offsets that leave the fields aligned and not
    -- (a raw field keeps the bytes it does not cover, so only codes here).
    for off = 0, type(c.fmt) == "table" and -1 or 3 do
      local buf = filled(off + #c.want + 2)
      local got, m = path.save(c.values, c.fmt, off, buf)
      check.eq(got, buf, path.name .. " returns the buffer")
      check.eq(m, #c.want, path.name .. " count")
      check.same(bytes(core.tostring(buf)), with_fill(off, c.want, 2), path.name .. " into a buffer at " .. off)
    end
  end
end)

check.cases("save with nothing to write returns nothing", {
  { name = "empty values", values = {}, fmt = "u8" },
  { name = "not a code", values = { 1 }, fmt = "u32x" },
  { name = "empty code", values = { 1 }, fmt = "" },
  { name = "code with a zero byte", values = { 1 }, fmt = "u8\0" },
  { name = "number as code", values = { 1 }, fmt = 8 },
  { name = "empty field list", values = { 1 }, fmt = {} },
  { name = "zero-size fields", values = { 1 }, fmt = { 0, "zz", true } },
}, function(c)
  check.eq(select("#", core.save(c.values, c.fmt)), 0)
  check.eq(select("#", core.save(c.values, c.fmt, 0, core.alloc(4))), 0)
end)

check.test("save into a raw buffer writes in place, within its size", function()
  local buf = core.alloc(8)
  core.save({ 0x11111111, 0x11111111 }, "u32", 0, buf)
  local got, n = core.save({ 1.5 }, "f32", 4, buf)
  check.eq(got, buf, "returns the buffer itself")
  check.eq(n, 4)
  check.same(bytes(core.tostring(buf)), { 0x11, 0x11, 0x11, 0x11, 0, 0, 0xc0, 0x3f })
  check.eq(select(2, pcall(core.save, { 1.5 }, "f32", 5, buf)), "data pack overflow")
  check.same(bytes(core.tostring(buf)), { 0x11, 0x11, 0x11, 0x11, 0, 0, 0xc0, 0x3f }, "untouched")
  -- The offset plus the count is summed in 64 bits: this one would wrap to 0.
  check.eq(select(2, pcall(core.save, { 1 }, "u8", 4294967295, buf)), "data pack overflow")
  check.eq(select(2, pcall(core.save, { 1, 2 }, { 4, "u32" }, 1, buf)), "data pack overflow")
end)

check.test("save without a buffer puts the offset in front", function()
  local s, n = core.save({ 1, 2 }, "u8", 3)
  check.same(bytes(s), { 0, 0, 0, 1, 2 })
  check.eq(n, 2, "the count is the fields alone")
  check.same(bytes((pack.save({ a = 9 }, { "u8", "a" }, 2))), { 0, 0, 9 })
end)

check.cases("offsets", {
  { off = 2, want = { 0, 0, 5 } },
  { off = "2", want = { 0, 0, 5 } },
  { off = 2.9, want = { 0, 0, 5 } },
  { off = -4, want = { 5 } },
  { off = {}, want = { 5 } },
  { off = "two", want = { 5 } },
}, function(c)
  check.same(bytes((core.save({ 5 }, "u8", c.off))), c.want)
  local t = core.load(str(c.want), { "u8" }, c.off)
  check.eq(t[1], 5)
end)

check.test("save into a light userdata writes nothing (it has no length)", function()
  check.eq(select(2, pcall(core.save, { 1 }, "u8", 0, light)), "data pack overflow")
  check.eq(holder(), 0)
end)

-- Userdata with a metatable own their payload (an open file's handle, a
-- directory iterator's state): neither save nor load may touch it.
check.cases("only raw buffers are written or read", {
  { name = "an open file", make = function() return io.tmpfile() end,
    after = function(f) check.ok(f:write("still a file")); f:seek("set"); check.eq(f:read("*a"), "still a file"); f:close() end },
  { name = "a directory iterator", make = function() return select(2, require("lfs").dir(".")) end,
    after = function(d) d:close() end },
  { name = "a proxy", make = function() return newproxy(true) end },
  { name = "a raw buffer given a metatable after use", make = function()
      local buf = core.alloc(8)
      pack.save_array({ 1 }, "u8", 0, nil, buf)
      pack.load_array(buf, "u8")
      debug.setmetatable(buf, {})
      return buf
    end },
}, function(c)
  local u = c.make()
  local before = core.tostring(u)
  local ok, err = pcall(core.save, { 1, 2, 3, 4, 5, 6, 7, 8 }, "u8", 0, u)
  check.eq(ok, false)
  check.eq(err, "bad argument #4 to 'save' (raw buffer expected, got userdata with a metatable)")
  ok, err = pcall(core.save, {}, "u8", 0, u)
  check.eq(err, "bad argument #4 to 'save' (raw buffer expected, got userdata with a metatable)",
    "refused with nothing to write too")
  ok, err = pcall(core.load, u, { 1 })
  check.eq(ok, false)
  check.eq(err, "bad argument #1 to 'load' (string or raw buffer expected, got userdata with a metatable)")
  check.eq(select(2, pcall(pack.save_array, { 1 }, "u8", 0, nil, u)),
    "bad argument #4 to 'save' (raw buffer expected, got userdata with a metatable)")
  check.eq(select(2, pcall(pack.load_array, u, "u8")),
    "bad argument #1 to 'load' (string or raw buffer expected, got userdata with a metatable)")
  check.eq(core.tostring(u), before, "its payload is untouched")
  if c.after then c.after(u) end
end)

check.test("packing into a raw buffer allocates nothing", function()
  -- In the interpreter alone: traces left by the tests above (and their
  -- compiling) would allocate for themselves.
  jit.off()
  jit.flush()
  local buf = core.alloc(64)
  local values = { 0.5, 1.5, 2.5, "ab" }  -- a raw field of a number would make its text
  local fields = { "f32", "u16", "s8", 2 }
  collectgarbage("collect")
  collectgarbage("stop")
  -- The first calls after a collection may grow the stack it shrank again.
  pack.save_array(values, "f32", 16, nil, buf)
  pack.save_array(values, "+u16", 7, nil, buf)
  local before = collectgarbage("count")
  for _ = 1, 2000 do
    core.save(values, "f32", 16, buf)
    core.save(values, fields, 40, buf)
    pack.save_array(values, "f32", 16, nil, buf)
    pack.save_array(values, "+u16", 7, nil, buf)
  end
  local after = collectgarbage("count")
  collectgarbage("restart")
  jit.on()
  check.eq(after, before)
end)

-- A collection step may run a finalizer while a save is under way: writing
-- a number's text into a raw field allocates, and so does making the result
-- string from the block it was built in.  A finalizer that packs too must
-- not touch the block the save is using.
check.cases("a finalizer that packs during a save leaves its bytes alone", {
  { name = "a field list", values = { 1, 123456, 2 }, fmt = { "u8", 8, "u8" },
    want = "\1" .. "123456\0\0" .. "\2" },
  { name = "a single code into a new string", values = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 },
    fmt = "u8", want = "\1\2\3\4\5\6\7\8\9\10\11\12\13\14" },
  { name = "a single code at an offset", values = { 258, 772 }, fmt = "+u16", off = 12,
    want = string.rep("\0", 12) .. "\1\2\3\4" },
  { name = "the face, a single code", save = pack.save_array, values = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 },
    fmt = "u8", want = "\1\2\3\4\5\6\7\8\9\10\11\12" },
  { name = "the face, at an odd offset", save = pack.save_array, values = { 258, 772 }, fmt = "+u16", off = 13,
    want = string.rep("\0", 13) .. "\1\2\3\4" },
}, function(c)
  local save = c.save or core.save
  local wrong = 0
  collectgarbage("collect")
  collectgarbage("setpause", 0)
  collectgarbage("setstepmul", 1000)
  for _ = 1, 3000 do
    for _ = 1, 5 do
      getmetatable(newproxy(true)).__gc = function()
        core.save({ 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 }, "u8")
        pack.save_array({ 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 }, "u8", 3)
      end
    end
    if save(c.values, c.fmt, c.off) ~= c.want then wrong = wrong + 1 end
  end
  collectgarbage("setpause", 200)
  collectgarbage("setstepmul", 200)
  collectgarbage("collect")
  check.eq(wrong, 0)
end)

check.cases("load reads the values back", {
  { name = "s16", data = "\255\255", fmt = "s16", want = { -1 }, n = 2 },
  { name = "u16", data = "\255\255", fmt = "u16", want = { 65535 }, n = 2 },
  { name = "+u16", data = "\1\2", fmt = "+u16", want = { 258 }, n = 2 },
  { name = "s8", data = "\255\127\128", fmt = "s8", want = { -1, 127, -128 }, n = 3 },
  { name = "u8", data = "\255", fmt = "u8", want = { 255 }, n = 1 },
  { name = "s32", data = "\255\255\255\255", fmt = "s32", want = { -1 }, n = 4 },
  { name = "u32", data = "\255\255\255\255", fmt = "u32", want = { 4294967295 }, n = 4 },
  { name = "+s32", data = "\128\0\0\0", fmt = "+s32", want = { -2147483648 }, n = 4 },
  { name = "f32", data = str({ 0, 0, 0xc0, 0x3f, 0xcd, 0xcc, 0xcc, 0x3d }), fmt = "f32",
    want = { 1.5, 0.10000000149011612 }, n = 8 },
  { name = "+f32", data = str({ 0xbf, 0xc0, 0, 0 }), fmt = "+f32", want = { -1.5 }, n = 4 },
  { name = "odd length", data = "1234567", fmt = "u16", want = { 0x3231, 0x3433, 0x3635 }, n = 7 },
  { name = "a number's text", data = 1234, fmt = "u8", want = { 49, 50, 51, 52 }, n = 4 },
  { name = "field list", data = "\1\0\0\0\2\0", fmt = { "u32", "u16" }, want = { 1, 2 }, n = 6 },
  { name = "raw field", data = "\1abc", fmt = { "u8", 3 }, want = { 1, "abc" }, n = 4 },
  { name = "a non-code reads nothing", data = "\7", fmt = { "zz", "u8" }, want = { 0, 7 }, n = 1 },
  { name = "other entries are empty raw fields", data = "\7", fmt = { true, "u8" }, want = { "", 7 }, n = 1 },
  { name = "part of the data", data = "\1\2\3\4", fmt = { "u8" }, want = { 1 }, n = 1 },
  { name = "at an offset", data = "\0\0\5", fmt = { "u8" }, off = 2, want = { 5 }, n = 1 },
}, function(c)
  for _, path in ipairs(paths) do
    local t, n = path.load(c.data, c.fmt, c.off)
    check.same(t, c.want, path.name)
    check.eq(n, c.n, path.name .. " count")
    if type(c.data) == "string" then
      local buf = core.alloc(#c.data)
      core.save({ c.data }, { #c.data }, 0, buf)
      local tb, nb = path.load(buf, c.fmt, c.off)
      check.same(tb, c.want, path.name .. " from a raw buffer")
      check.eq(nb, c.n, path.name .. " count from a raw buffer")
    end
  end
end)

check.cases("load with nothing to read returns nothing", {
  { data = "", fmt = "u8" },
  { data = "abc", fmt = {} },
  { data = "abc", fmt = "u8x" },
  { data = "abc", fmt = 16 },
  { data = "abc", fmt = { 0, "zz" } },
}, function(c)
  check.eq(select("#", core.load(c.data, c.fmt)), 0)
end)

check.test("load from a light userdata takes a field list only", function()
  local t, n = core.load(light, { "u8", 2 })
  check.eq(type(t[1]), "number")
  check.eq(#t[2], 2)
  check.eq(n, 3)
  check.eq(select(2, pcall(core.load, light, "u8")), "need a field list to load from a light userdata")
  check.eq(select(2, pcall(core.load, light, "zz")), "need a field list to load from a light userdata")
end)

check.cases("errors carry the bare message", {
  { f = core.save, args = { nil, "u8" }, msg = "need a table to save packed data from" },
  { f = core.save, args = { "x", "u8" }, msg = "need a table to save packed data from" },
  { f = core.save, args = { {}, true }, msg = "need a table to describe packed data" },
  { f = core.save, args = { { 1, 2 }, { "u8", -2 } }, msg = "data pack overflow" },
  { f = core.save, args = { { 1 }, "u32", 0, core.alloc(3) }, msg = "data pack overflow" },
  { f = core.save, args = { { 1 }, "u8", 4294967295 }, msg = "failed to allocate pack data buffer" },
  { f = core.load, args = { "x" }, msg = "need a table to describe packed data" },
  { f = core.load, args = { true, "u8" }, msg = "need a string to load packed data from" },
  { f = core.load, args = { nil, "u8" }, msg = "need a string to load packed data from" },
  { f = core.load, args = { "ab", "u8", 1 }, msg = "data pack overflow" },
  { f = core.load, args = { "", { "u8" } }, msg = "data pack overflow" },
  { f = core.load, args = { "abcd", { "u8", -1 } }, msg = "data pack overflow" },
  { f = core.load, args = { "abcd", { "u8", "u32" } }, msg = "data pack overflow" },
  { f = core.load, args = { "abcd", { "u8" }, 4294967295 }, msg = "data pack overflow" },
  { f = core.load, args = { "abcd", { 1e300 } }, msg = "data pack overflow" },
  { f = core.alloc, args = { 0 }, msg = "alloc size must be > 0" },
  { f = core.alloc, args = { -3 }, msg = "alloc size must be > 0" },
  { f = core.alloc, args = { 0.5 }, msg = "alloc size must be > 0" },
  { f = core.alloc, args = { "many" }, msg = "alloc size must be > 0" },
  { f = core.alloc, args = {}, msg = "alloc size must be > 0" },
  { f = core.sizeof, args = { 5 }, msg = "not a userdata" },
  { f = core.tostring, args = { "s" }, msg = "not a userdata" },
  -- The named-field face gives the core's messages for what it cannot walk.
  { f = pack.load, args = { "abc" }, msg = "need a table to describe packed data" },
  { f = pack.load, args = { "abc", "u8" }, msg = "need a table to describe packed data" },
  { f = pack.save, args = { {} }, msg = "need a table to describe packed data" },
  { f = pack.save, args = { nil, { "u8", "a" } }, msg = "need a table to save packed data from" },
  { f = pack.save, args = { 5, { "u8", "a" } }, msg = "need a table to save packed data from" },
  -- The face's arrays give the core's messages, whichever path they take.
  { f = pack.save_array, args = { "x", "u8" }, msg = "need a table to save packed data from" },
  { f = pack.save_array, args = { { 1 }, true }, msg = "need a table to describe packed data" },
  { f = pack.save_array, args = { { 1 }, "u32", 0, nil, core.alloc(3) }, msg = "data pack overflow" },
  { f = pack.save_array, args = { { 1.5 }, "f32", 5, nil, core.alloc(8) }, msg = "data pack overflow" },
  { f = pack.save_array, args = { { 1, 2 }, "+u16", 2147483647, nil, core.alloc(8) }, msg = "data pack overflow" },
  { f = pack.save_array, args = { { 1 }, "u8", 0, nil, light }, msg = "data pack overflow" },
  { f = pack.save_array, args = { { 1 }, "u8", 4294967295 }, msg = "failed to allocate pack data buffer" },
  { f = pack.load_array, args = { "ab", "u8", 1 }, msg = "data pack overflow" },
  { f = pack.load_array, args = { "abcd", "s32", 2.5 }, msg = "data pack overflow" },
  { f = pack.load_array, args = { core.alloc(4), "f32", 4 }, msg = "data pack overflow" },
  { f = pack.load_array, args = { true, "u8" }, msg = "need a string to load packed data from" },
  { f = pack.load_array, args = { "x" }, msg = "need a table to describe packed data" },
  { f = pack.load_array, args = { light, "u16" }, msg = "need a field list to load from a light userdata" },
}, function(c)
  local ok, err = pcall(c.f, unpack(c.args, 1, 5))
  check.eq(ok, false)
  check.eq(err, c.msg)
end)

-- The 21 codes, each with every value of a mixed list: integers across and
-- beyond every range, fractions, the single-precision limits and the
-- values around them, infinities, NaN and non-numbers.  Both paths store
-- the same bytes and read back the same values.
local all_codes = {}
for _, name in ipairs({ "u8", "s8", "u16", "s16", "u32", "s32", "f32" }) do
  for _, prefix in ipairs({ "", "-", "+" }) do all_codes[#all_codes + 1] = prefix .. name end
end

local function mixed_values()
  local flt_max = (2 - 2 ^ -23) * 2 ^ 127
  local over = (2 - 2 ^ -24) * 2 ^ 127
  local list = { 0, -0, 1, -1, 127, 128, 255, 256, -128, -129, 32767, 32768, 65535, 65536, -32768, -32769,
                 2 ^ 31 - 1, 2 ^ 31, -2 ^ 31, -2 ^ 31 - 1, 2 ^ 32 - 1, 2 ^ 32, 2 ^ 53, -2 ^ 53, 0.5, -0.5,
                 2.999, -2.999, 1e-45, -1e-45, 1e-40, 1.17549435e-38, flt_max, -flt_max, over, -over,
                 over - 2 ^ 103, -(over - 2 ^ 103), 1e39, 1e300, -1e300, 1 / 0, -1 / 0, 0 / 0,
                 "12.5", " 7 ", "0x10", "-3e2", "x", true, {}, print }
  local seed = 99
  for _ = 1, 400 do
    seed = (seed * 1103515245 + 12345) % 2147483648
    local magnitude = 2 ^ (seed % 70 - 10)
    list[#list + 1] = (seed % 3 - 1) * magnitude * (seed % 1000) / 999
  end
  return list
end

check.test("both paths store and read every code alike", function()
  local values = mixed_values()
  for _, code in ipairs(all_codes) do
    local want = core.save(values, code)
    check.eq(pack.save_array(values, code), want, code)
    check.eq(pack.save_array(values, code, 1), (core.save(values, code, 1)), code .. " at offset 1")
    for off = 0, 3 do
      local a, b = core.alloc(#want + 3), core.alloc(#want + 3)
      core.save({ string.rep("\1", #want + 3) }, { #want + 3 }, 0, a)
      core.save({ string.rep("\1", #want + 3) }, { #want + 3 }, 0, b)
      core.save(values, code, off, a)
      pack.save_array(values, code, off, nil, b)
      check.eq(core.tostring(b), core.tostring(a), code .. " into a buffer at " .. off)
    end
    check.same(pack.load_array(want, code), core.load(want, code), code .. " load")
    local buf = core.alloc(#want + 1)
    core.save({ want }, { #want }, 0, buf)
    check.same({ pack.load_array(buf, code) }, { core.load(buf, code) }, code .. " load from a buffer")
  end
end)

-- The face is expected to reach none of the core's array functions for
-- these calls; a path that quietly fell back would pass every table above.
check.test("arrays of a fixed-width code take the ffi path", function()
  local save, load = core.save, core.load
  local calls = 0
  core.save = function(...) calls = calls + 1 return save(...) end
  core.load = function(...) calls = calls + 1 return load(...) end
  local ok, err = pcall(function()
    local buf = core.alloc(64)
    for _, code in ipairs(all_codes) do
      pack.save_array({ 1, 2, 3 }, code)
      pack.save_array({ 1, 2, 3 }, code, 1)
      pack.save_array({ 1, 2, 3 }, code, 0, nil, buf)
      pack.save_array({ 1, 2, 3 }, code, 5, nil, buf)
      pack.load_array("\1\2\3\4\5\6\7\8", code)
      pack.load_array(buf, code)
    end
  end)
  core.save, core.load = save, load
  check.ok(ok, err)
  check.eq(calls, 0)
end)

-- Single-precision NaNs of every kind: either sign, signalling and quiet,
-- and payloads across every range of the bits a double keeps of them (the
-- engine tags its other values with the patterns of some NaNs, so a payload
-- carried over into a number would read as a table, nil, a string...).
-- Each is read among ordinary floats through every float code, from a
-- string and from a raw buffer, often enough for the load loops to be
-- compiled, and must come back as the core gives it: a number, and a NaN.
local function nan_patterns()
  local list = {}
  for _, sign in ipairs({ 0, 0x80000000 }) do
    for quiet = 0, 1 do
      for range = 0, 15 do
        for _, low in ipairs({ 0, 1, 0x3ffff }) do
          local fraction = quiet * 0x400000 + range * 0x40000 + low
          if fraction ~= 0 then list[#list + 1] = sign + 0x7f800000 + fraction end
        end
      end
    end
    for low = 0xfff0, 0xffff do list[#list + 1] = sign + 0x7fff0000 + low end
  end
  return list
end

-- The four bytes of bits b, least significant first or (big) most.
local function float_bytes(b, big)
  local t = {}
  for k = 1, 4 do
    t[k] = b % 256
    b = (b - t[k]) / 256
  end
  if big then t[1], t[2], t[3], t[4] = t[4], t[3], t[2], t[1] end
  return string.char(unpack(t))
end

check.cases("every NaN a float load gives back is a number", {
  { code = "f32" }, { code = "-f32" }, { code = "+f32" },
}, function(c)
  local big = c.code == "+f32"
  local one = float_bytes(0x3fc00000, big)   -- 1.5
  local buf = core.alloc(16)
  local wrong, calls = {}, 0
  -- A forged value is never looked at but for its type, and the collector
  -- is kept from walking the tables that hold one, so a fault is reported
  -- rather than crashing the run.
  collectgarbage("stop")
  for round = 1, 40 do
    for _, bits in ipairs(nan_patterns()) do
      local nan = float_bytes(bits, big)
      -- The NaN first, between, last: the loop meets it on its first pass
      -- as well as after ordinary ones.
      local data = round % 2 == 0 and nan .. one .. nan .. one or one .. one .. nan .. nan
      core.save({ data }, { 16 }, 0, buf)
      for _, source in ipairs({ data, buf }) do
        local got, want = pack.load_array(source, c.code), core.load(source, c.code)
        calls = calls + 1
        for k = 1, 4 do
          local v = got[k]
          if type(v) ~= "number" or (v == v) ~= (want[k] == want[k]) or (v == v and v ~= want[k]) then
            wrong[#wrong + 1] = string.format("%08x at %d: %s", bits, k, type(v))
          end
        end
        local first = pack.read(source, c.code)
        if type(first) ~= "number" or (first == first) ~= (want[1] == want[1]) then
          wrong[#wrong + 1] = string.format("%08x read: %s", bits, type(first))
        end
      end
    end
  end
  collectgarbage("restart")
  check.ok(calls > 1000)
  check.eq(#wrong, 0, wrong[1])
end)

-- Without the trace compiler the core is the faster path, and is taken.
check.test("with the trace compiler off, arrays go to the core", function()
  local save, load = core.save, core.load
  local calls = 0
  core.save = function(...) calls = calls + 1 return save(...) end
  core.load = function(...) calls = calls + 1 return load(...) end
  jit.off()
  local ok, s, n = pcall(pack.save_array, { 1.5, -2 }, "+f32")
  local ok2, t = pcall(pack.load_array, "\1\0\2\0", "u16")
  jit.on()
  core.save, core.load = save, load
  check.ok(ok and ok2)
  check.same({ bytes(s), n, t }, { { 0x3f, 0xc0, 0, 0, 0xc0, 0, 0, 0 }, 8, { 1, 2 } })
  check.eq(calls, 2)
end)

check.test("raw buffers", function()
  local buf = core.alloc(16)
  check.eq(type(buf), "userdata")
  check.eq(getmetatable(buf), nil)
  check.eq(core.sizeof(buf), 16)
  check.eq(#core.tostring(buf), 16)
  check.eq(core.sizeof(core.alloc(2.9)), 2)
  check.eq(select("#", core.sizeof(light)), 0, "a light userdata has no size")
  check.eq(select("#", core.tostring(light)), 0)
end)

check.test("the core module is a fresh table of five functions", function()
  local m = package.preload["morvex.pack.core"]("morvex.pack.core")
  local names = {}
  for k, v in pairs(m) do
    check.eq(type(v), "function", k)
    names[#names + 1] = k
  end
  table.sort(names)
  check.same(names, { "alloc", "load", "save", "sizeof", "tostring" })
end)

-- The script face --------------------------------------------------------------

local event = { "u32", "sec", "u32", "usec", "u16", "type", "u16", "code", "s32", "value" }

check.test("named fields", function()
  local rec = str({ 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 0, 0xff, 0xff, 0xff, 0xff })
  local t, n = pack.load(rec, event)
  check.same(t, { sec = 1, usec = 2, type = 3, code = 4, value = -1 })
  check.eq(n, 16)
  local s, m = pack.save(t, event)
  check.eq(s, rec)
  check.eq(m, 16)

  local t2, n2 = pack.load("\1\2", { "u8", "a", "u8" })
  check.same(t2, { a = 1 }, "names stop at the first missing one")
  check.eq(n2, 2)
  check.same(bytes((pack.save({ b = 2 }, { "u8", "a", "u8", "b" }))), { 0, 2 }, "a missing value stores 0")
  local t3, n3 = pack.load("\1", { "zz", "a" })
  check.same(t3, {}, "fields of no size read nothing")
  check.eq(n3, 0)
end)

check.test("single values and arrays", function()
  check.eq(pack.read("\1\2", "u8"), 1)
  check.eq(pack.read("\1\2\3", { "u8", "+u16" }, 0), 1)
  check.eq(pack.read("", "u8"), nil)
  check.same(pack.load_array("\1\2", "u8", 0, 99), { 1, 2 })
  local buf = pack.alloc(4)
  local got, n = pack.save_array({ 1, 2 }, "u16", 0, 99, buf)
  check.eq(got, buf)
  check.eq(n, 4)
  check.same(bytes(pack.tostring(buf)), { 1, 0, 2, 0 })
  check.eq(pack.sizeof(buf), 4)
end)

check.cases("colours", {
  { f = pack.argb4_pmf4, args = { 0xf000 }, want = { 0, 0, 0, 1 } },
  { f = pack.argb4_pmf4, args = { 0xffff }, want = { 1, 1, 1, 1 } },
  { f = pack.argb4_pmf4, args = { 0x5f80 }, want = { 1 / 3, 8 / 45, 0, 1 / 3 } },
  { f = pack.argb8_pmf4, args = { 0xff336699 }, want = { 0.2, 0.4, 0.6, 1 } },
  { f = pack.argb8_pmf4, args = { 0x80ff0000 }, want = { 128 / 255, 0, 0, 128 / 255 } },
  { f = pack.argb8_pmf4, args = { 0x00ffffff }, want = { 0, 0, 0, 0 } },
  { f = pack.f4_argb, args = { 1, 1, 1, 1 }, want = { 4294967295 } },
  { f = pack.f4_argb, args = { 0, 0, 0, 1 }, want = { 4278190080 } },
  { f = pack.f4_argb, args = { 0.2, 0.4, 0.6, 1 }, want = { 0xff336699 } },
  { f = pack.f4_argb, args = { 0.5, 0, 0, 0 }, want = { 0x00800000 } },  -- 127.5 rounds to even
  { f = pack.f4_argb, args = { 0, 0, 0, 0 }, want = { 0 } },
}, function(c)
  check.near({ c.f(unpack(c.args)) }, c.want, 1e-12)
end)

check.done()
