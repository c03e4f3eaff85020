-- Sandboxed evaluation: what an environment holds, ini, lson and the
-- environment's own compiler.
local check = require "check"
local sandbox = require "morvex.sandbox"
local kstr = require "morvex.string"

local offered = {
  _ = { "assert", "error", "ipairs", "pairs", "next", "pcall", "select", "tonumber",
    "tostring", "type", "unpack", "xpcall", "loadstring" },
  coroutine = { "create", "resume", "running", "status", "wrap", "yield" },
  table = { "concat", "insert", "maxn", "remove", "sort" },
  string = { "byte", "char", "find", "format", "gmatch", "gsub", "len", "lower", "match",
    "rep", "reverse", "sub", "upper" },
  math = { "abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "cosh", "deg", "exp",
    "floor", "fmod", "frexp", "huge", "ldexp", "log", "log10", "max", "min", "modf", "pi",
    "pow", "rad", "random", "randomseed", "sin", "sinh", "sqrt", "tan", "tanh" },
  os = { "clock", "date", "difftime", "time" },
}

check.test("an environment holds exactly the offered names", function()
  local env = sandbox.make_env()
  local want = {}
  for group, names in pairs(offered) do
    local from, into = _G, want
    if group ~= "_" then
      from, into = _G[group], {}
      want[group] = into
    end
    for _, name in ipairs(names) do
      into[name] = from[name]
    end
  end
  want.loadstring = env.loadstring
  check.same(env, want)
  check.ok(env.loadstring ~= loadstring, "its own compiler")
end)

check.cases("what an environment leaves out", {
  "print", "require", "module", "dofile", "loadfile", "load", "setfenv", "getfenv",
  "getmetatable", "setmetatable", "rawget", "rawset", "rawequal", "collectgarbage",
  "_G", "io", "debug", "package", "jit", "ffi", "string.dump", "os.exit", "os.execute",
  "os.getenv", "os.remove",
}, function(name)
  local env = sandbox.make_env()
  local group, field = name:match("^(%w+)%.(%w+)$")
  if group then
    check.eq(env[group][field], nil, name)
  else
    check.eq(env[name], nil, name)
  end
  check.raises(function() sandbox.ini(name .. "()") end, "attempt to call")
end)

check.test("environments share no table", function()
  local a, b = sandbox.make_env(), sandbox.make_env()
  check.ok(a ~= b and a.string ~= b.string and a.math ~= b.math, "fresh groups")
  check.eq(a.string.format, b.string.format)
  check.eq(a.string.format, string.format, "the real functions")
  sandbox.ini("string.upper = nil; math = nil")
  check.eq(type(string.upper), "function", "the real library is untouched")
  check.eq(type(sandbox.make_env().math), "table")
end)

check.test("ini gives the globals the script set and reads through to its environment", function()
  local t = sandbox.ini("a = 1\nb = a + 1\nlocal hidden = 3\nname = string.upper('x')")
  check.eq(t.a, 1)
  check.eq(t.b, 2)
  check.eq(t.name, "X")
  check.eq(t.hidden, nil)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys)
  check.same(keys, { "a", "b", "name" })
  check.eq(type(t.math), "table", "math through the environment")
  check.eq(t.math.floor, math.floor)
  check.eq(t.print, nil)
end)

check.cases("failures carry the compiler's or the script's message", {
  { fn = "ini", s = "a = ", want = "unexpected symbol" },
  { fn = "ini", s = "error('stop here')", want = "stop here" },
  { fn = "ini", s = "print('x')", want = "attempt to call global 'print'" },
  { fn = "ini", s = "os.exit(3)", want = "attempt to call field 'exit'" },
  { fn = "lson", s = "{", want = "expected" },
  { fn = "lson", s = "x.y", want = "attempt to index" },
  { fn = "ini", s = {}, want = "string expected" },
  { fn = "lson", s = nil, want = "string expected" },
}, function(c)
  check.raises(function() sandbox[c.fn](c.s) end, c.want)
end)

check.test("an error value that is not text is raised as it is", function()
  local ok, err = pcall(sandbox.ini, "error({ code = 7 })")
  check.eq(ok, false)
  check.eq(type(err), "table")
  check.eq(err.code, 7)
end)

-- Sandboxed text runs in a coroutine of its own, also when the host calls
-- it from inside one: it can neither suspend the host's coroutine nor get
-- hold of it to resume it later.
check.cases("sandboxed text cannot reach the caller's coroutine", {
  { name = "a yield from lson", fn = "lson", s = "coroutine.yield('x')" },
  { name = "a yield from ini", fn = "ini", s = "a = 1 coroutine.yield('x') b = 2" },
  { name = "a yield under pcall", fn = "ini", s = "pcall(coroutine.yield, 'x')" },
  { name = "a yield in loaded text", fn = "ini", s = "loadstring('coroutine.yield(1)')()" },
}, function(c)
  local host = coroutine.create(function()
    local ok, err = pcall(function() local v = sandbox[c.fn](c.s) return v end)
    return "returned", ok, err
  end)
  local ok, tag, called, err = coroutine.resume(host)
  check.ok(ok, tag)
  check.eq(tag, "returned", "the host's coroutine was suspended")
  check.eq(coroutine.status(host), "dead")
  check.eq(called, false)
  check.contains(err, "sandboxed text passed to '" .. c.fn .. "' tried to yield")
  check.contains(err, "sandbox_test.lua:", "names the caller's line")
end)

check.test("coroutine.running in sandboxed text is never the caller's coroutine", function()
  local env
  local host = coroutine.create(function()
    env = sandbox.ini("c = coroutine.running() function later() return coroutine.resume(c, 'FORGED') end")
    local reply = coroutine.yield("waiting")
    return reply
  end)
  check.same({ coroutine.resume(host) }, { true, "waiting" })
  check.ok(env.c ~= host, "the host's coroutine was handed out")
  local ok, why = env.later()
  check.eq(ok, false)
  check.eq(why, "cannot resume dead coroutine")
  check.same({ coroutine.resume(host, "real") }, { true, "real" })
  -- Coroutines of its own still work inside the text.
  check.same(sandbox.lson("(function() local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) " ..
                          "return b * 2 end) return { co(1), co(5) } end)()"), { 2, 10 })
end)

check.cases("lson reads one expression", {
  { s = "nil", want = nil },
  { s = "1,2", want = 1 },
  { s = "42", want = 42 },
  { s = 42, want = 42 },
  { s = "'a' .. 'b'", want = "ab" },
  { s = "{ 1, x = { true } }", want = { 1, x = { true } } },
  { s = "math.floor(2.5)", want = 2 },
  { s = "-1/0", want = -math.huge },
}, function(c)
  check.same(sandbox.lson(c.s), c.want)
end)

check.test("lson reads back what serialize wrote", function()
  local v = { 1, -2.25, "quote\" back\\ nl\n tab\t1", { nested = { true, false } },
    [5] = "gap", k = 0.1 + 0.2, [false] = 1, ["with space"] = { {} } }
  check.same(sandbox.lson(kstr.serialize(v)), v)
  check.same(sandbox.lson(kstr.serialize(v, { compact = true })), v)
end)

-- The compiler reads constructors only so deep: serialize writes as deep
-- as lson reads, whatever the leaves, and refuses anything deeper when it
-- is written rather than when it is read back.
check.cases("serialize writes no table deeper than lson reads", {
  { name = "lists", make = function(t) return { t } end },
  { name = "keys", make = function(t) return { [t] = -1 } end },
  { name = "fields", make = function(t) return { x = t, -2.5 } end },
}, function(c)
  local function nest(n)
    local t = { -1, [-2] = -3 }
    for _ = 2, n do t = c.make(t) end
    return t
  end
  for _, form in ipairs({ {}, { compact = true }, { pretty = true } }) do
    -- serialize fills in the options table it is given: a new one per call
    local function opts() return { compact = form.compact, pretty = form.pretty } end
    -- Read back and written again, it is the same text (a table key is
    -- read back as a new table, so the text is what can be compared).
    local text = kstr.serialize(nest(180), opts())
    check.eq(kstr.serialize(sandbox.lson(text), opts()), text)
    local ok, err = pcall(function() local t = kstr.serialize(nest(181), opts()) return t end)
    check.eq(ok, false)
    check.contains(err, "sandbox_test.lua:", "at the caller's line")
    check.contains(err, "cannot serialize tables nested more than 180 deep")
  end
end)

check.test("the environment's loadstring binds the globals", function()
  local env = sandbox.make_env()
  local f = env.loadstring("secret = 1; return string ~= nil, print")
  local has_string, p = f()
  check.eq(has_string, true)
  check.eq(p, nil)
  check.eq(env.secret, 1, "ran in its own environment")
  local other = { value = 5 }
  local g = env.loadstring("return value", other)
  check.eq(g(), 5)
  local h, err = env.loadstring("return +")
  check.eq(h, nil)
  check.contains(err, "unexpected symbol")
  -- a script inside the sandbox compiles more code with the same reach
  local t = sandbox.ini("f = loadstring('x = 2; return print')\nr = f()")
  check.eq(t.r, nil)
  check.eq(rawget(t, "x"), nil, "the inner chunk's globals are the environment, not the result table")
end)

check.cases("the environment's loadstring refuses an environment that is no table", {
  { name = "a number", newenv = 5, text = "5", want = "got number" },
  { name = "a string", newenv = "x", text = "'x'", want = "got string" },
  { name = "true", newenv = true, text = "true", want = "got boolean" },
}, function(c)
  local env = sandbox.make_env()
  check.raises(function() return env.loadstring("return 1", c.newenv) end,
    "bad argument #2 to 'loadstring' (table expected, " .. c.want .. ")")
  check.raises(function()
    return sandbox.ini("f = loadstring('return 1', " .. c.text .. ")")
  end, "bad argument #2 to 'loadstring' (table expected, " .. c.want .. ")")
end)

local bytecode = string.dump(function() return os.exit end)

check.cases("bytecode is refused by every compile", {
  { name = "ini", run = function() return sandbox.ini(bytecode) end },
  { name = "lson", run = function() return sandbox.lson(bytecode) end, want = "unexpected symbol" },
  { name = "environment loadstring", run = function()
      local f, err = sandbox.make_env().loadstring(bytecode)
      if f then return f end
      error(err)
    end },
  { name = "loadstring from script text", run = function()
      local text = string.format("f, err = loadstring(%q); if not f then error(err) end", bytecode)
      return sandbox.ini(text)
    end },
  { name = "a reader function", want = "string expected", run = function()
      return sandbox.make_env().loadstring(function() return bytecode end)
    end },
}, function(c)
  check.raises(c.run, c.want or "wrong mode")
end)

check.done()
