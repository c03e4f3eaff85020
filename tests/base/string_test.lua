-- Text utilities: cutting, trimming, byte maps, value text and templates.
local check = require "check"
local kstr = require "morvex.string"
local sandbox = require "morvex.sandbox"

check.cases("cutting", {
  { fn = "str_split", args = { ",", "" }, want = { "" } },
  { fn = "str_split", args = { nil, "" }, want = { "" } },
  { fn = "str_split", args = { ",", "a,,b" }, want = { "a", "", "b" } },
  { fn = "str_split", args = { "::", "a::b::" }, want = { "a", "b", "" } },
  { fn = "str_split", args = { ".", "a.b" }, want = { "a", "b" } },
  { fn = "str_split", args = { "%s*;%s*", "a ; b;c", true }, want = { "a", "b", "c" } },
  { fn = "str_split", args = { ",", "abc" }, want = { "abc" } },
  { fn = "split", args = { "a,,b", "," }, want = { "a", "", "b" } },
  { fn = "split", args = { ",a", "," }, want = { "", "a" } },
  { fn = "split", args = { "a,b,", "," }, want = { "a", "b", "" } },
  { fn = "split", args = { "x1y22z", "%d+", true }, want = { "x", "y", "z" } },
  { fn = "split_words", args = { "a,,b", "," }, want = { "a", "", "b" } },
  { fn = "split_words", args = { ",a,", "," }, want = { "a" } },
  { fn = "split_words", args = { "  two  words " }, want = { "two", "words" } },
  { fn = "split_words", args = { "" }, want = {} },
  { fn = "split_whitespace", args = { " a  b" }, want = { " ", "a", "  ", "b" } },
  { fn = "split_whitespace", args = { "a\tb \n" }, want = { "a", "\t", "b", " \n" } },
  { fn = "split_lines", args = { "a\nb" }, want = { "a\n", "b" } },
  { fn = "split_lines", args = { "a\n\nb\n" }, want = { "a\n", "\n", "b\n" } },
  { fn = "split_lines", args = { "" }, want = {} },
}, function(c)
  local got = kstr[c.fn](unpack(c.args, 1, 3))
  check.same(got, c.want)
  if c.fn == "split_whitespace" then check.eq(table.concat(got), c.args[1], "joins back") end
end)

check.cases("split_equal", {
  { text = "a=b", want = { "a", "b" } },
  { text = "a=b=c", want = { "a", "b=c" } },
  { text = "a=", want = {}, n = 1 },
  { text = "=b", want = {}, n = 1 },
  { text = "ab", want = {}, n = 1 },
}, function(c)
  check.same({ kstr.split_equal(c.text) }, c.want)
  check.eq(select("#", kstr.split_equal(c.text)), c.n or 2, "result count")
end)

check.test("cutting errors name the caller and empty matches do not hang", function()
  local line = debug.getinfo(1, "l").currentline
  local err = check.raises(function() kstr.str_split(nil, "a") end, "div expected")
  check.contains(err, "string_test.lua:" .. (line + 1) .. ":")
  check.raises(function() kstr.split("a", "") end, "div expected")
  check.raises(function() kstr.str_split(",", nil) end, "str expected")
  check.raises(function() kstr.split("abc", "x*", true) end, "empty string")
  check.raises(function() kstr.split_words("abc", "x*") end, "empty string")
end)

check.cases("trimming", {
  { s = "  a b \t\r\n\v\f", trim = "a b", start = "a b \t\r\n\v\f", stop = "  a b" },
  { s = "", trim = "", start = "", stop = "" },
  { s = " \n\t ", trim = "", start = "", stop = "" },
  { s = "x", trim = "x", start = "x", stop = "x" },
}, function(c)
  check.eq(kstr.trim(c.s), c.trim, "trim")
  check.eq(kstr.trim_start(c.s), c.start, "trim_start")
  check.eq(kstr.trim_end(c.s), c.stop, "trim_end")
  check.eq(select("#", kstr.trim(c.s)), 1, "one result")
end)

check.test("trimming a long run of whitespace takes linear time", function()
  local blank = string.rep(" ", 200000)
  local t = os.clock()
  check.eq(kstr.trim(blank), "")
  check.eq(kstr.trim_end(blank .. "x" .. blank), blank .. "x")
  check.ok(os.clock() - t < 1, "well under a second")
end)

check.cases("byte maps give the text and the count", {
  { fn = "url_encode", s = "a=b&c d", want = "a%3Db%26c d", n = 2 },
  { fn = "url_encode", s = "%#'\"", want = "%25%23%27%22", n = 4 },
  { fn = "url_decode", s = "%41+%4a", want = "A+J", n = 2 },
  { fn = "url_decode", s = "%4g%%41", want = "%4g%A", n = 1 },
  { fn = "alpha_munge", s = "Hello, World", want = "hello__world", n = 2 },
  { fn = "alpha_munge", s = "\195\169t\195\169", want = "__t__", n = 4 },
  { fn = "str_to_hex", s = "\0\1\255A", want = "0001ff41", n = 4 },
  { fn = "str_to_hex", s = "", want = "", n = 0 },
}, function(c)
  local got, n = kstr[c.fn](c.s)
  check.eq(got, c.want)
  check.eq(n, c.n, "count")
end)

check.cases("english lists", {
  { t = {}, want = nil },
  { t = { "a" }, want = "a" },
  { t = { "a", "b" }, want = "a and b" },
  { t = { "a", "b", "c" }, want = "a, b and c" },
  { t = { 1, 2, 3, 4 }, want = "1, 2, 3 and 4" },
}, function(c)
  check.eq(kstr.str_join_english_list(c.t), c.want)
end)

-- Serialize and dump --------------------------------------------------------

check.cases("serialize text", {
  { v = 5, want = "5" },
  { v = -2.5, want = "-2.5" },
  { v = true, want = "true" },
  { v = nil, want = "nil" },
  { v = "tab\t1", want = '"tab\\0091"' },
  { v = "cr\r", want = '"cr\\13"' },
  { v = "q\"b\\n\n", want = '"q\\"b\\\\n\\\n"' },
  { v = "\0\127x\200", want = '"\\0\\127x\200"' },
  { v = "\0012", want = '"\\0012"' },
  { v = {}, want = "\n{\n}\n" },
  { v = {}, opts = { compact = true }, want = "{}" },
  { v = { "a", "b", x = true }, want = '\n{\n"a",\n"b",\n["x"]=true,\n}\n' },
  { v = { "a", "b", x = true }, opts = { compact = true }, want = '{"a","b",["x"]=true,}' },
  { v = { "a", { 1 } }, opts = { pretty = true }, want = '\n{\n "a",\n \n {\n  1,\n }\n,\n}\n' },
  { v = { 1 }, opts = { compact = true, newline = "|" }, want = "|{|1,|}|" },
  { v = { [1] = 1, [3] = 3 }, opts = { compact = true }, want = "{1,[3]=3,}" },
  { v = { [0] = "z", [1.5] = "h" }, opts = { compact = true }, want_one_of = {
      '{[0]="z",[1.5]="h",}', '{[1.5]="h",[0]="z",}' } },
}, function(c)
  local got = kstr.serialize(c.v, c.opts)
  if c.want_one_of then
    check.ok(got == c.want_one_of[1] or got == c.want_one_of[2], got)
  else
    check.eq(got, c.want)
  end
end)

check.test("serialize refuses what has no text", function()
  check.raises(function() kstr.serialize(print) end, "cannot serialize a function")
  check.raises(function() kstr.serialize({ x = coroutine.create(print) }) end,
    "cannot serialize a thread")
  check.raises(function() kstr.serialize(io.stdout) end, "cannot serialize a userdata")
  local t = {}
  t[1] = { t }
  check.raises(function() kstr.serialize(t) end, "contains itself")
end)

check.test("no_duplicates writes a table met again as the marker", function()
  local inner = { 1 }
  local outer = { inner, inner }
  check.eq(kstr.serialize(outer, { compact = true, no_duplicates = true }),
    "{{1,},\n{--[[DUPLICATE]]},}")
  check.eq(kstr.serialize(outer, { compact = true }), "{{1,},{1,},}")
  local t = {}
  t.self = t
  check.eq(kstr.serialize(t, { compact = true, no_duplicates = true }),
    '{["self"]=\n{--[[DUPLICATE]]},}')
  check.same(sandbox.lson(kstr.serialize(outer, { no_duplicates = true })), { { 1 }, {} })
end)

check.test("fout receives the pieces and keeps the options' collector", function()
  local pieces = {}
  local opts = { compact = true, fout = function(...)
    for i = 1, select("#", ...) do pieces[#pieces + 1] = (select(i, ...)) end
  end }
  check.eq(kstr.serialize({ 7, "s" }, opts), nil)
  local numbers = 0
  for _, p in ipairs(pieces) do
    if type(p) == "number" then numbers = numbers + 1; check.eq(p, 7) end
  end
  check.eq(numbers, 1, "a number stays a number")
  check.eq(table.concat(pieces), '{7,"s",}')
  check.eq(opts.newline, "", "defaults filled into the options")

  local shared = {}
  check.eq(kstr.serialize(1, shared), "1")
  check.eq(kstr.serialize(2, shared), nil, "the second call writes into the first collector")
end)

-- Awkward numbers come back equal through lson; those that "%.14g" already
-- brings back keep that text.
check.cases("numbers round-trip", {
  { n = 0.1, text = "0.1" },
  { n = 1 / 3 },
  { n = 0.1 + 0.2 },
  { n = 2 ^ 53 },
  { n = 2 ^ 53 + 2 },
  { n = 123456789012345678 },
  { n = math.huge, text = "1/0" },
  { n = -math.huge, text = "-1/0" },
  { n = 0 / 0, text = "0/0" },
  -- made at run time: the literal -0 is +0 on an engine with integers
  { n = -1 / math.huge, text = "-1/(1/0)", negative_zero = true },
  { n = 5e-324 },
  { n = 1.7976931348623157e308 },
  { n = -1e-5, text = "-1e-05" },
  { n = 100, text = "100" },
}, function(c)
  local text = kstr.serialize(c.n)
  if c.text then check.eq(text, c.text) end
  local back = sandbox.lson(text)
  check.eq(back, c.n, "back from " .. text)
  local list = sandbox.lson(kstr.serialize({ c.n, [c.n == c.n and c.n or "nan"] = c.n }))
  check.eq(list[1], c.n, "as an element")
  if c.negative_zero then
    check.ok(1 / c.n < 0, "the case holds negative zero")
    check.ok(1 / back < 0, "negative zero read back from " .. text)
    check.ok(1 / list[1] < 0, "negative zero read back as an element")
  end
end)

check.test("a nested value comes back equal", function()
  local v = { 1, 2.5, "two\nlines", "\0\1\0019\255", true, false,
    sub = { list = { 1, 2, { deep = "x" } }, [true] = "yes", [-1] = 0.1 + 0.2, [1.5] = "half" },
    [10] = "sparse", [""] = "empty key" }
  for _, opts in ipairs({ {}, { compact = true }, { pretty = true }, { newline = " " } }) do
    check.same(sandbox.lson(kstr.serialize(v, opts)), v)
  end
end)

check.test("dump shows every value and the path of a table met again", function()
  local t = {}
  t.self = t
  check.eq(kstr.dump(t), '\n{\n ["self"]=(this),\n}\n')
    -- the indent grows inside every table, also when lines are not broken
  check.eq(kstr.dump({ 1, { 2 } }, { compact = true }), "{ 1,  {  2, },}")
  check.eq(kstr.dump({ 1 / 0, -1 / 0, 0 / 0, 0.1 }, { compact = true, indent = "" }),
    "{ inf, -inf, nan, 0.1,}")
  check.eq(kstr.dump(print), "function(function)end")
  local shared = { "s" }
  local out = kstr.dump({ a = { b = shared }, c = shared }, { compact = true })
  check.ok(out == '{ ["a"]= {  ["b"]=  {   "s",  }, }, ["c"]=(this.a.b),}'
    or out == '{ ["c"]= {  "s", }, ["a"]= {  ["b"]=(this.c), },}', out)
  local deep = { { {} } }
  deep[1][1][1] = deep[1]
  check.eq(kstr.dump(deep, { compact = true }), "{  {    {   (this.1),  }, },}")
end)

check.test("tables with an __index stop at their own elements", function()
  local t = setmetatable({ 1 }, { __index = function() return 0 end })
  check.eq(kstr.serialize(t, { compact = true }), "{1,}")
  check.eq(kstr.dump(t, { compact = true }), "{ 1,}")
end)

-- Templates -------------------------------------------------------------------

check.cases("replace", {
  { a = "{a.b} {c} {}", d = { a = { b = 1 } }, want = "1 {c} {}" },
  { a = "{x}", d = { x = false }, want = "{x}" },
  { a = "{x}{y}", d = { x = 0.5, y = "s" }, want = "0.5s" },
  { a = "{a.b}", d = { ["a.b"] = "dotted", a = { b = "walked" } }, want = "dotted" },
  { a = "{a.b.c}", d = { a = { b = { c = "deep" } } }, want = "deep" },
  { a = "{a.b}", d = { a = "text" }, want = "{a.b}" },
  { a = "{t}", d = { t = { 1 } }, want = "{t}" },
  { a = "if (x) { y(); }", d = { x = 1 }, want = "if (x) { y(); }" },
  { a = "{l}", d = { l = { 1, 2, plate = "<{it}>" } }, want = "<1><2>" },
  { a = "{l}", d = { l = { 1, 2, plate = "row" }, row = "[{it}]" }, want = "[1][2]" },
  { a = "{p}", d = { p = { name = "n", plate = "({it.name})" } }, want = "(n)" },
  { a = "{x-y_z.w}", d = { ["x-y_z"] = { w = "ok" } }, want = "ok" },
}, function(c)
  check.eq(kstr.replace(c.a, c.d), c.want)
end)

check.test("plates put back the data's it", function()
  local d = { it = "before", l = { "a", "b", plate = "{it}" } }
  check.eq(kstr.replace("{l}|{it}", d), "ab|before")
  check.eq(d.it, "before")
  d.it = nil
  check.eq(kstr.macro_replace("{l}", d), "ab")
  check.eq(rawget(d, "it"), nil)
end)

-- A plate whose template holds the plate's own tag would expand for ever:
-- the call fails with a message that says so, at the caller's line, and
-- the data's `it` is what it was, as it is after any other failure.
check.cases("a template that refers to itself is refused and it is put back", {
  { name = "a list", fn = "replace", d = { l = { 1, plate = "t" }, t = "{l}", it = "original" } },
  { name = "an item", fn = "replace", d = { l = { x = 1, plate = "t" }, t = "<{l}>", it = "original" } },
  { name = "through another plate", fn = "replace",
    d = { l = { 1, plate = "t" }, m = { 2, plate = "u" }, t = "{m}", u = "{l}", it = "original" } },
  { name = "macro_replace", fn = "macro_replace", d = { l = { 1, 2, plate = "t" }, t = "{it}{l}", it = "original" } },
  { name = "no it before", fn = "replace", d = { l = { 1, plate = "t" }, t = "{l}" } },
}, function(c)
  local ok, err = pcall(function() local v = kstr[c.fn]("{l}", c.d) return v end)
  check.eq(ok, false)
  check.contains(err, "string_test.lua:", "at the caller's line")
  check.contains(err, "the template given to '" .. c.fn .. "' refers to itself: {l} is met again inside its own plate")
  check.eq(rawget(c.d, "it"), c.name ~= "no it before" and "original" or nil)
end)

check.test("a failure inside a plate puts the data's it back", function()
  local d = { it = "original", l = { 1, plate = "t" }, t = "{boom}" }
  setmetatable(d, { __index = function(_, k) if k == "boom" then error("lookup failed", 0) end end })
  check.eq(select(2, pcall(kstr.replace, "{l}", d)), "lookup failed")
  check.eq(rawget(d, "it"), "original")
  -- The same plate used twice side by side is no self-reference.
  check.eq(kstr.replace("{l}{l}", { l = { 1, plate = "<{it}>" } }), "<1><1>")
end)

check.cases("macro_replace", {
  { a = "{x=}hi{=x}[{x}]", d = {}, want = "[hi]" },
  { a = "[{x}]{x=}hi{=x}", d = {}, want = "[{x}]" },
  { a = "{x=}<{y}>{=x}{x}{x}", d = { y = "v" }, want = "<v><v>" },
  { a = "{a}", d = { a = "{b}", b = "{c}", c = "end" }, want = "end" },
  { a = "{x=}1{y=}2{=y}{=x}{x}", d = {}, want = "1" },
  { a = "{=x}{x=}", d = {}, want = "{=x}" },
  { a = "{x=}a{=y}b{=x}({x})", d = {}, want = "(a{=y}b)" },
  { a = "{missing} {x=}k{=x}", d = {}, want = "{missing} " },
  { a = "{x=}in{=x}{x}", d = { x = "data" }, want = "in" },
}, function(c)
  local data = {}
  for k, v in pairs(c.d) do data[k] = v end
  check.eq(kstr.macro_replace(c.a, data), c.want)
  check.same(data, c.d, "captured values stay out of the data")
end)

check.test("macro_replace options", function()
  local opts = { dbg_html_comments = true }
  check.eq(kstr.macro_replace("[{x}]", { x = "v" }, opts), "[<!--{ x }-->\nv]")
  check.eq(opts.clean, true, "clean stays set")
end)

check.test("a value holding its own tag twice stops growing", function()
  local chunk = string.rep("a", 1024 * 1024)
  local got = kstr.macro_replace("{x}", { x = "{x}" .. chunk .. "{x}" })
  check.ok(#got <= 2 * 16 * 1024 * 1024 + 64, "bounded: " .. #got)
  check.ok(#got >= 8 * 1024 * 1024, "expanded a while: " .. #got)
  check.contains(got, "{x}")
  -- a capture used over and over within one pass is held to the same bound
  local t = os.clock()
  local many = "{c=}" .. string.rep("b", 4096) .. "{=c}" .. string.rep("{c}", 20000)
  got = kstr.macro_replace(many, {})
  check.ok(#got <= 2 * 16 * 1024 * 1024 + #many, "bounded: " .. #got)
  check.ok(os.clock() - t < 10, "took " .. (os.clock() - t))
  -- a value that grows a little each pass ends after the hundredth
  check.eq(#kstr.macro_replace("{x}", { x = "{x}." }), 3 + 100)
end)

check.test("tags that expand into tags of their own size stop by the work they take", function()
  -- Two long names that fill in each other: the text keeps its size, under
  -- the size bound, in every pass; the passes together scan no more than
  -- twice the size bound, and the tags are left as written.
  local p, q = string.rep("p", 1000), string.rep("q", 1000)
  local lookups = 0
  local fill = { a = string.rep("{" .. p .. "}", 8000), [p] = "{" .. q .. "}", [q] = "{" .. p .. "}" }
  local d = setmetatable({}, { __index = function(_, name)
    lookups = lookups + 1
    return fill[name]
  end })
  local got = kstr.macro_replace("{a}", d)
  check.eq(#got, 8000 * 1002)
  check.ok(got == string.rep("{" .. p .. "}", 8000) or got == string.rep("{" .. q .. "}", 8000),
    "tags as written")
  check.ok(lookups <= 1 + 2 * 16 * 1024 * 1024 / 1002, "lookups: " .. lookups)
end)

-- A plate's template is expanded by a nested call for each item: the work
-- of those calls counts against the one bound of the call that met the
-- plate, so a long list, or plates nested in plates, cannot multiply it.
check.cases("plates share the work bound of the template that holds them", {
  { name = "a list whose items expand into tags of their own size",
    data = function()
      local p, q = string.rep("p", 1000), string.rep("q", 1000)
      local items = { plate = "row" }
      for i = 1, 60 do items[i] = i end
      return { a = "{items}", row = string.rep("{" .. p .. "}", 18),
        [p] = "{" .. q .. "}", [q] = "{" .. p .. "}", items = items }
    end,
    most = 2 * 16 * 1024 * 1024 / 1002 + 200 },
  { name = "plates nested eleven deep, four to a template",
    data = function()
      local d = { a = "{x1}" }
      for i = 1, 11 do
        d["x" .. i] = { plate = "t" .. i }
        d["t" .. i] = i < 11 and string.rep("{x" .. (i + 1) .. "}", 4) or "leaf"
      end
      return d
    end,
    most = 2 * 16 * 1024 * 1024 / 64 },
}, function(c)
  local fill = c.data()
  local lookups = 0
  local d = setmetatable({}, { __index = function(_, name)
    lookups = lookups + 1
    return fill[name]
  end })
  local got = kstr.macro_replace("{a}", d)
  check.ok(lookups <= c.most, "lookups: " .. lookups)
  check.ok(#got <= 2 * 16 * 1024 * 1024, "bounded: " .. #got)
  check.eq(rawget(d, "it"), nil, "the data's it is put back")
  -- replace runs the plates it meets under one bound too
  lookups = 0
  kstr.replace("{a}", d)
  check.ok(lookups <= c.most + 1, "replace lookups: " .. lookups)
end)

check.test("parse_defines reads header text", function()
  local defs = kstr.parse_defines([[
#define GL_ONE 1
#define GL_TWO 0x2 extra words
  #define GL_SAME GL_TWO
#define GL_BAD nonsense
#define AL_OTHER 3
#undef GL_X 4
#define GL_ONE 11
]], "GL_")
  check.same(defs, { ONE = 11, TWO = 2, SAME = 2 })
end)

check.done()
