-- apps: finding script trees near the current directory and putting their
-- folders on the search paths.
local check = require "check"
local lfs = require "lfs"

local path0, cpath0 = package.path, package.cpath
local home = lfs.currentdir()

-- Runs fn(dir) in the directory `cwd` under a new tree, with the search
-- paths put back afterwards.
local function inside(files, cwd, fn)
  local root = check.tree(check.tmpdir("apps"), files)
  local dir = cwd and (root .. "/" .. cwd) or root
  os.execute("mkdir -p " .. check.quote(dir))
  assert(lfs.chdir(dir))
  local ok, err = pcall(fn, lfs.currentdir(), root)
  lfs.chdir(home)
  package.path, package.cpath = path0, cpath0
  if not ok then error(err, 0) end
end

local apps = require "apps"

check.test("apps is a module and a global", function()
  check.eq(_G.apps, apps)
  check.eq(apps._NAME, "apps")
end)

check.test("setpaths puts each prefix's entries first, in order", function()
  package.path, package.cpath = "OLD", "COLD"
  apps.setpaths("so", { "a/", "b/" })
  check.eq(package.cpath, "a/?.so;a/?/init.so;b/?.so;b/?/init.so;COLD")
  check.eq(package.path, "a/?.lua;a/?/init.lua;a/lua/?.lua;a/lua/?/init.lua;"
    .. "b/?.lua;b/?/init.lua;b/lua/?.lua;b/lua/?/init.lua;OLD")
  apps.setpaths(nil, { "c/" })
  check.eq(package.cpath, "a/?.so;a/?/init.so;b/?.so;b/?/init.so;COLD", "no extension, no native change")
  check.eq(package.path:sub(1, 9), "c/?.lua;c")
  package.path, package.cpath = path0, cpath0
end)

check.cases("find_bin", {
  { name = "none", files = { ["x.lua"] = "" }, cwd = "a/b", want = "" },
  { name = "here", files = { ["a/lua/apps.lua"] = "" }, cwd = "a", want = "" },
  { name = "bin below", files = { ["a/bin/lua/apps.lua"] = "" }, cwd = "a", want = "/bin" },
  { name = "here before bin", files = { ["a/lua/apps.lua"] = "", ["a/bin/lua/apps.lua"] = "" },
    cwd = "a", want = "" },
  { name = "bin one up", files = { ["bin/lua/apps.lua"] = "" }, cwd = "a", want = "/../bin" },
  { name = "lua one up", files = { ["lua/lua/apps.lua"] = "" }, cwd = "a", want = "/../lua" },
  { name = "three up", files = { ["lua/apps.lua"] = "" }, cwd = "a/b/c", want = "/../../.." },
  { name = "bin three up", files = { ["bin/lua/apps.lua"] = "" }, cwd = "a/b/c", want = "/../../../bin" },
  { name = "a folder is no file", files = { ["a/lua/apps.lua/x"] = "" }, cwd = "a", want = "" },
}, function(c)
  inside(c.files, c.cwd, function(dir)
    check.eq(apps.find_bin(), dir .. c.want .. "/")
  end)
end)

check.test("default_paths puts the script tree, then ./, in front", function()
  inside({ ["bin/lua/apps.lua"] = "" }, "app", function(dir)
    local ext = (os.getenv("SHELL") or ""):sub(1, 5) == "/bin/" and "so" or "dll"
    local bin = dir .. "/../bin/"
    apps.default_paths()
    check.eq(package.path, table.concat({ bin .. "?.lua", bin .. "?/init.lua", bin .. "lua/?.lua",
      bin .. "lua/?/init.lua", "./?.lua", "./?/init.lua", "./lua/?.lua", "./lua/?/init.lua",
      path0 }, ";"))
    check.eq(package.cpath, table.concat({ bin .. "?." .. ext, bin .. "?/init." .. ext,
      "./?." .. ext, "./?/init." .. ext, cpath0 }, ";"))
    check.eq(apps.dir, dir)
  end)
end)

-- In a process of its own, to see the progress lines and set SHELL.
local function apps_run(files, cwd, code, env)
  local root = check.tree(check.tmpdir("appsrun"), files)
  local dir = cwd and (root .. "/" .. cwd) or root
  os.execute("mkdir -p " .. check.quote(dir))
  local r = check.morvex_run({ "-e", code }, { cwd = dir, env = env })
  -- the directory as the process sees it
  assert(lfs.chdir(dir))
  r.dir = lfs.currentdir()
  lfs.chdir(home)
  return r
end

check.cases("SHELL selects the native extension", {
  { env = { SHELL = "/bin/bash" }, want = "so" },
  { env = { SHELL = "/bin/" }, want = "so" },
  { env = { SHELL = false }, want = "dll" },
  { env = { SHELL = "/usr/bin/zsh" }, want = "dll" },
  { env = { SHELL = "/bi" }, want = "dll" },
}, function(c)
  local r = apps_run({}, nil, "require('apps').default_paths() io.write(package.cpath)", c.env)
  check.eq(r.status, 0, r.err)
  local want = r.dir .. "/?." .. c.want .. ";" .. r.dir .. "/?/init." .. c.want .. ";./?."
    .. c.want .. ";./?/init." .. c.want .. ";"
  check.eq(r.out:sub(1, #want), want)
end)

local show = "local d, n = require('apps').find('game') print(d, n) print(package.path:match('^[^;]*'))"

check.cases("find", {
  { name = "module here", files = { ["lua/game.lua"] = "" }, want = "", mod = "game" },
  { name = "app folder", files = { ["apps/game/lua/app.lua"] = "" }, want = "/apps/game", mod = "app" },
  { name = "named folder", files = { ["game/lua/game.lua"] = "" }, want = "/game", mod = "game" },
  { name = "lua/apps folder", files = { ["lua/apps/game/lua/app.lua"] = "" },
    want = "/lua/apps/game", mod = "app" },
  { name = "one up", files = { ["lua/game.lua"] = "" }, cwd = "sub", want = "/..", mod = "game" },
  { name = "two up, apps", files = { ["apps/game/lua/game.lua"] = "" }, cwd = "a/b",
    want = "/../../apps/game", mod = "game" },
  { name = "name before app", files = { ["lua/game.lua"] = "", ["lua/app.lua"] = "" },
    want = "", mod = "game" },
  { name = "nearer wins", files = { ["x/lua/app.lua"] = "", ["x/game/lua/game.lua"] = "" },
    cwd = "x", want = "", mod = "app" },
  { name = "nothing", files = {}, cwd = "a", want = "", mod = "game" },
}, function(c)
  local r = apps_run(c.files, c.cwd, show, { SHELL = "/bin/sh" })
  check.eq(r.status, 0, r.err)
  local app = r.dir .. c.want .. "/"
  check.eq(r.out, "BIN PATH\t" .. r.dir .. "/\tso\nAPP PATH\t" .. app .. "\tso\n"
    .. app .. "\t" .. c.mod .. "\n" .. app .. "?.lua\n")
end)

check.test("find puts the application before the script tree", function()
  local r = apps_run({ ["bin/lua/apps.lua"] = "", ["apps/game/lua/app.lua"] = "" }, "bin",
    "require('apps').find('game') io.write(package.path)", { SHELL = "/bin/sh" })
  local app, bin = r.dir .. "/../apps/game/", r.dir .. "/"
  check.contains(r.out, "APP PATH\t" .. app .. "\tso\n" .. app .. "?.lua;" .. app .. "?/init.lua;"
    .. app .. "lua/?.lua;" .. app .. "lua/?/init.lua;" .. bin .. "?.lua;")
end)

check.test("start finds the application and calls its start", function()
  local r = apps_run({
    ["lua/game.lua"] = "return { start = function(...) print('started', ...) return 'done' end }\n",
  }, nil, "print(require('apps').start('game', 'x', 'y')) print(apps.path == package.path, "
    .. "apps.path_orig ~= apps.path, apps.cpath_orig ~= apps.cpath)", { SHELL = "/bin/sh" })
  check.eq(r.status, 0, r.err)
  local d = r.dir .. "/"
  check.eq(r.out, table.concat({
    "BIN PATH\t" .. d .. "\tso", "APP PATH\t" .. d .. "\tso",
    "appname \tgame", "apps.exe\texe", "apps.name\tgame", "apps.dll\tso",
    "apps.dir\t" .. d, "apps.args\tx", "started\tx\ty", "done", "true\ttrue\ttrue", "" }, "\n"))
end)

check.test("find needs a name", function()
  check.raises(function() apps.find() end, "string expected")
end)

check.done()
