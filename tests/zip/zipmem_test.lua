-- zip.open_mem: archives held in strings and raw buffers read like the same
-- archives opened from files, keep their bytes alive, and refuse bad data
-- with a message.
local check = require "check"
local zip = require "zip"
local pack = require "morvex.pack"

local function lines(n, word)
  local t = {}
  for i = 1, n do t[i] = word .. " line " .. i end
  return table.concat(t, "\n")
end

local members = {
  ["top.txt"] = "stored at the top\n",
  ["lua/a/b/deep.lua"] = "return 'deep'\n",
  ["data/big.txt"] = lines(3000, "deflated"),
  ["data/raw.bin"] = string.rep("\0\1\2\255", 50),
  ["data/other.txt"] = lines(2000, "other"),
}
local stored = { "top.txt", "data/raw.bin" }
local path = check.zip(check.tmpdir("fixture") .. "/test.zip", members, stored)
local bytes = check.read(path)

local function raw_buffer(s)
  local buf = pack.alloc(#s)
  pack.save_array({ s }, { #s }, 0, nil, buf)
  return buf
end

local function listing(z)
  local t = {}
  for f in z:files() do
    t[f.filename] = { f.compressed_size, f.uncompressed_size }
  end
  return t
end

check.test("the fixture has stored and deflated members", function()
  local z = assert(zip.open(path))
  local sizes = listing(z)
  check.eq(sizes["top.txt"][1], sizes["top.txt"][2], "top.txt stored")
  check.ok(sizes["data/big.txt"][1] < sizes["data/big.txt"][2] / 4, "big.txt deflated")
  z:close()
end)

check.cases("an archive in memory reads like the archive file", {
  { name = "string", source = function() return bytes end },
  { name = "raw buffer", source = function() return raw_buffer(bytes) end },
}, function(c)
  local file = assert(zip.open(path))
  local mem, err = zip.open_mem(c.source())
  check.eq(err, nil)
  check.eq(zip.type(mem), "zip file")
  check.eq(getmetatable(mem), getmetatable(file))
  check.same(listing(mem), listing(file))
  for name, text in pairs(members) do
    local f = assert(mem:open(name), name)
    check.eq(f:read("*a"), text, name)
    f:close()
  end
  local missing = { mem:open("no/such.txt") }
  check.eq(missing[1], nil)
  check.eq(#missing, 2, "nil and a message")
  mem:close()
  file:close()
end)

check.test("two members read alternately in small pieces get their own bytes", function()
  for _, z in ipairs({ assert(zip.open_mem(bytes)), assert(zip.open(path)) }) do
    local a, b = assert(z:open("data/big.txt")), assert(z:open("data/other.txt"))
    local c = assert(z:open("top.txt"))
    local got = { a = {}, b = {}, c = {} }
    local open = { a = a, b = b, c = c }
    local sizes = { a = 7, b = 13, c = 3 }
    repeat
      local any = false
      for _, k in ipairs({ "a", "b", "c" }) do
        local piece = open[k]:read(sizes[k])
        if piece then
          got[k][#got[k] + 1] = piece
          any = true
        end
      end
    until not any
    check.eq(table.concat(got.a), members["data/big.txt"])
    check.eq(table.concat(got.b), members["data/other.txt"])
    check.eq(table.concat(got.c), members["top.txt"])
    a:close(); b:close(); c:close()
    z:close()
  end
end)

check.cases("data that is no archive gives nil and a message", {
  { name = "table", arg = {}, msg = "no zip data" },
  { name = "nil", arg = nil, msg = "no zip data" },
  { name = "boolean", arg = true, msg = "no zip data" },
  { name = "function", arg = print, msg = "no zip data" },
  { name = "light userdata", arg = debug.upvalueid(check.test, 1), msg = "no zip data" },
  { name = "empty string", arg = "", msg = "could not open zip mem file" },
  { name = "text", arg = "this is not a zip archive", msg = "could not open zip mem file" },
  { name = "number", arg = 12, msg = "could not open zip mem file" },
  { name = "no end record", arg = bytes:sub(1, -23), msg = "could not open zip mem file" },
  { name = "first half", arg = bytes:sub(1, #bytes / 2), msg = "could not open zip mem file" },
  { name = "raw buffer of zeros", arg = raw_buffer(string.rep("\0", 64)), msg = "could not open zip mem file" },
}, function(c)
  local r = { zip.open_mem(c.arg) }
  check.eq(r[1], nil)
  check.eq(r[2], c.msg)
  check.eq(#r, 2)
end)

check.test("further arguments are ignored", function()
  local z = assert(zip.open_mem(bytes, "junk", 3))
  check.eq(z:open("top.txt"):read("*a"), members["top.txt"])
end)

-- A copy of the archive that nothing else holds: the engine keeps one
-- string per content, so each copy gets a zip comment of its own.
local copies = 0
local function fresh_copy(s)
  assert(s:sub(-2) == "\0\0", "the fixture has no comment")
  copies = copies + 1
  local comment = string.format("copy %08d", copies)
  return s:sub(1, -3) .. string.char(#comment, 0) .. comment
end

-- Frees what can be freed and fills the heap with new blocks of the same
-- sizes, so freed archive bytes would be overwritten.
local function churn(size)
  collectgarbage("collect")
  collectgarbage("collect")
  local junk = {}
  for i = 1, 64 do junk[#junk + 1] = string.rep(string.char(i), size + 32 - i) end
  for i = 1, 64 do junk[#junk + 1] = pack.alloc(size + 32 - i) end
  collectgarbage("collect")
  return junk
end

check.cases("the archive keeps its bytes alive", {
  { name = "string", source = function() return fresh_copy(bytes) end },
  { name = "raw buffer", source = function() return raw_buffer(bytes) end },
}, function(c)
  local z = assert(zip.open_mem(c.source()))
  local keep = churn(#bytes)
  check.eq(z:open("data/big.txt"):read("*a"), members["data/big.txt"])
  check.eq(z:open("top.txt"):read("*a"), members["top.txt"])

  -- An open member outlives the archive handle and still reads.
  local f = assert(z:open("data/other.txt"))
  local first = f:read(100)
  z = nil
  keep = churn(#bytes)
  check.eq(first .. f:read("*a"), members["data/other.txt"])
  f:close()
  keep = churn(#bytes)
end)

check.test("many archives opened and dropped leave nothing behind", function()
  for i = 1, 300 do
    local z = assert(zip.open_mem(fresh_copy(bytes)))
    if i % 3 == 0 then
      z:close()
    elseif i % 5 == 0 then
      z:open("top.txt")
    end
  end
  collectgarbage("collect")
  collectgarbage("collect")
  local z = assert(zip.open_mem(bytes))
  check.eq(z:open("top.txt"):read("*a"), members["top.txt"])
end)

check.cases("closing an archive with a member open", {
  { name = "file", open = function() return zip.open(path) end, close = function(z) return z:close() end },
  { name = "memory", open = function() return zip.open_mem(bytes) end, close = function(z) return z:close() end },
  { name = "zip.close", open = function() return zip.open_mem(bytes) end, close = zip.close },
}, function(c)
  local z = assert(c.open())
  local f = assert(z:open("data/big.txt"))
  check.eq(c.close(z), true)
  check.eq(zip.type(z), "closed zip file")
  check.raises(function() z:files() end, "attempt to use a closed zip file")
  check.raises(function() z:close() end, "attempt to use a closed zip file")
  check.eq(f:read("*a"), members["data/big.txt"], "the member still reads")
  f:close()
  check.raises(function() z:open("top.txt") end, "attempt to use a closed zip file")
end)

check.cases("an archive's __gc run by hand and then by the collector closes it once", {
  { name = "memory", open = function() return zip.open_mem(bytes) end },
  { name = "file", open = function() return zip.open(path) end },
}, function(c)
  local z = assert(c.open())
  local f = assert(z:open("data/big.txt"))
  getmetatable(z).__gc(z)
  check.raises(function() z:files() end, "attempt to use a closed zip file")
  check.eq(f:read("*a"), members["data/big.txt"], "the open member still reads")
  f:close()
  getmetatable(z).__gc(z)
  z, f = nil, nil
  collectgarbage("collect")
  collectgarbage("collect")
end)

check.test("a name holding a zero byte is refused, not cut at that byte", function()
  local base = path:gsub("%.zip$", "")
  check.ok(zip.openfile(base .. "/top.txt"), "openfile finds the member by the archive's name")
  check.raises(function() zip.open(path .. "\0.txt") end,
    "bad argument #1 to 'open' (file name holds a zero byte)")
  check.raises(function() zip.openfile(base .. "/top.txt\0.lua") end,
    "bad argument #1 to 'openfile' (file name holds a zero byte)")
  for _, z in ipairs({ assert(zip.open(path)), assert(zip.open_mem(bytes)) }) do
    check.raises(function() z:open("top.txt\0junk") end,
      "bad argument #1 to 'open' (file name holds a zero byte)")
    local f = assert(z:open("top.txt"), "names without one still open")
    check.eq(f:read("*a"), members["top.txt"])
    f:close()
    z:close()
  end
  local z, err = zip.open(path .. ".none")
  check.eq(z, nil)
  check.ok(err, "a missing archive still answers nil and a message")
end)

check.test("the module", function()
  check.eq(zip._VERSION, "LuaZip 1.2.3.mem")
  for _, name in ipairs({ "open_mem", "open", "close", "type", "openfile" }) do
    check.eq(type(zip[name]), "function", name)
  end
end)

-- The compressed bytes of the first member (a local header of 30 bytes,
-- then the name and the extra field), overwritten with 0xff: such data
-- does not inflate.
local function spoil_first_member(s)
  local name_len = s:byte(27) + 256 * s:byte(28)
  local extra_len = s:byte(29) + 256 * s:byte(30)
  local size = s:byte(19) + 256 * s:byte(20)
  local at = 30 + name_len + extra_len
  return s:sub(1, at) .. string.rep("\255", size) .. s:sub(at + size + 1)
end

check.test("a member that does not inflate reads as nil and a message", function()
  local good = check.read(check.zip(check.tmpdir("spoilt") .. "/spoilt.zip", {
    ["a.txt"] = lines(200, "a"),
  }))
  local z = assert(zip.open_mem(spoil_first_member(good)))
  for _, formats in ipairs({ {}, { "*l" }, { "*a" }, { 10 }, { 0, "*a" } }) do
    local f = assert(z:open("a.txt"))
    local r = { f:read(unpack(formats)) }
    check.eq(r[1], nil, table.concat(formats, " "))
    check.eq(r[2], "damaged zip member")
    f:close()
  end
  local f = assert(z:open("a.txt"))
  check.raises(function() for _ in f:lines() do end end, "damaged zip member")
  f:close()
  z:close()
end)

check.test("members read by lines, counts and formats", function()
  local text = "one\n\nthree\r\nlast"
  local z = assert(zip.open_mem(check.read(check.zip(check.tmpdir("formats") .. "/f.zip", {
    ["d.txt"] = text, ["s.txt"] = text, ["e.txt"] = "",
  }, { "s.txt" }))))
  for _, name in ipairs({ "d.txt", "s.txt" }) do
    local f = assert(z:open(name))
    local got = {}
    for l in f:lines() do got[#got + 1] = l end
    check.same(got, { "one", "", "three\r", "last" }, name .. " lines")
    check.eq(f:read(), nil, "at the end")
    check.eq(f:read("*a"), "", "*a at the end")
    check.eq(f:read(0), nil, "0 at the end")
    f:seek("set", 0)
    check.eq(f:read(0), "", "0 before the end")
    check.same({ f:read("*l", 2, "*a", 1) }, { "one", "\nt", "hree\r\nlast", nil })
    f:seek("set", 0)
    check.eq(f:read(-1), text, "a negative count reads the rest")
    check.raises(function() f:read("*n") end, "invalid format")
    check.raises(function() f:read("l") end, "invalid option")
    check.raises(function() f:read({}) end, "invalid option")
    local it = f:lines()
    f:close()
    check.raises(function() f:read() end, "attempt to use a closed zip file")
    check.raises(it, "file is already closed")
  end
  local e = assert(z:open("e.txt"))
  check.same({ e:read("*a") }, { "" })
  check.eq(e:read(1), nil)
  z:close()
end)

-- Every single damaged byte must give an error or other bytes, never a crash
-- or a read outside the data (the sanitizer build watches).
check.test("damaged archives never crash", function()
  local small = check.read(check.zip(check.tmpdir("small") .. "/small.zip", {
    ["a.txt"] = lines(40, "a"), ["b/c.txt"] = "stored\n",
  }, { "b/c.txt" }))
  for i = 1, #small do
    for _, v in ipairs({ 0, 255 }) do
      local damaged = small:sub(1, i - 1) .. string.char(v) .. small:sub(i + 1)
      local z = zip.open_mem(damaged)
      if z then
        for f in z:files() do
          local m = z:open(f.filename)
          if m then
            pcall(m.read, m, 5)
            pcall(m.read, m, "*a")
            m:close()
          end
        end
        z:close()
      end
    end
  end
end)

check.done()
