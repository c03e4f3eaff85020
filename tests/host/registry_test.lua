-- The module registry: preload rows, the two searchers and their order.
local check = require "check"

-- The dependencies' own open functions may set globals; the system's must not.
local dependency_modules = {
  zip = true, zlib = true, bit = true, lfs = true, ["socket.core"] = true,
  ["mime.core"] = true, ffi = true,
  sqlite = true,  -- sets the global sqlite3, as the library it stands for does
}

check.test("a fresh state has the engine's four searchers and two more", function()
  check.eq(#package.loaders, 6)
  check.eq(debug.getinfo(package.loaders[5], "S").source, "morvex.zipsloader", "archive searcher chunk")
  check.eq(debug.getinfo(package.loaders[6], "S").what, "C", "built-in searcher")
end)

check.test("preload holds the native modules and ffi", function()
  for _, name in ipairs({ "profiler", "morvex.pack.core", "zip", "zlib", "bit", "lfs", "socket.core",
                          "mime.core", "sqlite", "lua51-lanes", "posix_c", "ffi" }) do
    check.eq(type(package.preload[name]), "function", name)
  end
end)

-- The engine's own libraries enter their submodules in preload as well.
local function engine_module(name)
  return name:match("^jit%.") or name:match("^string%.") or name:match("^table%.")
      or name:match("^thread%.")
end

check.test("the system's native modules return fresh tables and set no global", function()
  for name in pairs(package.preload) do
    if not dependency_modules[name] and not engine_module(name) then
      local before = {}
      for k in pairs(_G) do before[k] = true end
      local m = package.preload[name](name)
      check.eq(type(m), "table", name)
      check.ok(m ~= package.preload[name](name), name .. " returns a fresh table")
      for k in pairs(_G) do
        check.ok(before[k], name .. " set the global " .. tostring(k))
      end
    end
  end
end)

check.test("bit is LuaBitOp, as module and global", function()
  local bit = require "bit"
  check.eq(_G.bit, bit)
  check.eq(bit.tohex(255, 4), "00ff")
  check.eq(bit.band(0xff00, 0x0ff0), 0x0f00)
end)

check.test("a built-in module is found with no file on disk", function()
  local s = require "morvex.string"
  check.eq(type(s.parse_defines), "function")
  local info = debug.getinfo(s.parse_defines, "S")
  check.eq(info.source, "morvex.string")
  check.eq(info.short_src, '[string "morvex.string"]')
end)

check.test("an error in a built-in module names the chunk by the module name", function()
  local s = require "morvex.string"
  local err = check.raises(function() s.parse_defines(nil, "GL_") end)
  check.ok(err:find('^%[string "morvex%.string"%]:%d+:'), err)
end)

check.test("a file on package.path overrides the built-in copy", function()
  local dir = check.tmpdir("override")
  check.tree(dir, { ["morvex/string.lua"] = "return { from_file = true }\n" })
  local r = check.morvex_run({ "-e", "io.write(tostring(require('morvex.string').from_file))" },
    { cwd = dir, env = { LUA_PATH = "./?.lua" } })
  check.eq(r.out, "true")
  check.eq(r.status, 0)
end)

check.test("a name nothing holds ends with the built-in searcher's text", function()
  local ok, err = pcall(require, "no.such.module")
  check.eq(ok, false)
  check.ok(err:sub(-#"\n\tno str 'no.such.module'") == "\n\tno str 'no.such.module'", err)
  check.ok(not err:find("no zips", 1, true), "no archive text before morvex.zips is loaded")
end)

check.test("the archive searcher forwards to morvex.zips once it is loaded", function()
  local searcher = package.loaders[5]
  check.eq(select("#", searcher("anything")), 0)
  local saved = package.loaded["morvex.zips"]
  package.loaded["morvex.zips"] = { loader = function(name) return "\n\tfake " .. name end }
  check.eq(searcher("anything"), "\n\tfake anything")
  package.loaded["morvex.zips"] = { }  -- a table without loader
  check.eq(select("#", searcher("anything")), 0)
  package.loaded["morvex.zips"] = saved
end)

check.test("the built-in searcher checks its argument", function()
  check.raises(function() package.loaders[6]({}) end, "bad argument #1")
  check.eq(package.loaders[6]("nothing.at.all"), "\n\tno str 'nothing.at.all'")
end)

-- (The engine's own require reads a name only up to a zero byte, so those
-- names are asked of the searcher alone.)
check.cases("the built-in searcher matches whole names, byte for byte", {
  { name = "a zero byte after a module's name", module = "morvex.pack\0x", searcher_only = true },
  { name = "a zero byte at the end", module = "morvex.pack\0", searcher_only = true },
  { name = "a prefix of a module's name", module = "morvex.pac" },
  { name = "a longer name", module = "morvex.packs" },
  { name = "another case", module = "Morvex.pack" },
}, function(c)
  local text = "\n\tno str '" .. c.module .. "'"
  check.eq(package.loaders[6](c.module), text)
  if c.searcher_only then return end
  local ok, err = pcall(require, c.module)
  check.eq(ok, false)
  check.eq(err:sub(-#text), text)
end)

check.test("the dependencies' script parts are built in", function()
  for _, name in ipairs({ "socket", "socket.url", "socket.http", "socket.ftp", "socket.smtp",
                          "socket.tp", "ltn12", "mime", "coxpcall", "posix", "lanes",
                          "profiler.summary" }) do
    check.ok(package.loaders[6](name) ~= nil and type(package.loaders[6](name)) == "function", name)
  end
end)

check.test("socket.protect lets the protected function yield", function()
  local socket = require "socket"
  local f = socket.protect(function(a)
    local reply = coroutine.yield("asked " .. a)
    if reply == "fail" then error({ "as a table" }) end
    if reply == "raise" then error("plain error", 0) end
    return "got " .. reply
  end)
  local co = coroutine.wrap(function(a, b) return f(a) end)
  check.eq(co("x"), "asked x")
  check.eq(co("reply"), "got reply")
  local co2 = coroutine.wrap(function() return f("y") end)
  co2()
  local r1, r2 = co2("fail")
  check.eq(r1, nil)
  check.eq(r2, "as a table")
  local co3 = coroutine.wrap(function() return f("z") end)
  co3()
  check.raises(function() co3("raise") end, "plain error")
end)

check.test("embedding refuses a module given twice", function()
  local dir = check.tmpdir("embed")
  check.write(dir .. "/a.lua", "return 1\n")
  check.write(dir .. "/manifest", "a\t" .. dir .. "/a.lua\na\t" .. dir .. "/a.lua\n")
  local r = check.run({ args = check.target(check.build .. "/embed/embed", dir .. "/out.cpp",
    dir .. "/manifest") })
  check.eq(r.status, 1)
  check.contains(r.err, "module a is given twice")
end)

-- The built-in rows are the engine's bytecode, made when the executable was
-- built: each must carry what compiling its source under its bare name
-- gives, for every function in it: chunk name, the lines it spans, the line
-- of each instruction and its upvalue names.  (Whole dumps are not
-- compared: the engine writes a table constant's keys in hash order, which
-- differs between processes.)
local jutil = require "jit.util"

local function line_record(f, out)
  local info = jutil.funcinfo(f)
  out[#out + 1] = string.format("%s %d-%d %d", info.source, info.linedefined,
                                info.lastlinedefined, info.bytecodes)
  local lines = {}
  for pc = 1, info.bytecodes - 1 do lines[#lines + 1] = jutil.funcinfo(f, pc).currentline end
  out[#out + 1] = table.concat(lines, ",")
  for i = 0, info.upvalues - 1 do out[#out + 1] = tostring(jutil.funcuvname(f, i)) end
  for i = -1, -info.gcconsts, -1 do
    local k = jutil.funck(f, i)
    if type(k) == "proto" then line_record(k, out) end
  end
  return out
end

check.test("every built-in module of the lua/ tree is its source's compile, line information and all", function()
  local lfs = require "lfs"
  local root = check.src .. "/lua"
  local seen = 0
  local function walk(dir, prefix)
    for entry in lfs.dir(dir) do
      local path = dir .. "/" .. entry
      if entry:sub(1, 1) == "." then
      elseif lfs.attributes(path, "mode") == "directory" then
        walk(path, prefix .. entry .. ".")
      elseif entry:match("%.lua$") then
        local name = (prefix .. entry:gsub("%.lua$", "")):gsub("%.init$", "")
        local chunk = package.loaders[6](name)
        check.eq(type(chunk), "function", name)
        local source = assert(check.read(path))
        if source:sub(1, 2) == "#!" then source = "--" .. source end
        local compiled = assert(loadstring(source, name))
        local got, want = line_record(chunk, {}), line_record(compiled, {})
        check.ok(#want >= 2, name)
        check.same(got, want, name)
        seen = seen + 1
      end
    end
  end
  walk(root, "")
  check.ok(seen > 0, "no module found under " .. root)
end)

check.test("errors and tracebacks in built-in modules name the source's lines", function()
  local s = require "morvex.string"
  local source = assert(check.read(check.src .. "/lua/morvex/string.lua"))
  local line, inside = 0, false
  local want
  for text in (source .. "\n"):gmatch("([^\n]*)\n") do
    line = line + 1
    if text:find("^function M%.parse_defines%(") then inside = true end
    if inside and text:find("for line in gmatch(text,", 1, true) then want = line break end
  end
  check.ok(want, "the line that reads the text")
  local err = check.raises(function() s.parse_defines(nil, "GL_") end)
  check.eq(err:match('^%[string "morvex%.string"%]:(%d+):'), tostring(want), err)
  local ok, trace = xpcall(function() s.parse_defines(nil, "GL_") end, debug.traceback)
  check.eq(ok, false)
  check.contains(trace, '\n\t[string "morvex.string"]:' .. want .. ": in function")
end)

check.cases("embedding refuses what the table cannot hold, and keeps what does not compile as text", {
  { name = "a zero byte in a source", source = "return '\0'\n", status = 1, err = "holds a zero byte" },
  { name = "a source that does not compile", source = "local x = \n", status = 0,
    err = "embed: warning: a does not compile, stored as text: [string \"a\"]:2:",
    out = "    \"local x = \\n\";\n", size = "chunk_0, 0}" },
  { name = "a source that compiles", source = "return 1\n", status = 0, err = "",
    out = "\"\\033LJ", size = "chunk_0, [1-9]%d*}" },
}, function(c)
  local dir = check.tmpdir("embed")
  check.write(dir .. "/a.lua", c.source)
  check.write(dir .. "/manifest", "a\t" .. dir .. "/a.lua\n")
  local r = check.run({ args = check.target(check.build .. "/embed/embed", dir .. "/out.cpp",
    dir .. "/manifest") })
  check.eq(r.status, c.status, r.err)
  if c.err == "" then check.eq(r.err, "") else check.contains(r.err, c.err) end
  if c.out then
    local made = assert(check.read(dir .. "/out.cpp"))
    check.contains(made, c.out)
    check.ok(made:find(c.size), made)
  end
end)

check.done()
