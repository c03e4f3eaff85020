-- The profiler module and its summary: a profiled script writes a log of its
-- calls that profiler.summary reads back.
local check = require "check"
local profiler = require "profiler"
local summary = require "profiler.summary"

local header = "stack_level\tfile_defined\tfunction_name\tline_defined\tcurrent_line\tlocal_time\ttotal_time"

-- The log's lines as records.
local function log_lines(path)
  local text = check.read(path)
  check.ok(text, "log written")
  local lines = {}
  for line in text:gmatch("[^\n]+") do lines[#lines + 1] = line end
  check.eq(lines[1], header)
  local records = {}
  for i = 2, #lines do
    local level, source, name, defined, current, self_time, total =
      lines[i]:match("^(%d+)\t([^\t]*)\t([^\t]*)\t(%-?%d+)\t(%-?%d+)\t(%d+%.%d+)\t(%d+%.%d+)$")
    check.ok(level, "line " .. i .. " has the log's form: " .. lines[i])
    records[#records + 1] = {
      level = tonumber(level), source = source, name = name, defined = tonumber(defined),
      current = tonumber(current), self_time = tonumber(self_time), total = tonumber(total),
    }
  end
  return records
end

local function named(records, name)
  local found = {}
  for _, r in ipairs(records) do
    if r.name == name then found[#found + 1] = r end
  end
  return found
end

-- A script profiled in a child process, so the file and line numbers are known.
-- heavy's loop is long (about a tenth of a second here), so that it stays the
-- costliest function however long a loaded machine keeps the others waiting.
local script = [[
local profiler = require "profiler"
local function light(x) return x + 1 end
local function heavy()
  local s = 0
  for i = 1, 1e8 do s = s + i % 7 end
  return s
end
local function finish(x) return x end
local function outer()
  for i = 1, 5 do light(i) end
  heavy()
  local ok = pcall(function() error("caught") end)
  return finish(ok)
end
profiler.start(arg[1])
outer()
local co = coroutine.wrap(function() coroutine.yield(light(1)) end)
co()
assert(profiler.stop() == true)
light(0)
]]

local dir = check.tmpdir("prof")
check.write(dir .. "/work.lua", script)
local run = check.morvex_run({ "work.lua", "work.log" }, { cwd = dir })

check.test("a profiled script writes one line per call", function()
  check.eq(run.err, "")
  check.eq(run.status, 0)
  local records = log_lines(dir .. "/work.log")
  local light = named(records, "light")
  check.eq(#light, 6, "five calls from outer and one in the coroutine; none after stop")
  for _, r in ipairs(light) do
    check.eq(r.source, "work.lua")
    check.eq(r.defined, 2)
  end
  check.eq(light[1].current, 10, "the calling line")
  check.eq(light[6].current, 17)
  local outer = named(records, "outer")
  check.eq(#outer, 1)
  check.eq(outer[1].defined, 9)
  check.eq(outer[1].current, 16)
  local tail = named(records, "(tail call)")
  check.eq(#tail, 1, "finish, tail-called by outer")
  check.eq(tail[1].defined, 8)
  check.eq(outer[1].level + 1, light[1].level, "callees are one level deeper")
  check.eq(#named(records, "stop"), 0, "stop's own call is not logged")
  check.eq(#named(records, "start"), 0)
end)

check.test("times add up: a caller's total holds its callees", function()
  local records = log_lines(dir .. "/work.log")
  local outer = named(records, "outer")[1]
  local heavy = named(records, "heavy")[1]
  check.ok(heavy.total >= heavy.self_time)
  check.ok(outer.total >= heavy.total, "outer includes heavy")
  check.ok(outer.total >= outer.self_time)
  check.ok(heavy.self_time > 0, "the loop took measurable time")
end)

check.test("a function unwound by an error is still logged, inside its caller", function()
  local records = log_lines(dir .. "/work.log")
  local errors = named(records, "error")
  check.eq(#errors, 1)
  local pcalls = named(records, "pcall")
  check.eq(#pcalls, 1)
  check.ok(pcalls[1].total >= errors[1].total)
  check.ok(errors[1].level > pcalls[1].level)
end)

check.test("the summary ranks the costliest function first", function()
  local rows, total = summary.read(dir .. "/work.log")
  check.ok(rows, total)
  check.eq(rows[1].name, "heavy")
  check.eq(rows[1].source, "work.lua")
  check.eq(rows[1].line, 3)
  check.eq(rows[1].calls, 1)
  local light
  for _, row in ipairs(rows) do
    if row.name == "light" then light = row end
  end
  check.eq(light.calls, 6)
  local sum = 0
  for _, row in ipairs(rows) do sum = sum + row.local_time end
  check.near(sum, total, 1e-9)
end)

check.test("the summary prints a table, as a function and as a command", function()
  local r = check.morvex_run({ "-e", "os.exit(require('profiler.summary').main({ '-n', '2', 'work.log' }))" },
    { cwd = dir })
  check.eq(r.status, 0)
  local lines = {}
  for line in r.out:gmatch("[^\n]+") do lines[#lines + 1] = line end
  check.ok(lines[1]:find("^Function%s+Calls%s+Local %(s%)%s+%% local%s+Per call %(s%)%s+Total %(s%)$"), lines[1])
  check.ok(lines[2]:find("^%-+$"))
  check.ok(lines[3]:find("^heavy %(work%.lua:3%)%s+1%s"), lines[3])
  check.ok(lines[5]:find("^%(%d+ more functions not shown%)$"), lines[5])
  check.ok(lines[6]:find("^%d+ functions, %d+%.%d+ s of local time$"), lines[6])
  local all = check.morvex_run({ "-e", "os.exit(require('profiler.summary').main({ '-v', 'work.log' }))" },
    { cwd = dir })
  check.contains(all.out, "light (work.lua:2)")
  check.ok(not all.out:find("more functions not shown", 1, true))
end)

check.cases("the summary refuses what it cannot read", {
  { name = "no file", args = {}, err = "usage: profiler.summary" },
  { name = "bad count", args = { "-n", "x", "f" }, err = "usage: profiler.summary" },
  { name = "unknown option", args = { "-q", "f" }, err = "usage: profiler.summary" },
  { name = "missing file", args = { "nothing.log" }, err = "profiler.summary: nothing.log: No such file" },
  { name = "not a log", args = { "junk.log" }, err = "profiler.summary: junk.log:2: not a profiler log line" },
  { name = "bad time", args = { "badtime.log" }, err = "badtime.log:1: not a profiler log line" },
}, function(c)
  check.write(dir .. "/junk.log", header .. "\nthis is not\ta log line\n")
  check.write(dir .. "/badtime.log", "1\tx.lua\tf\t1\t2\tsoon\t0.5\n")
  local words = {}
  for i, w in ipairs(c.args) do words[i] = string.format("%q", w) end
  local r = check.morvex_run({ "-e", "os.exit(require('profiler.summary').main({" .. table.concat(words, ",") .. "}))" },
    { cwd = dir })
  check.eq(r.status, 1)
  check.contains(r.err, c.err)
end)

check.test("start and stop refuse what they cannot do", function()
  check.eq(profiler.stop(), false, "stop with nothing running")
  check.raises(function() profiler.start(check.tmpdir("ro") .. "/no/such/dir/x.log") end,
    "profiler: cannot open output file")
  local path = check.tmpdir("twice") .. "/x.log"
  check.eq(profiler.start(path), true)
  check.raises(function() profiler.start(path) end, "profiler: a profile is already running")
  check.eq(profiler.stop(), true)
  check.eq(profiler.stop(), false)
  -- A name with a zero byte in it would be cut there: another file.
  local cut = check.tmpdir("nul") .. "/cut"
  check.raises(function() profiler.start(cut .. "\0.log") end,
    "bad argument #1 to 'start' (file name holds a zero byte)")
  check.eq(io.open(cut), nil, "no file made under the cut name")
  check.eq(profiler.stop(), false, "nothing started")
end)

check.test("without a name the log goes to a new file in the current directory", function()
  local cwd = check.tmpdir("default")
  local r = check.morvex_run({ "-e", [[
    local p = require "profiler"
    local ok, name = p.start()
    io.write(name)
    p.stop()
  ]] }, { cwd = cwd })
  check.eq(r.status, 0)
  check.ok(r.out:find("^lprof_%w%w%w%w%w%w%.out$"), r.out)
  check.ok(check.read(cwd .. "/" .. r.out):find("^stack_level"))
end)

check.test("a profile still running when the script ends is finished", function()
  local cwd = check.tmpdir("open")
  check.write(cwd .. "/open.lua", [[
local function f() return 1 end
require("profiler").start("open.log")
f()
]])
  local r = check.morvex_run({ "open.lua" }, { cwd = cwd })
  check.eq(r.status, 0)
  local records = log_lines(cwd .. "/open.log")
  check.eq(#named(records, "f"), 1)
end)

check.test("the JIT compiler is off while profiling and comes back as it was", function()
  check.eq(jit.status(), true)
  local path = check.tmpdir("jit") .. "/j.log"
  profiler.start(path)
  check.eq(jit.status(), false)
  profiler.stop()
  check.eq(jit.status(), true)
  jit.off()
  profiler.start(path)
  profiler.stop()
  check.eq(jit.status(), false)
  jit.on()
end)

-- The running profile is a userdata in the registry; its finalizer, reached
-- from there, takes only its own kind and ends the profile once.
check.test("the profile's finalizer checks its argument and ends the profile once", function()
  local path = check.tmpdir("gc") .. "/prof.out"
  check.eq(profiler.start(path), true)
  local run
  for _, v in pairs(debug.getregistry()) do
    local mt = type(v) == "userdata" and getmetatable(v)
    if mt and mt == debug.getregistry()["profiler*run"] then run = v end
  end
  check.ok(run, "the running profile is in the registry")
  local gc = getmetatable(run).__gc
  check.raises(function() gc("x") end, "profiler*run expected")
  gc(run)
  gc(run)
  check.eq(profiler.stop(), false, "the profile has ended")
  check.eq(check.read(path):sub(1, #header), header)
end)

check.done()
