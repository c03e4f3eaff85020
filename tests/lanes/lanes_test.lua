-- Lanes: parallel lanes with results, lindas between them, cancellation,
-- errors, what is copied into a lane, and the module registry in lane states.
local check = require "check"
local lanes = require "lanes"

local format = string.format

-- Waits (without sleeping a fixed time) until the lane shows `status`.
local function await_status(h, status)
  local linda = lanes.linda()
  for _ = 1, 2000 do
    if h.status == status then return end
    linda:receive(0.005, "tick")
  end
  error("lane never became " .. status .. " (it is " .. h.status .. ")", 2)
end

check.test("the module sets the global lanes and offers its interface", function()
  check.eq(_G.lanes, lanes)
  for _, name in ipairs({ "gen", "linda", "now_secs", "genlock", "genatomic" }) do
    check.eq(type(lanes[name]), "function", name)
  end
  check.ok(math.abs(lanes.now_secs() - os.time()) < 2)
end)

check.test("many lanes run in parallel and each gives its results", function()
  local square = lanes.gen("*", function(n, tag)
    local s = 0
    for i = 1, n do s = s + i end
    return n * n, tag .. n, s
  end)
  local handles = {}
  for i = 1, 32 do handles[i] = square(i, "lane") end
  for i = 1, 32 do
    check.eq(handles[i][1], i * i)
    check.eq(handles[i][2], "lane" .. i)
    check.eq(handles[i][3], i * (i + 1) / 2)
    check.eq(handles[i].status, "done")
    check.same({ handles[i]:join() }, { i * i, "lane" .. i, i * (i + 1) / 2 })
  end
end)

check.test("two lanes that wait for each other both finish: they really run at once", function()
  local linda = lanes.linda()
  local ping = lanes.gen("*", function(l)
    for i = 1, 50 do
      l:send("to_pong", i)
      local reply = l:receive(5, "to_ping")
      if reply ~= i + 1000 then return "bad reply " .. tostring(reply) end
    end
    return "ping done"
  end)(linda)
  local pong = lanes.gen("*", function(l)
    for _ = 1, 50 do
      local v = l:receive(5, "to_pong")
      if not v then return "timed out" end
      l:send("to_ping", v + 1000)
    end
    return "pong done"
  end)(linda)
  check.eq(ping[1], "ping done")
  check.eq(pong[1], "pong done")
end)

check.test("a producer and a consumer share a bounded linda queue", function()
  local linda = lanes.linda()
  linda:limit("items", 2)
  local producer = lanes.gen("*", function(l, n)
    local refused = 0
    for i = 1, n do
      while not l:send(0.01, "items", { index = i, text = string.rep("x", i) }) do
        refused = refused + 1
      end
    end
    l:send("items", "end")
    return refused
  end)(linda, 20)
  local got = {}
  while true do
    local v, key = linda:receive(5, "items")
    check.eq(key, "items")
    if v == "end" then break end
    got[#got + 1] = v.index
    check.eq(v.text, string.rep("x", v.index))
  end
  local want = {}
  for i = 1, 20 do want[i] = i end
  check.same(got, want)
  check.ok(producer[1] >= 0)
  -- Nothing left: a receive with a timeout gives nil.
  local t0 = lanes.now_secs()
  check.eq(linda:receive(0.05, "items"), nil)
  check.ok(lanes.now_secs() - t0 >= 0.04, "waited for the timeout")
end)

check.test("send at the limit times out, set ignores the limit, get peeks", function()
  local linda = lanes.linda()
  linda:limit("k", 1)
  check.eq(linda:send(0, "k", "first"), true)
  check.eq(linda:send(0, "k", "second"), false)
  check.eq(linda:get("k"), "first")
  check.eq(linda:get("k"), "first", "get leaves the value")
  linda:set("k", "replaced")
  check.eq(linda:receive(0, "k"), "replaced")
  check.eq(linda:receive(0, "k"), nil)
  linda:limit("k", nil)
  for i = 1, 5 do check.eq(linda:send(0, "k", i), true) end
  linda:set("k")
  check.eq(linda:get("k"), nil, "set without a value empties the key")
  check.eq(linda:send("k", 1, 2, 3), true, "several values at once")
  check.same({ linda:receive(0, "k") }, { 1, "k" })
  check.same({ linda:receive(0, "other", "k") }, { 2, "k" }, "the first key that has a value")
end)

check.cases("keys of every kind that a linda takes", {
  { key = "name" }, { key = 42 }, { key = true }, { key = 1.5 },
}, function(c)
  local linda = lanes.linda()
  linda:send(nil, c.key, "v")
  check.same({ linda:receive(0, c.key) }, { "v", c.key })
end)

check.cases("linda operations refuse bad arguments", {
  { name = "table key", fn = function(l) l:send({}, 1) end, want = "key expected" },
  { name = "nil value", fn = function(l) l:send("k", 1, nil) end, want = "cannot send a nil value" },
  { name = "no value", fn = function(l) l:send("k") end, want = "no value to send" },
  { name = "no key", fn = function(l) l:receive(1) end, want = "key expected" },
  { name = "negative limit", fn = function(l) l:limit("k", -1) end, want = "limit must be a whole number" },
  { name = "userdata value", fn = function(l) l:send("k", io.stdout) end, want = "cannot copy a userdata" },
  { name = "coroutine value", fn = function(l) l:send("k", coroutine.create(print)) end,
    want = "cannot copy a thread" },
  { name = "not a linda", fn = function(l) l.send({}, "k", 1) end, want = "lanes.linda expected" },
}, function(c)
  local linda = lanes.linda()
  check.raises(function() c.fn(linda) end, c.want)
  check.eq(linda:receive(0, "k"), nil, "nothing was queued")
end)

check.cases("every linda operation refuses a NaN key", {
  { name = "send", fn = function(l) l:send(nil, 0 / 0, "v") end, arg = 3 },
  { name = "send after a timeout", fn = function(l) l:send(0, 0 / 0, "v") end, arg = 3 },
  { name = "receive", fn = function(l) l:receive(0, 0 / 0) end, arg = 3 },
  { name = "receive, a later key", fn = function(l) l:receive(0, "k", 0 / 0) end, arg = 4 },
  { name = "set", fn = function(l) l:set(0 / 0, "v") end, arg = 2 },
  { name = "get", fn = function(l) l:get(0 / 0) end, arg = 2 },
  { name = "limit", fn = function(l) l:limit(0 / 0, 1) end, arg = 2 },
}, function(c)
  local linda = lanes.linda()
  local err = check.raises(function() c.fn(linda) end, "a key cannot be NaN")
  check.contains(err, "bad argument #" .. (c.arg - 1))
  -- The linda and the keeper go on working.
  check.eq(linda:send("k", "after"), true)
  check.same({ linda:receive(0, "k") }, { "after", "k" })
end)

check.test("a value the receiver cannot take stays queued for another", function()
  local linda = lanes.linda()
  linda:send("k", { fmt = string.format })
  local h = lanes.gen("base", function(l) return pcall(l.receive, l, 0, "k") end)(linda)
  local ok, err = h:join()
  check.eq(ok, false)
  check.contains(err, "cannot copy the C function 'string.format'")
  check.eq(linda:receive(0, "k").fmt, string.format)
end)

check.test("receivers in several lanes take every value exactly once", function()
  local linda = lanes.linda()
  local consumer = lanes.gen("*", function(l)
    local got = {}
    while true do
      local v = l:receive(10, "jobs")
      if v == nil or v == "stop" then break end
      got[#got + 1] = v
    end
    return got
  end)
  local hs = {}
  for i = 1, 4 do hs[i] = consumer(linda) end
  for i = 1, 400 do linda:send("jobs", i) end
  for _ = 1, 4 do linda:send("jobs", "stop") end
  local seen = {}
  for i = 1, 4 do
    for _, v in ipairs(hs[i][1]) do
      check.eq(seen[v], nil, "received twice: " .. v)
      seen[v] = true
    end
  end
  for i = 1, 400 do check.ok(seen[i], "never received: " .. i) end
end)

-- The keeper runs out of memory in a child whose address space is limited
-- to what it has at the start and 200 MB: the send that finds no memory
-- fails with a clear error, and once the data is dropped all goes on.
-- A process that starts with more than 2 GB of address space (a sanitizer
-- build, or a run under an emulator, which reserve their own) skips this:
-- the limit would stop the reservation, not the keeper.
check.test("a keeper out of memory fails the operation, not the process", function()
  local dir = check.tmpdir("keeper-memory")
  check.write(dir .. "/size.lua", [[
    require "lanes"
    lanes.linda():set("k", 1)
    local f = io.open("/proc/self/status")
    io.write(f and f:read("*a"):match("VmSize:%s*(%d+)") or "")
  ]])
  check.write(dir .. "/fill.lua", [[
    require "lanes"
    local l = lanes.linda()
    local t = {}
    for i = 1, 100000 do t[i] = i end
    local sent, err = 0, nil
    while sent < 100000 do
      local ok, e = pcall(l.send, l, "k", t)
      if not ok then err = e break end
      sent = sent + 1
    end
    io.write(tostring(err), "\n")
    l:set("k")
    for i = 1, 20 do l:set("other", { i }) end
    assert(l:get("other")[1] == 20)
    io.write("went on\n")
  ]])
  local size = tonumber(check.run({ args = { check.morvex, "size.lua" }, cwd = dir }).out)
  if not size or size > 2 * 1024 * 1024 then return end  -- kB
  local r = check.run({ cmd = "ulimit -v " .. (size + 200000) .. " && exec timeout -s KILL 60 " ..
    check.quote(check.morvex) .. " fill.lua", cwd = dir })
  check.eq(r.out, "linda: not enough memory\nwent on\n")
  check.eq(r.status, 0)
end)

check.test("a lane waiting on a linda is cancelled and ends as cancelled", function()
  local linda = lanes.linda()
  local h = lanes.gen("*", function(l) return l:receive("never") end)(linda)
  await_status(h, "waiting")
  check.eq(h:cancel(5), true)
  check.eq(h.status, "cancelled")
  check.eq(select("#", h:join()), 0)
  check.eq(h[1], nil, "no results, no error")
end)

check.test("a busy lane stops through cancelstep or cancel_test", function()
  local linda = lanes.linda()
  local spin = lanes.gen("*", { cancelstep = 50 }, function(l)
    l:send("started", true)
    local x = 0
    while true do x = x + 1 end
  end)(linda)
  local polite = lanes.gen("*", function(l)
    l:send("started", true)
    while not cancel_test() do end
    return "saw the request"
  end)(linda)
  check.ok(linda:receive(5, "started"))
  check.ok(linda:receive(5, "started"))
  check.eq(spin:cancel(5), true)
  check.eq(spin.status, "cancelled")
  check.eq(polite:cancel(5), true)
  check.eq(polite.status, "done")
  check.eq(polite[1], "saw the request")
end)

check.test("cancel without a wait reports a lane that is still running", function()
  -- The lane reaches no cancel point (a linda call) until the test has
  -- seen cancel report it running: it waits for a file to appear, which is
  -- no cancel point, so how fast either side runs does not matter.
  local gate = os.tmpname()
  os.remove(gate)
  local linda = lanes.linda()
  local h = lanes.gen("*", function(l, gate)
    l:send("started", true)
    local deadline = os.time() + 60
    local x = 0
    repeat
      for i = 1, 100000 do x = x + i end
      local f = io.open(gate)
      if f then f:close() end
    until f or os.time() > deadline
    -- The cancel point: the wait ends at once if the cancel was asked for,
    -- or when it is.
    l:receive(60, "stop")
    return x
  end)(linda, gate)
  check.ok(linda:receive(5, "started"))
  check.eq(h:cancel(), false, "no cancel point reached yet")
  check.eq(h:join(0), nil, "join times out")
  -- Its next linda call is a cancel point.
  assert(io.open(gate, "w")):close()
  check.eq(h:cancel(10), true)
  check.eq(h.status, "cancelled")
  os.remove(gate)
end)

check.test("an error in a lane comes back with its place and traceback", function()
  local h = lanes.gen("*", function(x)
    local t = nil
    return t.field + x
  end)(1)
  local none, err, stack = h:join()
  check.eq(none, nil)
  check.ok(err:find("lanes_test.lua:%d+: attempt to index local 't'"), err)
  check.eq(type(stack), "table")
  check.ok(#stack >= 2)
  check.eq(stack[1], err)
  check.eq(stack[2], "stack traceback:")
  check.eq(h.status, "error")
  check.eq(h[-1], err)
  local raised = check.raises(function() return h[1] end)
  check.eq(raised, err)
end)

check.test("an error value that is not a string keeps its form", function()
  local h = lanes.gen(function() error({ code = 7, text = "custom" }) end)()
  local _, err = h:join()
  check.same(err, { code = 7, text = "custom" })
  local ok, raised = pcall(function() return h[2] end)
  check.eq(ok, false)
  check.same(raised, { code = 7, text = "custom" })
end)

check.test("finalizers run when a lane ends, with the error when it failed", function()
  local linda = lanes.linda()
  local gen = lanes.gen("*", function(l, fail)
    set_finalizer(function(err, stack)
      l:send("final", err == nil and "clean" or ("failed: " .. tostring(err):match("boom")))
    end)
    if fail then error("boom") end
    return "ok"
  end)
  check.eq(gen(linda, false)[1], "ok")
  check.eq(linda:receive(5, "final"), "clean")
  gen(linda, true):join()
  check.eq(linda:receive(5, "final"), "failed: boom")
end)

check.test("a lane requires built-in native and script modules", function()
  local h = lanes.gen("*", function()
    local bit = require "bit"
    local pack = require "morvex.pack"
    local mstring = require "morvex.string"
    local fields = pack.load(string.char(1, 2, 3, 4), { "u16", "a", "u16", "b" })
    local defs = mstring.parse_defines("#define GL_ONE 1\n#define GL_TWO 0x2\n", "GL_")
    return bit.tohex(0xbeef, 4), fields.a, fields.b, defs.ONE, defs.TWO
  end)()
  check.same({ h:join() }, { "beef", 513, 1027, 1, 2 })
end)

check.test("a lane with package has the same registry as the main state", function()
  -- What the engine's own string and table libraries add to the preload
  -- table comes with those libraries; this lane opens neither.
  local main, all = {}, {}
  for name in pairs(package.preload) do
    all[#all + 1] = name
    if not name:match("^string%.") and not name:match("^table%.") then main[#main + 1] = name end
  end
  table.sort(main)
  table.sort(all)
  local function preload_names()
    local names = {}
    for name in pairs(package.preload) do names[#names + 1] = name end
    return names
  end
  local function sorted(t)
    table.sort(t)
    return t
  end
  local h = lanes.gen("base,package", function(list)
    return list(), #package.loaders, table ~= nil, debug and "debug is open" or nil, type(jit)
  end)
  local names, loaders, has_table, debug_open, jit_type = h(preload_names):join()
  check.same(sorted(names), main)
  check.eq(loaders, 6, "the engine's four searchers, the archive and the built-in searcher")
  check.eq(has_table, false, "only the libraries named")
  check.eq(debug_open, nil)
  check.eq(jit_type, "table", "jit is open as in the main state")
  check.same(sorted(lanes.gen("*", function(list) return list() end)(preload_names):join()), all)
  -- The same state also finds built-in scripts.
  check.eq(lanes.gen("base package string math table", function()
    return type(require("morvex.string").parse_defines)
  end)()[1],
    "function")
end)

check.test("a lane loads the engine's ffi and the window layer that needs it", function()
  local h = lanes.gen("*", function()
    local ffi = require "ffi"
    local win = require "morvex.win"
    return ffi.abi("le") == require("ffi").abi("le"), type(ffi.new), type(win.create),
      jit.version == nil and "no version" or "version"
  end)()
  check.same({ h:join() }, { true, "function", "function", "version" })
end)

check.test("a lane whose library text leaves out package gets no registry", function()
  local h = lanes.gen("base,table,string,math", function()
    return package == nil, require == nil, type(string.format), type(table.concat)
  end)()
  check.same({ h:join() }, { true, true, "function", "function" })
  local bare = lanes.gen(function() return package, require, string, tostring(1) end)()
  check.same({ bare:join() }, { nil, nil, nil, "1" })
end)

check.test("gen refuses bad library texts and options", function()
  local f = function() end
  for _, c in ipairs({
    { args = { "base,nosuch", f }, want = "Bad library name: nosuch" },
    { args = { "*", { cancelstep = "often" }, f }, want = "bad cancelstep: often" },
    { args = { { priority = 5 }, f }, want = "bad priority: 5" },
    { args = { { colour = 1 }, f }, want = "unknown option: colour" },
    { args = { { globals = 1 }, f }, want = "globals must be a table" },
    { args = { "*" }, want = "the last argument must be the lane function, not string" },
    { args = {}, want = "no lane function given" },
    { args = { 1, f }, want = "must be a library text or an options table, not number" },
  }) do
    check.raises(function() lanes.gen(unpack(c.args)) end, c.want)
  end
end)

check.test("arguments, results and upvalues are deep copies", function()
  local shared = { "shared" }
  local cyclic = { name = "cycle" }
  cyclic.self = cyclic
  local counter = 10
  local function bump(n) counter = counter + n return counter end
  local function fact(n) return n <= 1 and 1 or n * fact(n - 1) end
  local class = { __index = { kind = function() return "instance" end } }
  local obj = setmetatable({ v = 3 }, class)
  local h = lanes.gen("*", function(t, a, b, nothing, str, num, flag)
    shared[1] = "changed in the lane"
    return t.list[2], t.list[3] == t.list[2], a == b, nothing, #str, str:byte(3), num, flag,
      t.cycle.self == t.cycle, bump(5), bump(1), fact(6), t.obj:kind(), t.obj.v,
      format("%05.1f", 2.5), 1 / 0, -1 / 0
  end)({ list = { 1, shared, shared }, cycle = cyclic, obj = obj }, shared, shared, nil,
    "a\0b\255", 0.25, false)
  check.same({ h:join() }, {
    [1] = { "changed in the lane" }, [2] = true, [3] = true, [4] = nil, [5] = 4, [6] = 98,
    [7] = 0.25, [8] = false, [9] = true, [10] = 15, [11] = 16, [12] = 720,
    [13] = "instance", [14] = 3, [15] = "002.5", [16] = 1 / 0, [17] = -1 / 0,
  })
  check.eq(select("#", h:join()), 17, "nils inside the results are kept")
  check.eq(shared[1], "shared", "the caller's table is untouched")
  check.eq(counter, 10, "the caller's upvalue is untouched")
end)

check.test("library tables and C functions are found again by name", function()
  local mstring = require "morvex.string"
  local concat = table.concat
  local h = lanes.gen("*", function()
    return concat({ "a", "b" }, "-"), type(mstring.parse_defines), mstring == require("morvex.string")
  end)()
  check.same({ h:join() }, { "a-b", "function", true })
  check.raises(function()
    lanes.gen("base", function() return format("%d", 1) end)()
  end, "cannot copy the C function 'string.format': its library is not open in the receiving state")
end)

check.test("a module reaches a lane without package as a copy of its table", function()
  local mstring = require "morvex.string"
  local h = lanes.gen("base,string,table,math", function()
    local defs = mstring.parse_defines("#define GL_ONE 1\n", "GL_")
    return defs.ONE, package == nil, mstring.parse_defines == mstring.parse_defines
  end)()
  check.same({ h:join() }, { 1, true, true })
  -- A library found again by name, and then a function of it (in that
  -- order): the function is a copy, the library is the receiver's own.
  local t = lanes.gen("*", function(v)
    return v[1] == require("morvex.string"), v[2]("#define GL_TWO 2\n", "GL_").TWO,
      v[2] ~= v[1].parse_defines
  end)({ mstring, mstring.parse_defines })
  check.same({ t:join() }, { true, 2, true })
  -- A library holding what cannot be copied goes by name, and fails only
  -- where it would have to be copied.
  local linda = lanes.linda()
  linda:set("io", io)
  check.eq(linda:get("io"), io)
  local r = lanes.gen("base", function(l) return pcall(l.get, l, "io") end)(linda)
  local ok, err = r:join()
  check.eq(ok, false)
  check.contains(err, "cannot copy")
end)

check.test("what cannot be copied is refused when the lane is made", function()
  check.raises(function() lanes.gen(function() end)(io.stdout) end, "cannot copy a userdata")
  local co = coroutine.create(print)
  check.raises(function() lanes.gen(function() return co end)() end, "cannot copy a thread")
  local deep = {}
  for _ = 1, 600 do deep = { deep } end
  check.raises(function() lanes.gen(function(t) end)(deep) end, "nested too deeply")
end)

check.test("a linda passed to lanes is the same linda everywhere", function()
  local linda = lanes.linda()
  local h = lanes.gen("*", function(a, t)
    a:send("from_lane", "hello")
    return a == t.again, a:deep(), tostring(a):match("^linda: ") ~= nil
  end)(linda, { again = linda })
  local same, id, named = h:join()
  check.eq(same, true, "one proxy per state")
  check.eq(id, linda:deep())
  check.eq(named, true)
  check.eq(linda:receive(1, "from_lane"), "hello")
  -- A linda sent through a linda.
  local carrier = lanes.linda()
  carrier:send("l", linda)
  check.eq(carrier:receive(0, "l"), linda)
end)

check.test("linda data lives in a keeper state that has the standard libraries", function()
  local linda = lanes.linda()
  -- C functions are found again by name on the way in and out.
  linda:send("f", { fmt = string.format, sort = table.sort })
  local t = linda:receive(0, "f")
  check.eq(t.fmt, string.format)
  check.eq(t.sort, table.sort)
  check.raises(function() linda:send("g", require("morvex.pack.core").load) end,
    "cannot copy the C function 'morvex.pack.core.load'")
end)

check.test("a script that ends while a lane waits still exits at once", function()
  local dir = check.tmpdir("exit")
  check.write(dir .. "/waits.lua", [[
    require "lanes"
    local linda = lanes.linda()
    handle = lanes.gen("*", function(l) return l:receive("never") end)(linda)
    while handle.status ~= "waiting" do linda:receive(0.001, "tick") end
    io.write("left waiting")
  ]])
  local r = check.morvex_run({ "waits.lua" }, { cwd = dir })
  check.eq(r.out, "left waiting")
  check.eq(r.err, "")
  check.eq(r.status, 0)
  check.write(dir .. "/quits.lua", [[
    require "lanes"
    handle = lanes.gen("*", function(l) return l:receive("never") end)(lanes.linda())
    os.exit(3)
  ]])
  r = check.morvex_run({ "quits.lua" }, { cwd = dir })
  check.eq(r.err, "")
  check.eq(r.status, 3)
end)

check.test("the globals option sets globals in the lane", function()
  local h = lanes.gen("*", { globals = { answer = 42, greet = function(n) return "hi " .. n end } },
    function() return answer, greet("lane") end)()
  check.same({ h:join() }, { 42, "hi lane" })
end)

check.test("a lock and an atomic counter shared by several lanes", function()
  local linda = lanes.linda()
  local add = lanes.genatomic(linda, "count", 0)
  local lock = lanes.genlock(linda, "lock", 1)
  -- Both are closures over the linda, so they are passed to the lanes as they are.
  local worker = lanes.gen("*", function(add, lock, l, n)
    for _ = 1, n do add(1) end
    for _ = 1, 10 do
      lock(1)
      local v = l:get("plain") or 0
      l:set("plain", v + 1)
      lock(-1)
    end
    return true
  end)
  local hs = {}
  for i = 1, 8 do hs[i] = worker(add, lock, linda, 100) end
  for i = 1, 8 do check.eq(hs[i][1], true) end
  check.eq(add(0), 800)
  check.eq(linda:get("plain"), 80)
end)

check.test("lanes can start lanes of their own", function()
  local h = lanes.gen("*", function()
    local lanes = require "lanes"
    local inner = lanes.gen("*", function(x) return x * 3 end)
    return inner(7)[1] + inner(1)[1]
  end)()
  check.eq(h[1], 24)
end)

check.test("a handle dropped while its lane runs leaves the lane to finish", function()
  local linda = lanes.linda()
  do
    lanes.gen("*", function(l)
      l:receive(5, "go")
      l:send("done", "finished alone")
    end)(linda)
  end
  collectgarbage()
  collectgarbage()
  linda:send("go", true)
  check.eq(linda:receive(5, "done"), "finished alone")
end)

check.test("status goes from running to done", function()
  local linda = lanes.linda()
  local h = lanes.gen("*", function(l) return l:receive(5, "go") end)(linda)
  await_status(h, "waiting")
  check.ok(h.status == "waiting")
  linda:send("go", "went")
  check.eq(h[1], "went")
  check.eq(h.status, "done")
  check.raises(function() return h.colour end, "unknown key in a lane handle: colour")
end)

-- getmetatable reaches a linda's finalizer: it takes only lindas, and a
-- proxy it has released refuses further use.
check.test("a linda's finalizer called by hand checks its argument and releases once", function()
  local l = lanes.linda()
  local gc = getmetatable(l).__gc
  check.raises(function() gc("x") end, "lanes.linda expected")
  check.raises(function() gc({}) end, "lanes.linda expected")
  local other = lanes.linda()
  check.ok(other:send("k", 1))
  gc(l)
  gc(l)
  check.raises(function() l:send("k", 1) end, "linda proxy already released")
  check.raises(function() l:receive(0, "k") end, "linda proxy already released")
  check.eq(tostring(l), "linda: released")
  check.same({ other:receive(0, "k") }, { 1, "k" }, "another linda is untouched")
end)

-- A linda released by hand is freed at the keeper's next operation, and a
-- new linda may then be made at its address: it must get a proxy of its
-- own, not the released one.
check.test("a new linda after one released by hand is a new, working proxy", function()
  local other = lanes.linda()
  local released = {}
  for i = 1, 50 do
    local l = lanes.linda()
    getmetatable(l).__gc(l)
    released[#released + 1] = l
    other:set("k", i)  -- a keeper operation frees the linda
    local new = lanes.linda()
    for _, old in ipairs(released) do check.ok(not rawequal(new, old), "a released proxy came back") end
    check.ok(new:send("k", i))
    check.same({ new:receive(0, "k") }, { i, "k" })
  end
end)

-- A finalizer that uses a linda, run by a collection step that a linda
-- operation's copying set off, must find the keeper free.  Run in a child
-- with a time limit, since a deadlock would hang it.
check.test("finalizers that use lindas run while linda operations copy values", function()
  local dir = check.tmpdir("finalizers")
  check.write(dir .. "/collect.lua", [[
    require "lanes"
    local function churn(l, other, rounds)
      collectgarbage("setpause", 50)
      collectgarbage("setstepmul", 1000)
      local payload = {}
      for i = 1, 100 do payload[i] = { i, "x" .. i } end
      local ran = 0
      for r = 1, rounds do
        for i = 1, 20 do
          local u = newproxy(true)
          getmetatable(u).__gc = function() ran = ran + 1; other:set("seen", r) end
        end
        -- A module loaded since the last copy makes the copy refresh its
        -- index of libraries first (allocating on the way in).
        package.loaded["churn" .. r] = {}
        l:send("k", payload)
        assert(#l:get("k") == 100)
        assert(l:receive(0, "k")[100][2] == "x100")
        l:set("k", payload)
        l:set("k")
      end
      return ran
    end
    local other = lanes.linda()
    local h = lanes.gen("*", churn)(lanes.linda(), other, 200)
    local here = churn(lanes.linda(), other, 200)
    local there = assert(h:join())
    io.write(here > 0 and there > 0 and "finalizers ran" or "no finalizer ran")
  ]])
  local r = check.run({ args = { "timeout", "-s", "KILL", "30", check.morvex, "collect.lua" }, cwd = dir })
  check.eq(r.err, "")
  check.eq(r.out, "finalizers ran")
  check.eq(r.status, 0, "a status of 137 is the time limit: the process deadlocked")
end)

check.done()
