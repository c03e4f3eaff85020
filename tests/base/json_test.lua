-- JSON: exact output, lenient reading, errors, round trips, and what a
-- standard JSON reader (python3's json module) makes of our text and we of
-- its text.
local check = require "check"
local json = require "morvex.json"
local null = json.null

-- The reader goes over the text's bytes through ffi; a state without ffi
-- reads with pattern searches alone.  Every reading case runs through both
-- (the second copy has a null of its own, which compares as ours).
local function copy_without_ffi()
  local loaded, preload = package.loaded.ffi, package.preload.ffi
  package.loaded.ffi, package.preload.ffi, package.loaded["morvex.json"] = nil, nil, nil
  -- The reader looks for ffi on its first use, so the copy reads once here.
  local ok, copy = pcall(function()
    local m = require "morvex.json"
    m.decode("[1]")
    return m
  end)
  package.loaded.ffi, package.preload.ffi, package.loaded["morvex.json"] = loaded, preload, json
  assert(ok, copy)
  assert(copy ~= json and copy.null ~= null)
  return copy
end

local function renull(v, other)
  if v == other then return null end
  if type(v) ~= "table" then return v end
  local t = {}
  for k, x in pairs(v) do t[renull(k, other)] = renull(x, other) end
  return t
end

local readers = {
  { name = "bytes", decode = json.decode },
}
do
  local copy = copy_without_ffi()
  readers[2] = { name = "patterns", decode = function(text)
    local v, status = copy.decode(text)
    return renull(v, copy.null), status
  end }
end

check.test("null is a function that returns itself", function()
  check.eq(type(null), "function")
  check.eq(null(), null)
end)

check.cases("encode writes exact text", {
  { v = {}, text = "{}" },
  { v = { 1, 2, 3 }, text = "[1,2,3]" },
  { v = { { 1 }, {}, { {} } }, text = "[[1],{},[{}]]" },
  { v = { true, false }, text = "[true,false]" },
  { make = function() local t = { 1, 2, 3, 4 } t[2] = nil return t end, text = '[1,"nil",3,4]',
    name = "a hole inside the length" },
  { v = { null }, text = "[null]" },
  { v = { f = print }, text = '{"f":null}' },
  { v = { coroutine.create(print), io.stdout }, text = "[null,null]" },
  { v = { a = { b = { c = "d" } } }, text = '{"a":{"b":{"c":"d"}}}' },
  -- Strings: only the quote, the backslash, control bytes and DEL escaped;
  -- UTF-8 text goes out as it is, every byte outside it as \u00XX.
  { v = { "\195\169\226\130\172\240\159\152\128" }, text = '["\195\169\226\130\172\240\159\152\128"]' },
  { v = { "\233" }, text = '["\\u00e9"]', name = "a lone byte above 127" },
  { v = { "a\169b" }, text = '["a\\u00a9b"]', name = "a stray continuation byte" },
  { v = { "\195\169\169" }, text = '["\195\169\\u00a9"]', name = "a continuation after a whole character" },
  { v = { "\226\130x" }, text = '["\\u00e2\\u0082x"]', name = "a sequence cut short" },
  { v = { "\195" }, text = '["\\u00c3"]', name = "a lead byte at the end" },
  { v = { "\192\128\224\128\128" }, text = '["\\u00c0\\u0080\\u00e0\\u0080\\u0080"]', name = "overlong forms" },
  { v = { "\237\160\128" }, text = '["\\u00ed\\u00a0\\u0080"]', name = "a surrogate" },
  { v = { "\244\144\128\128\244\143\191\191" }, text = '["\\u00f4\\u0090\\u0080\\u0080\244\143\191\191"]',
    name = "beyond U+10FFFF, and the last code point" },
  { v = { "\248\136\128\128\128\255" }, text = '["\\u00f8\\u0088\\u0080\\u0080\\u0080\\u00ff"]',
    name = "bytes that never lead" },
  { v = { ["\255"] = "\254" }, text = '{"\\u00ff":"\\u00fe"}', name = "in a key" },
  { v = { 'a"b' }, text = '["a\\u0022b"]' },
  { v = { "a\\b" }, text = '["a\\u005cb"]' },
  { v = { "\n\0\31\127" }, text = '["\\u000a\\u0000\\u001f\\u007f"]' },
  { v = { "/ '" }, text = '["/ \'"]' },
  { v = { "" }, text = '[""]' },
  -- Numbers: "%.14g" when it reads back, else "%.17g"; no inf or nan.
  { v = { 0.1 }, text = "[0.1]" },
  { v = { 100, -7, 0.5 }, text = "[100,-7,0.5]" },
  { v = { 1 / 3 }, text = "[0.33333333333333331]" },
  { v = { 0.1 + 0.2 }, text = "[0.30000000000000004]" },
  { v = { 2 ^ 53, 123456789012345 }, text = "[9007199254740992,123456789012345]" },
  { v = { 1e300, 1e-300 }, text = "[1e+300,1e-300]" },
  { v = { 1 / 0, -1 / 0, 0 / 0 }, text = "[null,null,null]" },
  -- -0 made by a division: 0 * -1 is the integer 0 on an engine with integers
  { v = { 0, 0 / -1, 0, 0 / -1 }, text = "[0,-0,0,-0]", name = "zero and minus zero, each as it is" },
  { v = { { 0.1, "x" }, { 0.1, "x" }, { x = 0.1 } }, text = '[[0.1,"x"],[0.1,"x"],{"x":0.1}]',
    name = "a value met again is written again" },
  -- Keys of objects are always strings.
  { v = { [2] = "b" }, text = '{"2":"b"}' },
  { v = { [0] = 1 }, text = '{"0":1}' },
  { v = { [1.5] = 1 }, text = '{"1.5":1}' },
  { v = { [1 / 3] = 1 }, text = '{"0.33333333333333331":1}' },
  { v = { [1 / 0] = 1 }, text = '{"inf":1}' },
  { v = { [true] = 1 }, text = '{"true":1}' },
  { v = { [null] = 1 }, text = '{"null":1}' },
  { v = { ['k"\n'] = 1 }, text = '{"k\\u0022\\u000a":1}' },
}, function(c)
  local v = c.v
  if c.make then v = c.make() end
  check.eq(json.encode(v), c.text)
end)

check.test("a table with the key 1 and another key is an object", function()
  local text = json.encode({ [1] = "a", x = 2 })
  check.ok(text == '{"1":"a","x":2}' or text == '{"x":2,"1":"a"}', text)
  check.eq(json.encode({ 1, 2 }, { ignored = true }), "[1,2]", "opts have no effect")
end)

check.cases("encode errors", {
  { v = nil, msg = "null inout" },
  { v = false, msg = "null inout" },
  { v = 5, msg = "number" },
  { v = "text", msg = "string" },
  { v = true, msg = "boolean" },
  { make = function() local t = {} t[1] = t return t end, msg = "contains itself" },
  { make = function() local t = { a = { b = {} } } t.a.b.c = t return t end, msg = "contains itself" },
}, function(c)
  local v = c.v
  if c.make then v = c.make() end
  local ok, err = pcall(function() local r = json.encode(v); return r end)
  check.eq(ok, false)
  check.contains(err, c.msg)
  check.ok(err:find("json_test.lua:%d+:"), "raised at the caller: " .. err)
end)

check.test("a table met twice but not inside itself is written twice", function()
  local shared = { 1 }
  check.eq(json.encode({ shared, shared }), "[[1],[1]]")
end)

check.cases("decode", {
  { text = '[1,"a",true,null]', want = { 1, "a", true, null } },
  { text = '{"a":""}', want = { a = "" } },
  { text = "{a:1}", want = { a = 1 } },
  { text = '{"a" 1}', want = { a = 1 } },
  { text = "{'a':'b'}", want = { a = "b" } },
  { text = '{"k":[1,2', want = { k = { 1, 2 } } },
  { text = '{"a":1', want = { a = 1 } },
  { text = "[1}", want = { 1 }, name = "either bracket closes either frame" },
  { text = '[1, "abc', want = { 1 }, name = "an open string is dropped" },
  { text = '{"a":1} [2]', want = { a = 1 }, name = "only the first value" },
  { text = '"x"', want = "x" },
  { text = " 42 ", want = 42 },
  { text = "", want = nil },
  { text = " \n\t ", want = nil },
  { text = '{\n  "a" : [ 1 , 2.5 ] ,\n  "b" : { } ,\n  "c" : -1.5e3\n}\n',
    want = { a = { 1, 2.5 }, b = {}, c = -1500 } },
  { text = "[abc, hello world , 0x10, 1e999]", want = { "abc", "hello world", 16, 1 / 0 } },
  { text = "[nan]", want = { 0 / 0 } },
  { text = "{nan:1, x:2}", want = { nan = 1, x = 2 }, name = "a NaN key is kept as its word" },
  { text = '{"a":1, "b"}', want = { a = 1 }, name = "a key with no value is dropped" },
  { text = '{"n":null}', want = { n = null } },
  { text = '{"1":"a"}', want = { ["1"] = "a" } },
  { text = "{1:2}", want = { [1] = 2 } },
  { text = "{true:1}", want = { [true] = 1 } },
  -- Quotes of the other kind inside a string.
  { text = [[['say "hi"', "it's"] ]], want = { 'say "hi"', "it's" } },
  { text = [[{"a":"x,y:{z}[]"}]], want = { a = "x,y:{z}[]" } },
}, function(c)
  for _, r in ipairs(readers) do
    local v, status = r.decode(c.text)
    check.same(v, c.want, r.name)
    check.eq(status, "OK", r.name)
  end
end)

check.test("with the trace compiler off, decode reads the same", function()
  local text = '{"a":[1,2.5,-0.125e2,"x\\u00e9"],"b":{"c":null}}'
  local want = json.decode(text)
  jit.off()
  local ok, got = pcall(json.decode, text)
  jit.on()
  check.ok(ok, got)
  check.same(got, want)
  check.same(want, { a = { 1, 2.5, -12.5, "x\195\169" }, b = { c = null } })
end)

check.cases("decode reads escapes in order", {
  { text = [["\u0041\u0100"]], want = "A\196\128" },
  { text = [["\u00e9\u20AC"]], want = "\195\169\226\130\172" },
  { text = [["\ud83d\ude00"]], want = "\240\159\152\128", name = "surrogate pair" },
  { text = [["\uD834\uDD1E!"]], want = "\240\157\132\158!" },
  { text = [["\ud800x"]], want = "\239\191\189x", name = "lone high surrogate" },
  { text = [["\udc00"]], want = "\239\191\189", name = "lone low surrogate" },
  { text = [["\ud800\u0041"]], want = "\239\191\189A" },
  { text = [["\u0000"]], want = "\0" },
  { text = [["\b\f\n\r\t\/\\\""]], want = "\b\f\n\r\t/\\\"" },
  { text = [["\q\'"]], want = "q'" },
  { text = [["\u00zz"]], want = "\\u00zz", name = "a short \\u stays" },
  { text = [["\\u0041"]], want = "\\u0041", name = "an escaped backslash before u" },
  { text = [[["a\\","b"] ]], want = { "a\\", "b" }, name = "escaped backslash at the end" },
  { text = [[{"k":"a\\\\","n":1}]], want = { k = "a\\\\", n = 1 } },
  { text = [[["x\"", 2] ]], want = { 'x"', 2 } },
  { text = [[['it\'s', 2] ]], want = { "it's", 2 } },
  { text = "[\"a\\", want = {}, name = "a backslash at the very end" },
  { text = '["\195\169 raw"]', want = { "\195\169 raw" } },
}, function(c)
  for _, r in ipairs(readers) do check.same((r.decode(c.text)), c.want, r.name) end
end)

check.cases("decode errors", {
  { text = "]", msg = "too many close brackets (0)" },
  { text = "[1]]", msg = "too many close brackets (3)" },
  { text = '{"a":"]"}}', msg = "too many close brackets (9)" },
  { text = "{{}}", msg = "cannot use table as index (1)" },
  { text = '{"a":1, []}', msg = "cannot use table as index (8)" },
  { text = '{"a":1} ]', msg = "too many close brackets (8)", name = "after the first value" },
}, function(c)
  local ok, err = pcall(function() local v = json.decode(c.text); return v end)
  check.eq(ok, false)
  check.contains(err, c.msg)
  check.ok(err:find("json_test.lua:%d+: "), "raised at the caller: " .. err)
  local ok2, err2 = pcall(readers[2].decode, c.text)
  check.eq(ok2, false)
  check.contains(err2, c.msg, "patterns")
end)

check.test("decode of a value that is not text is a clear error", function()
  check.raises(function() json.decode(nil) end, "string expected, got nil")
  check.raises(function() json.decode({}) end, "string expected, got table")
end)

check.test("any text either reads or raises one of the two errors", function()
  -- Texts made of the characters that steer the reader, from a fixed seed.
  local alphabet = { "{", "}", "[", "]", '"', "'", ",", ":", "\\", "u", "d8", "00", "1",
                     "nan", "-nan", "inf", "x", " ", "\n", "true", "null", "\195\169" }
  local seed = 7
  local function rand(n)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return 1 + seed % n
  end
  for _ = 1, 3000 do
    local parts = {}
    for k = 1, rand(24) do parts[k] = alphabet[rand(#alphabet)] end
    local text = table.concat(parts)
    local ok, err = pcall(json.decode, text)
    if not ok then
      check.ok(err:find("too many close brackets %(%d+%)$") or err:find("cannot use table as index %(%d+%)$"),
        string.format("%q raised %s", text, err))
    end
    local ok2, err2 = pcall(readers[2].decode, text)
    check.eq(ok2, ok, string.format("%q: both readers succeed or fail", text))
    if ok then
      check.same(err2, err, string.format("%q: both readers read", text))
    else
      local function message(e) return (e:gsub("^[^ ]*:%d+: ", "")) end
      check.eq(message(err2), message(err), string.format("%q: both readers fail alike", text))
    end
  end
end)

-- Bare pieces that are numbers, nearly numbers and numbers among other
-- text: the reader over the bytes computes many where they stand and must
-- give what tonumber gives for every piece.
check.test("numbers read as tonumber reads them", function()
  local seed = 31
  local function rand(n)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
  end
  local function digits(n)
    local t = {}
    for k = 1, n do t[k] = string.char(48 + rand(10)) end
    return table.concat(t)
  end
  local forms = {
    function() return digits(1 + rand(20)) end,
    function() return digits(1 + rand(9)) .. "." .. digits(1 + rand(12)) end,
    function() return digits(1 + rand(3)) .. "." .. digits(1 + rand(17)) .. "e" .. (rand(2) == 0 and "-" or "+") .. rand(330) end,
    function() return digits(1 + rand(16)) .. "E" .. rand(30) end,
    function() return "0." .. string.rep("0", rand(25)) .. digits(1 + rand(17)) end,
    function() return ({ "1.", ".5", "1e", "1e+", "--1", "1.2.3", "0x1F", "1e5x", "1 2", "-", "+1", "1_0",
                         "-0", "-0.0", "0e0", "1e-400", "1e400", "123456789012345678901234567890" })[1 + rand(18)] end,
  }
  local texts = {}
  for i = 1, 2000 do
    local piece = forms[1 + rand(#forms)]()
    if rand(2) == 0 then piece = "-" .. piece end
    local pad = ({ "", " ", "\n\t" })[1 + rand(3)]
    texts[i] = "[" .. piece .. pad .. ",{" .. piece .. pad .. ":" .. pad .. piece .. "}]"
  end
  for _, text in ipairs(texts) do
    local a = json.decode(text)
    local b = readers[2].decode(text)
    check.same(a, b, text)
    local want = tonumber((text:match("^%[([^,]*),"):match("^(.-)%s*$")))
    if want then
      check.eq(a[1], want, text)
      check.eq(1 / a[1], 1 / want, text .. " (the sign of zero)")
    end
  end
end)

-- A bare word with a long run of whitespace after it: trimming the run once
-- rescanned it from each of its bytes.
check.cases("long whitespace reads in linear time", {
  { text = "[a" .. string.rep(" ", 200000) .. "b ]", want = { "a" .. string.rep(" ", 200000) .. "b" } },
  { text = "[1" .. string.rep("\n", 200000) .. "]", want = { 1 } },
  { text = "{x" .. string.rep(" \t", 100000) .. ":2}", want = { x = 2 } },
}, function(c)
  local t = os.clock()
  check.same((json.decode(c.text)), c.want)
  check.ok(os.clock() - t < 2, "took " .. (os.clock() - t))
end)

local function all_bytes()
  local t = {}
  for b = 0, 255 do t[#t + 1] = string.char(b) end
  return table.concat(t)
end

local function nested(depth)
  local root = { 0 }
  local t = root
  for i = 1, depth do
    t[2] = { i }
    t = t[2]
  end
  return root
end

check.cases("round trips", {
  { v = {} },
  { v = { 1, 2, 3, { 4, { 5, {} } } } },
  { v = { a = 1, b = "two", c = { true, false, null }, d = { e = { f = {} } } } },
  { v = { 0.1, 1 / 3, 2 / 3, math.pi, 2 ^ 53, 2 ^ 53 + 2, 1e-300, 5e-324, -1.7976931348623157e308,
          123456.789, -0.000123, 1e21, 4.35, 0.1 + 0.7 } },
  { v = { all_bytes():sub(1, 128), "\195\169\240\159\152\128\239\191\191\244\143\191\191" } },
  { v = { ["with \"quotes\" and \\ back\\"] = "\\", [""] = "" } },
  { v = nested(300) },
  { v = { { x = 1, y = { 1, 2 } }, { x = 2, y = {} } } },
}, function(c)
  local text = json.encode(c.v)
  local back, status = json.decode(text)
  check.eq(status, "OK")
  check.same(back, c.v)
end)

-- A byte outside UTF-8 text is written as its \u00XX escape, so it reads
-- back as the character U+00XX.
check.test("bytes outside UTF-8 text come back as the characters of their values", function()
  local latin1 = {}
  for b = 128, 255 do latin1[#latin1 + 1] = string.char(0xC0 + math.floor(b / 64), 0x80 + b % 64) end
  local back = json.decode(json.encode({ all_bytes(), "\255x\195\169" }))
  check.same(back, { all_bytes():sub(1, 128) .. table.concat(latin1), "\195\191x\195\169" })
end)

check.test("numeric keys of an object come back as strings, values as they were", function()
  local back = json.decode(json.encode({ [1] = "a", [2.5] = "b", x = 1 }))
  check.same(back, { ["1"] = "a", ["2.5"] = "b", x = 1 })
end)

-- The standard reader's point of view ---------------------------------------

local python = check.have("python3")
check.test("python3 is on the machine", function() check.ok(python, "python3 missing") end)

-- Runs python3 on a program text; returns its standard output.
local function run_python(program, input)
  local r = check.run({ args = { "python3", "-c", program }, stdin = input })
  check.eq(r.status, 0, "python3 failed: " .. r.err)
  return r.out
end

if python then
  check.test("what we write is valid JSON that means the same", function()
    local docs = {
      { v = { 1, 2.5, -3, 0.1, 1 / 3, 2 ^ 60, 1e-300 },
        want = "[1, 2.5, -3, 0.1, 0.3333333333333333, 1.152921504606847e+18, 1e-300]" },
      { v = { 1 / 0, -1 / 0, 0 / 0, null, print }, want = "[null, null, null, null, null]" },
      { v = { s = "caf\195\169 \226\130\172 \240\159\152\128", q = 'a"b\\c/d', c = "\0\n\t\127" },
        want = [[{"c": "\u0000\n\t\u007f", "q": "a\"b\\c/d", "s": "caf\u00e9 \u20ac \ud83d\ude00"}]] },
      { v = { [1] = "one", [2.5] = "x", [true] = "t", [null] = "n", name = "k" },
        want = [[{"1": "one", "2.5": "x", "name": "k", "null": "n", "true": "t"}]] },
      { v = { 1, "nil", 3, {}, { {} } }, want = [=[[1, "nil", 3, {}, [{}]]]=] },
      { v = { f = print, t = true, b = false }, want = [[{"b": false, "f": null, "t": true}]] },
    }
    local lines = {}
    for i, d in ipairs(docs) do lines[i] = json.encode(d.v) end
    -- Strict reading: the text must be UTF-8, have no raw control bytes in
    -- strings and no NaN or Infinity.
    local out = run_python([[
import json, sys
def refuse(word):
    raise ValueError("not JSON: " + word)
for line in sys.stdin.buffer.read().decode("utf-8").split("\n"):
    value = json.loads(line, parse_constant=refuse, strict=True)
    print(json.dumps(value, sort_keys=True, ensure_ascii=True))
]], table.concat(lines, "\n"))
    local got = {}
    for line in out:gmatch("[^\n]+") do got[#got + 1] = line end
    check.eq(#got, #docs, "lines back")
    for i, d in ipairs(docs) do check.eq(got[i], d.want, "document " .. i) end
  end)

  -- Random byte strings, biased toward bytes above 127 and the pieces of
  -- UTF-8 sequences: python reads every one, and means by it what we do.
  check.test("a standard reader reads what we write of any string", function()
    local pieces = { "\195\169", "\226\130\172", "\240\159\152\128", "\237\159\191", "\237\160\128",
                     "\224\128", "\244\144", '"', "\\", "\0", "\n", "a", "\127" }
    local seed = 2027
    local function rand(n)
      seed = (seed * 1103515245 + 12345) % 2147483648
      return seed % n
    end
    local lines, docs = {}, {}
    for i = 1, 300 do
      local parts = {}
      for k = 1, rand(24) do
        parts[k] = rand(2) == 0 and string.char(128 + rand(128)) or
                   rand(3) == 0 and string.char(rand(128)) or pieces[1 + rand(#pieces)]
      end
      local s = table.concat(parts)
      docs[i] = { s, [s] = i }
      lines[i] = json.encode(docs[i])
    end
    local out = run_python([[
import json, sys
for line in sys.stdin.buffer.read().decode("utf-8").split("\n"):
    print(json.dumps(json.loads(line, strict=True)))
]], table.concat(lines, "\n"))
    local n = 0
    for line in out:gmatch("[^\n]+") do
      n = n + 1
      check.same((json.decode(line)), (json.decode(lines[n])), "line " .. n)
    end
    check.eq(n, #lines, "lines back")
    for i, s in ipairs({ "caf\195\169", "\240\159\152\128\0\127", "\237\159\191\244\143\191\191" }) do
      check.same((json.decode(json.encode({ s }))), { s }, "UTF-8 text comes back as it was")
    end
  end)

  check.test("what a standard writer writes reads back as it meant", function()
    local out = run_python([[
import json
doc = {"s": "caf\u00e9 \u20ac \U0001F600 \x1f", "q": "a\"b\\c/d\n", "n": [1, 2.5, -0.001, 1e100, 10**20],
       "b": [True, False, None], "o": {}, "e": [], "nested": {"a": [{"b": "c"}]}}
print(json.dumps(doc))
print(json.dumps(doc, ensure_ascii=False, indent=2).replace("\n", " "))
]])
    local want = {
      s = "caf\195\169 \226\130\172 \240\159\152\128 \31",
      q = 'a"b\\c/d\n',
      n = { 1, 2.5, -0.001, 1e100, 1e20 },
      b = { true, false, null },
      o = {}, e = {},
      nested = { a = { { b = "c" } } },
    }
    local n = 0
    for line in out:gmatch("[^\n]+") do
      n = n + 1
      local v, status = json.decode(line)
      check.eq(status, "OK")
      check.same(v, want, "line " .. n)
    end
    check.eq(n, 2)
  end)
end

check.done()
