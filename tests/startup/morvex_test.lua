-- The root module: the morvex namespace and its three helpers.
local check = require "check"

local morvex = require "morvex"

check.test("morvex is the global namespace table", function()
  check.eq(_G.morvex, morvex)
  check.eq(morvex._NAME, "morvex")
  package.loaded["morvex.child_for_test"] = nil
  package.preload["morvex.child_for_test"] = function(...)
    local print = print
    module(...)
    value = 3
  end
  local child = require "morvex.child_for_test"
  check.eq(morvex.child_for_test, child)
  check.eq(child.value, 3)
end)

check.test("a child loaded first leaves its namespace to the root", function()
  local r = check.morvex_run({ "-e", [[
    package.preload["morvex.early"] = function(...) module(...) end
    local early = require("morvex.early")
    local root = require("morvex")
    io.write(tostring(root.early == early), " ", tostring(_G.morvex == root), " ", type(root.lookup))
  ]] })
  check.eq(r.out, "true true function")
end)

check.test("export gives the named values, the root's own helpers included", function()
  local export, lookup, set_env = morvex:export("export", "lookup", "set_env")
  check.eq(export, morvex.export)
  check.eq(lookup, morvex.lookup)
  check.eq(set_env, morvex.set_env)
end)

check.cases("export", {
  { names = { "a", "b" }, want = { 1, 2, n = 2 } },
  { names = { "b", "missing" }, want = { 2, n = 1 } },
  { names = { "missing", "b" }, want = { nil, 2, n = 2 } },
  { names = { "missing" }, want = { n = 0 } },
  { names = {}, want = { n = 0 } },
}, function(c)
  local env = { a = 1, b = 2 }
  local got = { n = select("#", morvex.export(env, unpack(c.names))), morvex.export(env, unpack(c.names)) }
  check.same(got, c.want)
end)

check.cases("lookup", {
  { tab = { a = { b = 7 } }, keys = { "a", "b" }, want = 7 },
  { tab = { a = 5 }, keys = { "a", "b" }, want = nil },
  { tab = { a = { b = { c = false } } }, keys = { "a", "b", "c" }, want = false },
  { tab = { a = {} }, keys = { "a", "b", "c" }, want = nil },
  { tab = "text", keys = {}, want = "text" },
  { tab = "text", keys = { "len" }, want = nil },
  { tab = { [1] = { [true] = "y" } }, keys = { 1, true }, want = "y" },
}, function(c)
  check.eq(morvex.lookup(c.tab, unpack(c.keys)), c.want)
end)

check.test("set_env makes the table its caller's globals", function()
  local env = { tostring = tostring }
  local f = function()
    local got = morvex.set_env(env)
    seen_by_set_env = tostring(got == env)
  end
  f()
  check.eq(env.seen_by_set_env, "true")
  check.eq(_G.seen_by_set_env, nil)
  check.eq(getfenv(f), env)
end)

check.done()
