-- "-l start" runs the application in the current directory.
local check = require "check"

local function start_in(files, opts)
  local dir = check.tree(check.tmpdir("start"), files)
  opts = opts or {}
  opts.cwd = opts.cwd and (dir .. "/" .. opts.cwd) or dir
  local words = opts.words or { "-l", "start" }
  return check.morvex_run(words, opts), dir
end

check.test("the entry script runs with start's arguments and the process ends with 0", function()
  local r = start_in({
    ["lua/init.lua"] = "print('init', select('#', ...), ...)\n",
  }, { stdin = "print('stdin ran')\n" })
  check.eq(r.out, "init\t1\tstart\n")
  check.eq(r.err, "")
  check.eq(r.status, 0)
end)

check.test("later options do not run once the entry script returns", function()
  local r = start_in({ ["lua/init.lua"] = "io.write('app ')\n" },
    { words = { "-l", "start", "-e", "io.write('after')" } })
  check.eq(r.out, "app ")
  check.eq(r.status, 0)
end)

check.test("the entry script ends the process its own way", function()
  local r = start_in({ ["lua/init.lua"] = "io.write('x') os.exit(4)\n" })
  check.eq(r.out, "x")
  check.eq(r.status, 4)
end)

check.cases("errors keep the entry script's line numbers", {
  { name = "plain", text = "local a = 1\n\nerror('three')\n", want = '[string "lua/init.lua"]:3: three' },
  { name = "#! line", text = "#!/usr/bin/env morvex\nlocal a = 1\nerror('three')\n",
    want = '[string "lua/init.lua"]:3: three' },
  { name = "compile error", text = "#!/bin/sh\n\nx = = 1\n", want = '[string "lua/init.lua"]:3:' },
}, function(c)
  local r = start_in({ ["lua/init.lua"] = c.text })
  check.eq(r.status, 1)
  check.contains(r.err, c.want)
end)

check.test("a #! line alone is a comment", function()
  local r = start_in({ ["lua/init.lua"] = "#!/usr/bin/env morvex" })
  check.eq(r.status, 0)
  check.eq(r.err, "")
end)

-- Each case makes a folder and returns the shell text that starts the
-- application from it.
local function start_from(dir) return "cd " .. check.quote(dir) .. " && " .. check.quote(check.morvex) .. " -l start" end

check.cases("a start that cannot reach its entry script fails with the reason", {
  { name = "without lua/init.lua", want = "lua/init.lua: No such file or directory",
    setup = function(dir) check.tree(dir, { ["other.lua"] = "" }) return start_from(dir) end },
  { name = "lua/init.lua is a directory", want = "lua/init.lua: Is a directory",
    setup = function(dir)
      os.execute("mkdir -p " .. check.quote(dir .. "/lua/init.lua"))
      return start_from(dir)
    end },
  { name = "the current directory was removed", want = ": cannot read the current directory: ",
    setup = function(dir) return "cd " .. check.quote(dir) .. " && rmdir " .. check.quote(dir)
      .. " && " .. check.quote(check.morvex) .. " -l start" end },
}, function(c)
  local r = check.run({ cmd = c.setup(check.tmpdir("unreachable")) })
  check.eq(r.status, 1)
  check.contains(r.err, c.want)
  check.eq(r.out, "")
end)

check.test("the script tree comes before the current directory on the search path", function()
  local r = start_in({
    ["app/lua/init.lua"] = "print(require('where'), require('deep.mod'))\n",
    ["app/lua/where.lua"] = "return 'app lua'\n",
    ["app/lua/deep/mod/init.lua"] = "return 'app init'\n",
    ["bin/lua/apps.lua"] = "-- marks the script tree\n",
    ["bin/lua/where.lua"] = "return 'bin lua'\n",
  }, { cwd = "app" })
  check.eq(r.err, "")
  check.eq(r.out, "bin lua\tapp init\n")
  check.eq(r.status, 0)
end)

check.test("a file beside the entry script overrides a built-in module", function()
  local r = start_in({
    ["lua/init.lua"] = "print(require('morvex.string').from_app)\n",
    ["lua/morvex/string.lua"] = "return { from_app = 'yes' }\n",
  })
  check.eq(r.out, "yes\n")
end)

check.test("the example application runs", function()
  local r = check.morvex_run({ "-l", "start" }, { cwd = check.src .. "/examples/hello" })
  check.eq(r.err, "")
  check.contains(r.out, "hello from an application")
  check.eq(r.status, 0)
end)

check.done()
