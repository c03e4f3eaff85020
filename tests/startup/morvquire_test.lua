-- morvquire: module and require replacements that reload changed files.
local check = require "check"

local std_require, std_module = require, module
local before = {}
for k, v in pairs(_G) do before[k] = v end

local morvquire = require "morvquire"

check.test("loading changes no global", function()
  for k, v in pairs(_G) do
    if k ~= "package" then check.eq(before[k], v, "global " .. tostring(k)) end
  end
  for k in pairs(before) do check.ok(_G[k] ~= nil, "global " .. tostring(k) .. " kept") end
  check.eq(morvquire.module, std_module)
  check.eq(morvquire._MOD_NAME, "morvquire")
  check.eq(morvquire._MOD_DISABLE_RELOAD, true)
  check.eq(morvquire._MOD_FILENAME, '[string "morvquire"]')
end)

check.test("overload swaps the globals and reports what was in force", function()
  check.eq(morvquire.overload(false), true)
  check.eq(require, morvquire.rerequire)
  check.eq(module, morvquire.remodule)
  check.eq(morvquire.overload(false), false)
  check.eq(morvquire.overload(true), false)
  check.eq(require, std_require)
  check.eq(module, std_module)
  check.eq(morvquire.overload(true), true)
end)

local root = check.tmpdir("reload")
local path0 = package.path
package.path = root .. "/?.lua;" .. package.path

-- A folder whose path is longer than the engine keeps in a short source.
local long = root .. "/" .. string.rep("a_rather_long_folder_name_", 4)
os.execute("mkdir -p " .. check.quote(long))
check.ok(#long > 80)
package.path = long .. "/?.lua;" .. package.path

local function module_text(name, version, extra)
  return string.format("local tostring = tostring\nmodule(%q)\nfunction version() return %q end\n%s",
    name, tostring(version), extra or "")
end

check.cases("a changed file is reloaded into the same table", {
  { name = "scratch folder", mod = "reload_short", dir = root },
  { name = "path over 80 characters", mod = "reload_long", dir = long },
}, function(c)
  local file = c.dir .. "/" .. c.mod .. ".lua"
  check.write(file, module_text(c.mod, 1))
  morvquire.set_reload_time(0)
  morvquire.overload(false)
  local m = require(c.mod)
  check.eq(m.version(), "1")
  check.eq(m._MOD_NAME, c.mod)
  check.eq(m._MOD_FILENAME, file)
  check.eq(type(m._MOD_LOADTIME), "number")
  check.eq(m._NAME, nil, "remodule sets none of module's fields")

  check.write(file, module_text(c.mod, 2))
  check.eq(require(c.mod).version(), "1", "not before the reload time moves")
  morvquire.set_reload_time(m._MOD_LOADTIME + 1)
  check.eq(require(c.mod), m)
  check.eq(m.version(), "2", "the old table holds the new function")
  check.ok(m._MOD_LOADTIME >= os.time() - 1, "a new load time")
  morvquire.overload(true)
end)

check.test("a module named by its chunk's arguments is reported as not reloadable and stays required", function()
  local dir = check.tmpdir("byargs")
  check.tree(dir, { ["byargs.lua"] = "module(...)\nfunction version() return 1 end\n" })
  local script = [[
    local morvquire = require('morvquire')
    morvquire.overload(false)
    local m = require('byargs')
    assert(m._MOD_NAME == 'byargs')
    morvquire.set_reload_time(m._MOD_LOADTIME + 1)
    for _ = 1, 2 do print(require('byargs') == m, m.version(), require == morvquire.rerequire) end
    print(package.loaded.byargs == m)
    print(pcall(morvquire.remodule))
  ]]
  local r = check.morvex_run({ "-e", script }, { cwd = dir, env = { LUA_PATH = "./?.lua" } })
  check.eq(r.status, 0, r.err)
  check.eq(r.out, string.rep("./byargs.lua: module 'byargs' takes its name from its chunk's arguments"
    .. " and cannot be reloaded\ntrue\t1\ttrue\n", 2) .. "true\n"
    .. "false\tbad argument #1 to 'remodule' (string expected, got nil)\n")
end)

check.test("_MOD_DISABLE_RELOAD keeps a module as it is", function()
  local file = long .. "/reload_pinned.lua"
  check.write(file, module_text("reload_pinned", 1, "_MOD_DISABLE_RELOAD = true\n"))
  morvquire.overload(false)
  local m = require("reload_pinned")
  check.write(file, module_text("reload_pinned", 2))
  morvquire.set_reload_time(os.time() + 10)
  check.eq(require("reload_pinned").version(), "1")
  morvquire.overload(true)
end)

check.test("rerequire restores what was in force, also when it fails", function()
  morvquire.overload(true)
  check.raises(function() morvquire.rerequire("no.such.module") end, "no.such.module")
  check.eq(require, std_require)
  check.eq(module, std_module)
  check.write(root .. "/reload_bad.lua", "error('broken module')\n")
  morvquire.overload(false)
  check.raises(function() require("reload_bad") end, "broken module")
  check.eq(require, morvquire.rerequire)
  morvquire.overload(true)
  check.write(root .. "/reload_bad2.lua", "error('broken module')\n")
  check.raises(function() morvquire.require("reload_bad2") end, "broken module")
  check.eq(require, std_require)
end)

check.test("morvquire.require uses the standard functions", function()
  check.write(root .. "/reload_std.lua", "module('reload_std')\nseen = true\n")
  morvquire.overload(false)
  local m = morvquire.require("reload_std")
  check.eq(require, morvquire.rerequire, "replacements back in force")
  morvquire.overload(true)
  check.eq(m._NAME, "reload_std")
  check.eq(m._MOD_NAME, nil)
end)

check.test("socket is loaded with the standard module and require", function()
  morvquire.overload(false)
  local socket = require("socket")
  check.eq(require, morvquire.rerequire)
  morvquire.overload(true)
  check.eq(socket._MOD_NAME, nil)
  check.eq(type(socket.tcp), "function")
end)

check.test("a file that no longer compiles is reported and the old module stays", function()
  local dir = check.tmpdir("broken")
  check.tree(dir, { ["mod.lua"] = module_text("mod", 1) })
  local script = [[
    local morvquire = require('morvquire')
    morvquire.overload(false)
    local m = require('mod')
    local f = io.open('mod.lua', 'w') f:write('module("mod") x = = 1') f:close()
    morvquire.set_reload_time(os.time() + 10)
    print(require('mod') == m, m.version())
  ]]
  local r = check.morvex_run({ "-e", script }, { cwd = dir, env = { LUA_PATH = "./?.lua" } })
  check.eq(r.status, 0, r.err)
  check.contains(r.out, "mod.lua:1:")
  check.contains(r.out, "true\t1\n")
end)

package.path = path0
check.done()
