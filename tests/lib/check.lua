-- A small test harness for scripts run by the built executable.
--
--   local check = require "check"
--   check.test("name", function() check.eq(1 + 1, 2) end)
--   check.cases("split", { {in = "a b", want = {"a", "b"}}, ... }, function(c) ... end)
--   check.done()
--
-- A failing check raises; test() and cases() catch it, print it with a
-- traceback and go on.  done() exits with 1 when anything failed.

local check = {}

local failures, passed = 0, 0
local current = nil

-- The command that runs the executable, and the name the executable sees
-- as its own (the two differ when it runs under an emulator).
check.morvex = os.getenv("MORVEX") or arg[-1]
check.program = os.getenv("MORVEX_PROGRAM") or check.morvex
check.emulated = (os.getenv("MORVEX_EMULATOR") or "") ~= ""
check.src = os.getenv("MORVEX_SRC") or "."
check.build = os.getenv("MORVEX_BUILD") or "."
check.scratch = os.getenv("MORVEX_SCRATCH") or os.getenv("TMPDIR") or "/tmp"

local function show(v)
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v)
end

local function fail(msg, label, level)
  error((label and (label .. ": ") or "") .. msg, (level or 2) + 1)
end

-- Deep comparison of plain values and tables (no metatables, no cycles).
local function same(a, b, path)
  if a == b then return true end
  if type(a) == "number" and type(b) == "number" and a ~= a and b ~= b then return true end
  if type(a) ~= "table" or type(b) ~= "table" then
    return false, (path or "value") .. ": got " .. show(a) .. ", want " .. show(b)
  end
  for k, v in pairs(b) do
    local ok, why = same(a[k], v, (path or "") .. "[" .. show(k) .. "]")
    if not ok then return false, why end
  end
  for k, v in pairs(a) do
    if b[k] == nil then
      return false, (path or "") .. "[" .. show(k) .. "]: unexpected " .. show(v)
    end
  end
  return true
end
check.same_value = same

function check.eq(got, want, label)
  if got ~= want and not (got ~= got and want ~= want) then
    fail("got " .. show(got) .. ", want " .. show(want), label)
  end
end

function check.same(got, want, label)
  local ok, why = same(got, want)
  if not ok then fail(why, label) end
end

function check.near(got, want, tol, label)
  tol = tol or 1e-9
  if type(got) == "table" then
    for i = 1, math.max(#got, #want) do
      if type(got[i]) ~= "number" or math.abs(got[i] - want[i]) > tol then
        fail("element " .. i .. ": got " .. show(got[i]) .. ", want " .. show(want[i]), label)
      end
    end
    return
  end
  if type(got) ~= "number" or math.abs(got - want) > tol then
    fail("got " .. show(got) .. ", want " .. show(want) .. " (within " .. tol .. ")", label)
  end
end

function check.ok(v, label)
  if not v then fail("expected a true value, got " .. show(v), label) end
  return v
end

-- Calls fn and expects it to raise; `want` is a plain substring of the
-- message (or nil for any error).  Returns the message.
function check.raises(fn, want, label)
  local ok, err = pcall(fn)
  if ok then fail("expected an error" .. (want and (" containing " .. show(want)) or ""), label) end
  err = tostring(err)
  if want and not err:find(want, 1, true) then
    fail("error " .. show(err) .. " does not contain " .. show(want), label)
  end
  return err
end

-- Substring test with a readable failure.
function check.contains(text, part, label)
  if type(text) ~= "string" or not text:find(part, 1, true) then
    fail(show(text) .. " does not contain " .. show(part), label)
  end
end

local function run_test(name, fn, ...)
  current = name
  local ok, err = xpcall(fn, debug.traceback, ...)
  if ok then
    passed = passed + 1
  else
    failures = failures + 1
    io.stderr:write("FAIL ", name, "\n", tostring(err), "\n")
  end
  current = nil
end

function check.test(name, fn)
  run_test(name, fn)
end

-- Runs fn(case) for every case of the list, each as a test of its own named
-- by the case's `name` field or its index.
function check.cases(name, list, fn)
  for i, case in ipairs(list) do
    run_test(name .. "[" .. tostring(case.name or i) .. "]", fn, case)
  end
end

function check.done()
  io.stdout:write(string.format("%d passed, %d failed\n", passed, failures))
  io.stdout:flush()
  -- Closing the state runs every finalizer, so native objects still held at
  -- the end are released (and checked by the sanitizer build) too.
  os.exit(failures == 0 and 0 or 1, true)
end

-- Files ----------------------------------------------------------------------

function check.write(path, text)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
  return path
end

-- Runs fn(...) with print silenced (the framework's "Loading ..." lines
-- kept out of the test output) and returns its results; an error it raises
-- passes on.
function check.quietly(fn, ...)
  local real = print
  print = function() end
  local res = { pcall(fn, ...) }
  print = real
  if not res[1] then error(res[2], 0) end
  return unpack(res, 2, table.maxn(res))
end

function check.read(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local text = f:read("*a")
  f:close()
  return text
end

function check.quote(s)
  return "'" .. tostring(s):gsub("'", "'\\''") .. "'"
end

local tmp_count = 0
-- A new empty directory under the test's scratch directory.
function check.tmpdir(tag)
  tmp_count = tmp_count + 1
  local dir = string.format("%s/%s%d", check.scratch, tag or "t", tmp_count)
  os.execute("rm -rf " .. check.quote(dir) .. " && mkdir -p " .. check.quote(dir))
  return dir
end

-- Writes a table of relative path -> text under dir, making folders.
function check.tree(dir, files)
  for rel, text in pairs(files) do
    local path = dir .. "/" .. rel
    local folder = path:match("^(.*)/[^/]*$")
    if folder then os.execute("mkdir -p " .. check.quote(folder)) end
    check.write(path, text)
  end
  return dir
end

-- Makes the zip archive `path` with the zip program from a table of member
-- name -> text (folders in the names are made as needed).  Members are
-- deflated, except those whose names are listed in `stored`.
function check.zip(path, files, stored)
  if not path:match("^/") then path = require("lfs").currentdir() .. "/" .. path end
  local dir = check.tmpdir("zip")
  check.tree(dir, files)
  local keep = {}
  for _, name in ipairs(stored or {}) do keep[name] = true end
  local deflated, kept = {}, {}
  for name in pairs(files) do
    local list = keep[name] and kept or deflated
    list[#list + 1] = name
  end
  os.remove(path)
  for level, list in pairs({ ["-9"] = deflated, ["-0"] = kept }) do
    if #list > 0 then
      table.sort(list)
      for i, name in ipairs(list) do list[i] = check.quote(name) end
      local r = check.run({ cmd = "cd " .. check.quote(dir) .. " && zip -q -X " .. level .. " "
        .. check.quote(path) .. " " .. table.concat(list, " ") })
      if r.status ~= 0 then error("zip failed: " .. r.err, 2) end
    end
  end
  os.execute("rm -rf " .. check.quote(dir))
  return path
end

-- Processes -------------------------------------------------------------------

-- Runs a command and returns {out = stdout, err = stderr, status = exit code}.
--   opts.args   list of words (quoted for the shell), or opts.cmd a shell text
--   opts.stdin  text fed to standard input (else /dev/null)
--   opts.env    table of variables to set (false unsets one)
--   opts.cwd    working directory
function check.run(opts)
  local dir = check.tmpdir("run")
  local words = {}
  if opts.env then
    for k, v in pairs(opts.env) do
      if v == false then
        words[#words + 1] = "unset " .. k .. ";"
      else
        words[#words + 1] = "export " .. k .. "=" .. check.quote(v) .. ";"
      end
    end
  end
  if opts.cwd then words[#words + 1] = "cd " .. check.quote(opts.cwd) .. " &&" end
  if opts.cmd then
    words[#words + 1] = opts.cmd
  else
    for _, w in ipairs(opts.args) do words[#words + 1] = check.quote(w) end
  end
  local stdin = "/dev/null"
  if opts.stdin then stdin = check.write(dir .. "/stdin", opts.stdin) end
  local script = string.format("( %s ) <%s >%s 2>%s; echo $? >%s",
    table.concat(words, " "), check.quote(stdin), check.quote(dir .. "/out"),
    check.quote(dir .. "/err"), check.quote(dir .. "/status"))
  os.execute("sh -c " .. check.quote(script))
  local result = {
    out = check.read(dir .. "/out") or "",
    err = check.read(dir .. "/err") or "",
    status = tonumber(check.read(dir .. "/status") or ""),
  }
  os.execute("rm -rf " .. check.quote(dir))
  return result
end

-- The words that run another program of the build: its path, behind the
-- emulator's words when the build's programs need one.
function check.target(path, ...)
  local words = {}
  for w in (os.getenv("MORVEX_EMULATOR") or ""):gmatch("%S+") do words[#words + 1] = w end
  words[#words + 1] = path
  for i = 1, select("#", ...) do words[#words + 1] = (select(i, ...)) end
  return words
end

-- Runs the built executable with the given words (and opts as for run).
function check.morvex_run(words, opts)
  opts = opts or {}
  local args = { check.morvex }
  for _, w in ipairs(words) do args[#args + 1] = w end
  opts.args = args
  return check.run(opts)
end

-- Runs this test file again in a child with the variables of `env` set
-- (false unsets one), relays its output and exits with its status; returns
-- at once when they are set already, that is, in the child.
function check.rerun_with(env)
  local same = true
  for k, v in pairs(env) do
    if os.getenv(k) ~= (v or nil) then same = false end
  end
  if same then return end
  -- The child makes its temporary directories in a folder of its own, so
  -- that none of them is the one this run keeps its output in.
  local run_env = { MORVEX_SCRATCH = check.tmpdir("rerun") }
  for k, v in pairs(env) do run_env[k] = v end
  local r = check.morvex_run({ arg[0] }, { env = run_env })
  io.stdout:write(r.out)
  io.stderr:write(r.err)
  os.exit(r.status or 1)
end

function check.have(program)
  return os.execute("command -v " .. program .. " >/dev/null 2>&1") == 0
end

return check
