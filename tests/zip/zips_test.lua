-- The archive registry morvex.zips: search order over archives and the file
-- system, the require searcher, Android name munging, and archives held in
-- memory.
local check = require "check"
local zips = require "morvex.zips"

local function reset()
  zips.files = {}
  zips.ioprefix = ""
end

local root = check.tmpdir("zips")
local first = check.zip(root .. "/first.zip", {
  ["lua/a/b/init.lua"] = "return 'first init'\n",
  ["lua/c.lua"] = "return 'archive c'\n",
  ["data/both.txt"] = "from first",
  ["data/first.txt"] = "only first",
})
local second = check.zip(root .. "/second.zip", {
  ["lua/a/b.lua"] = "return 'second b'\n",
  ["lua/morvex/string.lua"] = "return { from_archive = true }\n",
  ["lua/shebang.lua"] = "#!/usr/bin/env morvex\nlocal M = {}\nfunction M.line() return debug.getinfo(1, 'l').currentline end\n"
    .. "function M.boom() error('boom') end\nreturn M\n",
  ["lua/bad.lua"] = "return (\n",
  ["data/both.txt"] = "from second",
  ["data/disk.txt"] = "second, not disk",
}, { "data/both.txt" })
local disk = check.tree(root .. "/disk", {
  ["c.lua"] = "return 'disk c'\n",
  ["data/disk.txt"] = "disk",
  ["data/only_disk.txt"] = "only on disk",
})

check.test("with no archive, everything comes from the file system", function()
  reset()
  check.eq(zips.loader("anything"), "\n\tno zips : no files to search")
  check.eq(zips.readfile(disk .. "/data/disk.txt"), "disk")
  zips.ioprefix = disk .. "/"
  check.eq(zips.readfile("data/only_disk.txt"), "only on disk")
  check.eq(select("#", zips.readfile("data/missing.txt")), 0, "nothing for a missing file")
  check.eq(zips.exists("data/disk.txt"), true)
  check.eq(zips.exists("data/missing.txt"), false)
  local f, err = zips.open("data/missing.txt")
  check.eq(f, nil)
  check.contains(err, "data/missing.txt")
end)

check.cases("a path that is no string is named as the wrong argument", {
  { fn = "open", arg = nil, want = "bad argument #1 to 'open' (string expected, got nil)" },
  { fn = "readfile", arg = nil, want = "bad argument #1 to 'readfile' (string expected, got nil)" },
  { fn = "exists", arg = {}, want = "bad argument #1 to 'exists' (string expected, got table)" },
  { fn = "readfile", arg = true, archive = true,
    want = "bad argument #1 to 'readfile' (string expected, got boolean)" },
}, function(c)
  reset()
  if c.archive then zips.add_zip_file(first) end
  local err = check.raises(function() zips[c.fn](c.arg) end, c.want)
  check.contains(err, "zips_test.lua", "the error points at the caller")
end)

check.test("archives are searched in order, then the file system", function()
  reset()
  zips.ioprefix = disk .. "/"
  check.eq(zips.add_zip_file(first).fname, first)
  zips.add_zip_file(second)
  check.eq(#zips.files, 2)
  check.eq(zips.readfile("data/both.txt"), "from first")
  check.eq(zips.readfile("data/first.txt"), "only first")
  check.eq(zips.readfile("data/disk.txt"), "second, not disk", "archives beat the disk")
  check.eq(zips.readfile("data/only_disk.txt"), "only on disk")
  check.eq(zips.exists("data/first.txt"), true)
  local f = zips.open("data/both.txt")
  check.eq(f:read("*a"), "from first")
  f:close()
  check.eq(zips.loader(), "\n\tno zips : no module name")
  check.eq(zips.loader("no.such"), "\n\tno zips 'no.such'")
  check.eq(zips.loader("a.b")(), "first init", "archive order beats member order")
end)

check.test("an archive that cannot be opened is kept but skipped", function()
  reset()
  zips.ioprefix = disk .. "/"
  local t = { mine = 1 }
  local entry = zips.add_zip_file(root .. "/missing.zip", t)
  check.eq(entry, t, "the caller's table is the entry")
  check.eq(entry.mine, 1)
  check.eq(entry.fname, root .. "/missing.zip")
  check.eq(entry.z, nil)
  check.eq(zips.add_zip_data("not an archive").z, nil)
  zips.add_zip_file(second)
  check.eq(#zips.files, 3)
  check.eq(zips.readfile("data/both.txt"), "from second")
  check.eq(zips.readfile("data/only_disk.txt"), "only on disk")
  check.eq(zips.loader("a.b")(), "second b")
end)

check.test("modules from archives", function()
  reset()
  zips.add_zip_file(second)
  local m = zips.loader("shebang")()
  check.eq(m.line(), 3, "a #! first line keeps the line numbers")
  local ok, err = pcall(m.boom)
  check.eq(ok, false)
  check.contains(err, ":4: boom")
  local ok2, err2 = pcall(zips.loader, "bad")
  check.eq(ok2, false)
  check.contains(err2, "expected")
  check.ok(not err2:find("no zips", 1, true), err2)
end)

check.cases("Android member names", {
  { path = "lua/init.lua", want = "res/raw/lua_init_lua" },
  { path = "data/Fonts/My-Big..Font.TTF", want = "res/raw/data_fonts_my_big_font_ttf" },
  { path = "a--b  c", want = "res/raw/a_b_c" },
  { path = "keep_under_9", want = "res/raw/keep_under_9" },
  { path = "", want = "res/raw/" },
}, function(c)
  check.eq(zips.apk_munge_filename(c.path), c.want)
end)

check.test("an Android package finds members by munged names", function()
  reset()
  local apk = check.zip(root .. "/game.apk", {
    ["res/raw/lua_init_lua"] = "return 'apk init'\n",
    ["res/raw/lua_game_main_lua"] = "return 'apk main'\n",
    ["res/raw/data_big_pic_png"] = "png bytes",
  })
  local entry = zips.add_apk_file(apk)
  check.eq(entry.munge, zips.apk_munge_filename)
  check.eq(zips.readfile("lua/init.lua"), "return 'apk init'\n")
  check.eq(zips.readfile("Data/Big-Pic.PNG"), "png bytes")
  check.eq(zips.loader("game.main")(), "apk main")
end)

check.test("an archive held in memory outlives the caller's string", function()
  reset()
  local entry = zips.add_zip_data(check.read(first))
  check.eq(entry.fname, "**data**")
  check.eq(type(entry.mem), "string")
  entry.mem = nil  -- only the archive holds its bytes now
  collectgarbage("collect")
  collectgarbage("collect")
  local junk = {}
  for i = 1, 64 do junk[i] = string.rep("x", 200 + i) end
  check.eq(zips.readfile("data/first.txt"), "only first")
  check.eq(zips.loader("a.b")(), "first init")
end)

-- The whole path through require, in fresh states.
local function run(script, env)
  local file = check.write(check.tmpdir("script") .. "/main.lua", script)
  local r = check.morvex_run({ file }, { cwd = disk, env = env })
  check.eq(r.err, "")
  check.eq(r.status, 0)
  return r.out
end

check.test("require: a file on disk beats the archives, which beat the built-in copy", function()
  local out = run(string.format([[
    local zips = require "morvex.zips"
    zips.add_zip_file(%q)
    zips.add_zip_file(%q)
    print(require "a.b")
    print(require "c")
    print(require("morvex.string").from_archive)
    print(type(require("morvex.pack").alloc))
  ]], first, second), { LUA_PATH = "./?.lua" })
  check.eq(out, "first init\ndisk c\ntrue\nfunction\n")
end)

-- A copy of the archive at `path` whose member `name` has its compressed
-- data damaged a few bytes in; the directory stays intact.
local function damage(path, name)
  local data = check.read(path)
  local at = assert(data:find(name, 1, true), "member in the archive")
  local name_len = data:byte(at - 4) + 256 * data:byte(at - 3)
  local extra_len = data:byte(at - 2) + 256 * data:byte(at - 1)
  local start = at + name_len + extra_len + 2
  local bytes = { data:byte(start, start + 15) }
  for i, b in ipairs(bytes) do bytes[i] = string.char(255 - b) end
  local damaged = path:gsub("%.zip$", "-damaged.zip")
  check.write(damaged, data:sub(1, start - 1) .. table.concat(bytes) .. data:sub(start + 16))
  return damaged
end

check.test("a member that is found but cannot be read is not taken for a missing file", function()
  reset()
  local path = check.zip(root .. "/readable.zip", {
    ["data/long.txt"] = string.rep("a line of text that deflates well\n", 400),
  })
  zips.add_zip_file(damage(path, "data/long.txt"))
  check.eq(zips.exists("data/long.txt"), true)
  local d, err = zips.readfile("data/long.txt")
  check.eq(d, nil)
  check.contains(err, "cannot read data/long.txt: ")
  check.raises(function() return assert(zips.readfile("data/long.txt")) end, "cannot read data/long.txt")
  check.eq(select("#", zips.readfile("data/missing.txt")), 0, "a missing file still gives nothing")
  local dir = check.tree(check.tmpdir("dirfile"), { ["sub/x.txt"] = "x" })
  d, err = zips.readfile(dir .. "/sub")
  check.eq(d, nil)
  check.contains(err, "Is a directory")
  reset()
end)

check.test("require finds a module that lives only in a zip held in a string", function()
  local tmp = check.tmpdir("only")
  local path = check.zip(tmp .. "/only.zip", { ["lua/only/here.lua"] = "return { where = 'in memory' }\n" })
  local out = run(string.format([[
    local f = assert(io.open(%q, "rb"))
    local data = f:read("*a")
    f:close()
    os.remove(%q)
    require("morvex.zips").add_zip_data(data).mem = nil
    data = nil
    collectgarbage("collect")
    print(require("only.here").where)
    print(pcall(require, "only.missing"))
  ]], path, path), { LUA_PATH = "./?.lua" })
  check.contains(out, "in memory\nfalse\tmodule 'only.missing' not found:")
  check.contains(out, "\n\tno zips 'only.missing'\n\tno str 'only.missing'\n")
end)

check.done()
