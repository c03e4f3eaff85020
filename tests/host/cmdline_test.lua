-- The command line, side by side with the stock Lua 5.1 interpreter: both
-- must print the same and exit the same, but for the program name, the
-- version lines, the engine's address in tracebacks and readline's echo.
local check = require "check"

local reference = "lua5.1"
if not check.have(reference) then
  io.stderr:write("lua5.1 is not installed; the side-by-side table is skipped\n")
end

local dir = check.tmpdir("cmdline")
check.tree(dir, {
  ["script.lua"] = "print('script', ...)\nfor i = -3, #arg do print(i, arg[i]) end\n",
  ["-"] = "print('a file named -')\n",
  ["mod.lua"] = "print('mod loaded', ...)\nx_from_mod = 7\n",
  ["bad.lua"] = "print('before'\n",
  ["exit3.lua"] = "os.exit(3)\n",
  ["init.lua"] = "print('init file')\ninit_value = 42\n",
  ["fails.lua"] = "error('script failed')\n",
})

local function normalize(text, exe)
  text = text:gsub(exe:gsub("%p", "%%%0"), "LUA")
  text = text:gsub("lua5%.1", "LUA")
  -- version lines of either interpreter
  text = text:gsub("Lua 5%.1%.%d  Copyright[^\n]*\n", "")
  text = text:gsub("Featuring MorvMods[^\n]*\n[^\n]*\n", "")
  text = text:gsub("%[C%]: at 0x%x+", "[C]: ?")
  return text
end

-- readline echoes every line it reads from a pipe after its prompt.
local function drop_echo(out, stdin)
  local pos = 1
  for line in (stdin or ""):gmatch("([^\n]*)\n") do
    local s, e = out:find(line .. "\n", pos, true)
    if s then
      out = out:sub(1, s - 1) .. out:sub(e + 1)
      pos = s
    end
  end
  return out
end

local cases = {
  { name = "-e apart", args = { "-e", "print(1)" } },
  { name = "-e glued", args = { "-eprint(2)" } },
  { name = "two -e in order", args = { "-e", "x = 1", "-e", "print(x + 1)" } },
  { name = "script and arguments", args = { "-e", "y = 2", "script.lua", "a", "b" } },
  { name = "stdin as script", args = { "-", "p", "q" }, stdin = "print('stdin', arg[0], ...)\n" },
  { name = "file named - after --", args = { "--", "-" } },
  { name = "-- then script", args = { "--", "script.lua", "z" } },
  { name = "-- alone reads stdin", args = { "--" }, stdin = "print('after --')\n" },
  { name = "piped stdin without options", args = {}, stdin = "print('piped')\n" },
  { name = "-e last word", args = { "-e" } },
  { name = "-l last word", args = { "-l" } },
  { name = "unknown option", args = { "-x" } },
  { name = "-v with a tail", args = { "-vx" } },
  { name = "-i with a tail", args = { "-ix" } },
  { name = "-- with a tail", args = { "--x" } },
  { name = "-v alone", args = { "-v" }, stdin = "print('never read')\n" },
  { name = "-l module", args = { "-l", "mod", "-e", "print(x_from_mod)" }, env = { LUA_PATH = "./?.lua" } },
  { name = "-l glued", args = { "-lmod" }, env = { LUA_PATH = "./?.lua" } },
  { name = "-l missing module", args = { "-l", "nosuchmod", "-e", "print('not run')" },
    env = { LUA_PATH = "./?.lua" }, status_only = true },
  { name = "failing -e stops the run", args = { "-e", "error('first')", "-e", "print('second')" } },
  { name = "table error", args = { "-e", "error({})" } },
  { name = "number error", args = { "-e", "error(42)" } },
  { name = "nil error", args = { "-e", "error()" } },
  { name = "syntax error in script", args = { "bad.lua" } },
  { name = "missing script", args = { "nothere.lua" } },
  { name = "script exit status", args = { "exit3.lua" } },
  { name = "failing script skips -i", args = { "-i", "fails.lua" }, stdin = "print('no')\n" },
  { name = "LUA_INIT chunk", args = { "-e", "print(init_value)" }, env = { LUA_INIT = "init_value = 5 print('init')" } },
  { name = "LUA_INIT file", args = { "-e", "print(init_value)" }, env = { LUA_INIT = "@init.lua" } },
  { name = "LUA_INIT missing file", args = { "-x" }, env = { LUA_INIT = "@missing.lua" } },
  { name = "LUA_INIT failing", args = { "-e", "print('not run')" }, env = { LUA_INIT = "error('in init')" } },
  { name = "interactive statements", args = { "-i" },
    stdin = "print(1)\nfor i = 1, 2 do\nprint(i)\nend\n=1, 'two'\nerror('oops')\nlocal t = {\n}\nprint(t ~= nil)\n" },
  { name = "interactive prompts", args = { "-i" },
    stdin = "_PROMPT = 'P> '\n_PROMPT2 = 'Q> '\nif true then\nprint('in')\nend\n_PROMPT = nil\n=3\n" },
  { name = "interactive syntax error", args = { "-i" }, stdin = "x = = 1\nprint('still going')\n" },
  { name = "interactive print fails", args = { "-i" }, stdin = "print = function() error('no print') end\n=1\n" },
  { name = "incomplete at end of input", args = { "-i" }, stdin = "for i = 1, 2 do\nprint(i)\n" },
  { name = "interactive after script", args = { "-i", "script.lua", "s" }, stdin = "=select('#', ...)\n" },
}

if check.have(reference) then
  check.cases("side by side", cases, function(c)
    local got = check.morvex_run(c.args, { cwd = dir, stdin = c.stdin, env = c.env })
    local args = { reference }
    for _, a in ipairs(c.args) do args[#args + 1] = a end
    local want = check.run({ args = args, cwd = dir, stdin = c.stdin, env = c.env })
    check.eq(got.status, want.status, "exit status")
    if c.status_only then return end
    check.eq(normalize(got.err, check.program), normalize(want.err, reference), "stderr")
    local want_out = normalize(want.out, reference)
    if c.args[1] == "-i" then want_out = drop_echo(want_out, c.stdin) end
    check.eq(normalize(got.out, check.program), want_out, "stdout")
  end)
end

check.test("-v prints the three version lines on stderr", function()
  local r = check.morvex_run({ "-v" })
  check.eq(r.status, 0)
  check.eq(r.out, "")
  local lines = {}
  for line in r.err:gmatch("([^\n]*)\n") do lines[#lines + 1] = line end
  check.eq(#lines, 3, "line count")
  check.eq(lines[1], "Lua 5.1.4  Copyright (C) 1994-2008 Lua.org, PUC-Rio")
  check.ok(lines[2]:match("^Featuring MorvMods V13%.035 %S+$"), "second line: " .. lines[2])
  check.eq(lines[3], "profiler morvex.pack.core zip zlib morvex.freetype.core bit morvex.ogg.core "
    .. "al.core alc.core gles.core morvex.grd.core morvex.grdmap.core morvex.sod.core "
    .. "morvex.speak.core lfs socket.core mime.core sqlite lua51-lanes posix_c "
    .. "morvex.tindelkit.core morvex.win.core morvex.win.raspi.core")
end)

check.test("-i prints the version lines before the loop", function()
  local r = check.morvex_run({ "-i" }, { stdin = "" })
  check.eq(r.status, 0)
  check.contains(r.err, "Featuring MorvMods")
  check.eq(r.out, "> \n")
end)

check.test("stdin run as one chunk: a failure is an exit status of 1", function()
  local r = check.morvex_run({}, { stdin = "error('from stdin')\n" })
  check.eq(r.status, 1)
  check.contains(r.err, "stdin:1: from stdin")
end)

-- On a terminal (script(1) gives the interpreter one), a command line with no
-- script, no -e and no -v prints the version lines and reads statements;
-- with -e it runs the chunk alone and reads nothing.  (script waits a while
-- for a child that leaves input unread, so that case is given none.)
if check.have("script") then
  check.cases("standard input on a terminal", {
    { name = "no options", args = "", stdin = "=6*7\n", want = "\n> 42\n> \n" },
    { name = "-l alone", args = " -l morvex", stdin = "=6*7\n", want = "\n> 42\n> \n" },
    { name = "-e alone", args = " -e 'io.write(\"ran\")'", stdin = "", want = "ran" },
  }, function(c)
    local r = check.run({ args = { "script", "-qec", check.quote(check.morvex) .. c.args, "/dev/null" },
      stdin = c.stdin })
    local out = r.out:gsub("\r", "")
    check.eq(out:find("Featuring MorvMods", 1, true) ~= nil, c.stdin ~= "", "version lines: " .. out)
    check.eq(out:sub(-#c.want), c.want)
  end)
end

check.test("long interactive lines arrive in pieces of 511 bytes", function()
  -- read whole, the line would set x to 2; in pieces, "+ 1" stands alone
  local first = "x = 1" .. string.rep(" ", 511 - 5)
  local r = check.morvex_run({ "-i" }, { stdin = first .. "+ 1\n=x\n" })
  check.contains(r.err, "stdin:1:")
  check.eq(r.out, "> > > 1\n> \n")
end)

check.test("interrupt stops a running chunk with a traceback", function()
  local out = dir .. "/int.out"
  local script = string.format(
    "%s -e 'jit.off() io.stdout:write(\"ready\\n\") io.stdout:flush() while true do end' >%s 2>%s.err & pid=$!; "
      .. "n=0; while ! grep -q ready %s && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done; "
      .. "kill -INT $pid; wait $pid; echo $? >%s.status",
    check.quote(check.morvex), out, out, out, out)
  os.execute("sh -c " .. check.quote(script))
  check.eq(check.read(out .. ".status"), "1\n")
  local err = check.read(out .. ".err")
  check.contains(err, "interrupted!")
  check.contains(err, "stack traceback:")
end)

check.done()
