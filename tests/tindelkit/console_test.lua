-- The console mod without drawing: the take-over of print, the kept lines,
-- the key that cycles hidden, status and console, keys taken while shown,
-- the line editor and its history, evaluation of typed lines and the
-- console's slide.  (Drawing is tested apart, on a GL context.)
local check = require "check"
local kstate = require "morvex.tindelkit.state"
local console_mod = require "morvex.tindelkit.mods.console"
local buffedit = require "morvex.tindelkit.mods.console.buffedit"

local CONSOLE = "morvex.tindelkit.mods.console"

-- What reaches the print that the console replaced, one entry per call:
-- { n = count, args... }.
local printed = {}
local function recorder(...)
  printed[#printed + 1] = { n = select("#", ...), ... }
end
print = recorder

-- A window stand-in with a message queue: what the state's loop needs.
local function queue_window()
  local queue = {}
  return setmetatable({ width = 640, height = 480, msgstack = queue }, { __index = {
    push_msg = function(_, m) queue[#queue + 1] = m end,
    msgs = function() return function() return table.remove(queue, 1) end end,
  } })
end

-- Records every message an application state, and a mod registered
-- before the console, receive.
local app_seen, mod_seen
package.preload["fixture.app"] = function()
  return { bake = function(_, t)
    t.msg = function(m) app_seen[#app_seen + 1] = m end
    return t
  end }
end
package.preload["fixture.early_mod"] = function()
  return { bake = function(_, t)
    t.setup = function() end
    t.msg = function(m) mod_seen[#mod_seen + 1] = m; return m end
    return t
  end }
end

-- Runs fn(con, state) with a console registered on a fresh state (and a
-- mod registered before it), then gives print back.
local function with_console(fn)
  printed, app_seen, mod_seen = {}, {}, {}
  local state = kstate.bake {}
  state.win = queue_window()
  state.next = "fixture.app"
  state.change()
  state.require_mod("fixture.early_mod")
  local con = state.require_mod(CONSOLE)
  local ok, err = pcall(fn, con, state)
  con.clean()
  check.eq(print, recorder, "print given back")
  if not ok then error(err, 0) end
end

local function key(name, action, ascii)
  return { class = "key", keyname = name, action = action, ascii = ascii or "", keycode = 0, time = 1 }
end

-- Feeds key messages through the state's loop.
local function feed(state, list)
  for _, m in ipairs(list) do state.win:push_msg(m) end
  state.msgs()
end

-- Types a line and presses Enter, through the loop.
local function type_line(state, text)
  local list = {}
  for i = 1, #text do
    local ch = text:sub(i, i)
    list[#list + 1] = key(ch, 1, ch)
    list[#list + 1] = key(ch, -1, ch)
  end
  list[#list + 1] = key("return", 1)
  list[#list + 1] = key("return", -1)
  feed(state, list)
end

local function last_line(con)
  return con.lines[#con.lines]
end

--------------------------------------------------------------------------------
-- print

check.test("print: the console gets the values up to the first nil, the old print all", function()
  with_console(function(con)
    print(1, nil, 2)
    check.same(con.lines, { "1" })
    check.eq(#printed, 1)
    check.eq(printed[1].n, 3)
    check.same({ printed[1][1], printed[1][2], printed[1][3] }, { 1, nil, 2 })
    print("a", 2.5, true, false)
    check.eq(last_line(con), "a\t2.5\ttrue\tfalse")
    print()
    check.eq(last_line(con), "", "no values: an empty line")
    check.eq(printed[3].n, 0)
    print(nil, "x")
    check.eq(last_line(con), "")
    check.eq(printed[4][2], "x")
    print(print)
    check.eq(last_line(con), "function(function)end")
    print("quoted only when dumped", "s")
    check.eq(last_line(con), "quoted only when dumped\ts")
    print({ "q" })
    check.same({ con.lines[#con.lines - 2], con.lines[#con.lines - 1], last_line(con) },
      { "{", ' "q",', "}" }, "a dumped table, one console line per text line")
  end)
end)

check.test("printed text is split into console lines", function()
  with_console(function(con)
    check.cases("lines of a text", {
      { text = "one", want = { "one" } },
      { text = "a\nb", want = { "a", "b" } },
      { text = "ends\n", want = { "ends" } },
      { text = "\n", want = { "" } },
      { text = "a\n\nb", want = { "a", "", "b" } },
      { text = "", want = { "" } },
    }, function(c)
      con.lines = {}
      con.print(c.text)
      check.same(con.lines, c.want)
    end)
    con.lines = {}
    con.print(12)
    con.print(0 / 0)
    check.same(con.lines, { "12", "nan" }, "non-strings dumped")
  end)
end)

check.test("70 printed lines keep the last 64", function()
  with_console(function(con)
    for i = 1, 70 do print("line " .. i) end
    check.eq(#con.lines, 64)
    check.eq(con.lines[1], "line 7")
    check.eq(con.lines[64], "line 70")
    check.eq(#printed, 70, "every line reached the old print")
    -- One print of many text lines is cut to the last 64 as well.
    local many = {}
    for i = 1, 100 do many[i] = "t" .. i end
    con.print(table.concat(many, "\n"))
    check.eq(#con.lines, 64)
    check.same({ con.lines[1], con.lines[64] }, { "t37", "t100" })
  end)
end)

check.test("replace_print: the undo gives print back only while it is still installed", function()
  with_console(function(con)
    local g = { print = recorder }
    local undo = con.replace_print(g)
    check.ok(g.print ~= recorder)
    check.eq(con.print_old, recorder)
    g.print("via g")
    check.eq(last_line(con), "via g")
    check.eq(undo(), true)
    check.eq(g.print, recorder)
    -- Replaced by someone else in between: left alone.
    local undo2 = con.replace_print(g)
    local other = function() end
    g.print = other
    check.eq(undo2(), nil)
    check.eq(g.print, other)
    -- A table without a print: the console still gets the lines.
    local bare = {}
    con.replace_print(bare)
    bare.print("alone")
    check.eq(last_line(con), "alone")
  end)
end)

check.test("setup twice keeps one take-over; clean gives print back", function()
  with_console(function(con)
    con.setup()
    print("once")
    check.eq(#printed, 1, "the old print called once")
    check.same(con.lines, { "once" })
    con.clean()
    check.eq(print, recorder)
    check.eq(con.setup_done, false)
    print("after clean")
    check.same(con.lines, { "once" })
    con.setup()
    check.eq(con.setup_done, true)
    check.same(con.lines, {}, "setup empties the lines")
    print("again")
    check.same(con.lines, { "again" })
  end)
end)

--------------------------------------------------------------------------------
-- Keys

check.test("oem_3 cycles hidden, status, console, hidden on its releases", function()
  with_console(function(con, state)
    local function mode() return { con.show, con.show_hud } end
    check.same(mode(), { false, false })
    local want = { { false, true }, { true, true }, { false, false }, { false, true } }
    for i = 1, 4 do
      local before = mode()
      feed(state, { key("oem_3", 1, "`"), key("oem_3", 0, "`") })
      check.same(mode(), before, "press and repeat change nothing")
      feed(state, { key("oem_3", -1, "`") })
      check.same(mode(), want[i], "release " .. i)
    end
    check.eq(#app_seen, 0, "every oem_3 message consumed")
    check.eq(#mod_seen, 0)
    check.eq(con.buff.line, "", "its text never typed")
  end)
end)

check.test("while shown every key message is consumed, escape too; others pass", function()
  with_console(function(con, state)
    feed(state, { key("escape", 1), key("escape", -1), key("a", 1, "a") })
    check.eq(#app_seen, 3, "hidden: keys pass on")
    check.eq(#mod_seen, 3)
    check.eq(con.buff.line, "", "hidden: nothing typed")
    con.show_hud = true
    feed(state, { key("b", 1, "b") })
    check.eq(#app_seen, 4, "the status display alone takes no keys")
    con.show = true
    app_seen, mod_seen = {}, {}
    local mouse = { class = "mouse", action = 1, keycode = 1, x = 5, y = 6, time = 1 }
    local other = { class = "app", cmd = "gained_focus", time = 1 }
    feed(state, { key("escape", 1), key("escape", 0), key("escape", -1), key("x", 1, "x"),
      key("unknown", 1), mouse, other })
    check.eq(#mod_seen, 2, "the mod registered before the console saw no key")
    check.eq(mod_seen[1], mouse)
    check.eq(mod_seen[2], other)
    check.eq(#app_seen, 2)
    check.eq(con.buff.line, "x")
    -- Straight calls: the answer of keypress and msg.
    check.eq(con.keypress("", "escape", 1), true)
    check.eq(con.msg(key("escape", -1)), nil)
    con.show = false
    check.eq(con.keypress("", "escape", 1), nil)
    local m = key("escape", -1)
    check.eq(con.msg(m), m)
  end)
end)

check.test("the escape menu registered first sees escape only while the console is hidden", function()
  -- The menu's widgets and its fit run on stand-ins: nothing is drawn.
  require "widgettree"
  local canvasfit = require "canvasfit"
  printed, app_seen = {}, {}
  local state = kstate.bake {}
  state.win = queue_window()
  state.canvas = canvasfit.canvas(state.win)
  state.tindel = { fonts = { prefix = "data/fonts/", postfix = ".ttf", load = function() end },
    update = function() end }
  state.next = "fixture.app"
  state.change()
  local menu = state.require_mod("morvex.tindelkit.mods.escmenu")
  local con = state.require_mod(CONSOLE)
  local ok, err = pcall(function()
    feed(state, { key("oem_3", -1), key("oem_3", -1) })
    check.eq(con.show, true, "console shown")
    feed(state, { key("escape", 1), key("escape", 0), key("escape", -1) })
    check.eq(menu.show, false, "the menu never saw escape")
    check.eq(#app_seen, 0)
    feed(state, { key("oem_3", -1), key("escape", 1), key("escape", -1) })
    check.eq(con.show, false)
    check.eq(menu.show, true, "hidden console: escape opens the menu")
    -- The open menu takes keys, but the console, registered later, sees
    -- them first: its key still opens it, and then escape stays with it.
    feed(state, { key("oem_3", -1), key("oem_3", -1), key("escape", -1) })
    check.same({ con.show, menu.show }, { true, true })
    check.eq(#app_seen, 0)
  end)
  con.clean()
  if not ok then error(err, 0) end
end)

check.test("page up and page down move the console's height in steps of 8", function()
  with_console(function(con, state)
    con.show = true
    check.eq(con.y_show, 64)
    feed(state, { key("prior", 1), key("prior", 0), key("prior", -1) })
    check.eq(con.y_show, 48, "press and repeat, not release")
    feed(state, { key("page up", 1) })
    check.eq(con.y_show, 40)
    feed(state, { key("next", 1), key("page down", 0), key("next", 0) })
    check.eq(con.y_show, 64)
    for _ = 1, 10 do feed(state, { key("prior", 1) }) end
    check.eq(con.y_show, -16, "no lower limit")
    for _ = 1, 100 do feed(state, { key("next", 1) }) end
    check.eq(con.y_show, 784, "no upper limit")
    check.eq(con.buff.line, "", "paging types nothing")
    con.show = false
    feed(state, { key("next", 1) })
    check.eq(con.y_show, 784, "hidden: no paging")
  end)
end)

--------------------------------------------------------------------------------
-- The line editor

check.cases("editor keys", {
  -- line and cursor before, the key, then line and cursor after
  { name = "left", line = "abc", idx = 2, key = "left", want = { "abc", 1 }, throb = true },
  { name = "left at 0", line = "abc", idx = 0, key = "left", want = { "abc", 0 }, throb = true },
  { name = "right", line = "abc", idx = 1, key = "right", want = { "abc", 2 }, throb = true },
  { name = "right at the end", line = "abc", idx = 3, key = "right", want = { "abc", 3 } },
  { name = "home", line = "abc", idx = 2, key = "home", want = { "abc", 0 } },
  { name = "end", line = "abc", idx = 1, key = "end", want = { "abc", 3 } },
  { name = "back at the end", line = "abc", idx = 3, key = "back", want = { "ab", 2 }, throb = true },
  { name = "back inside", line = "abc", idx = 2, key = "back", want = { "ac", 1 }, throb = true },
  { name = "back at 0", line = "abc", idx = 0, key = "back", want = { "abc", 0 } },
  { name = "back on nothing", line = "", idx = 0, key = "back", want = { "", 0 } },
  { name = "delete inside", line = "abc", idx = 1, key = "delete", want = { "ac", 1 }, throb = true },
  { name = "delete at 0", line = "abc", idx = 0, key = "delete", want = { "bc", 0 } },
  { name = "delete at the end", line = "abc", idx = 3, key = "delete", want = { "abc", 3 } },
  { name = "type at the end", line = "ab", idx = 2, key = "c", ascii = "c", want = { "abc", 3 },
    throb = true },
  { name = "type inside", line = "ac", idx = 1, key = "b", ascii = "b", want = { "abc", 2 } },
  { name = "type at 0", line = "bc", idx = 0, key = "space", ascii = " ", want = { " bc", 1 } },
  { name = "byte 127 is typed", line = "", idx = 0, key = "x", ascii = "\127", want = { "\127", 1 } },
  { name = "a text of several bytes", line = "ad", idx = 1, key = "x", ascii = "bc",
    want = { "abcd", 3 } },
  { name = "a tab is not typed", line = "a", idx = 1, key = "tab", ascii = "\t", want = { "a", 1 } },
  { name = "bytes above 127 are not typed", line = "a", idx = 1, key = "x", ascii = "\195\169",
    want = { "a", 1 } },
  { name = "no text", line = "a", idx = 1, key = "lshift", ascii = "", want = { "a", 1 } },
  { name = "a message without text", line = "a", idx = 1, key = "lshift", want = { "a", 1 } },
  { name = "repeat acts", line = "ab", idx = 2, key = "back", action = 0, want = { "a", 1 } },
  { name = "release does nothing", line = "ab", idx = 2, key = "back", action = -1,
    want = { "ab", 2 } },
  { name = "release types nothing", line = "", idx = 0, key = "a", ascii = "a", action = -1,
    want = { "", 0 } },
  { name = "a cursor past the end counts as the end", line = "ab", idx = 9, key = "back",
    want = { "a", 1 } },
  { name = "a cursor below 0 counts as 0", line = "ab", idx = -3, key = "x", ascii = "x",
    want = { "xab", 1 } },
}, function(c)
  local ed = buffedit.create()
  ed.line, ed.line_idx, ed.throb = c.line, c.idx, 7
  check.eq(buffedit.keypress(ed, c.ascii, c.key, c.action or 1), true)
  check.same({ ed.line, ed.line_idx }, c.want)
  if c.throb then check.eq(ed.throb, 255, "throb") end
  if c.action == -1 then check.eq(ed.throb, 7, "untouched") end
end)

check.test("enter: the line into the history, the editor emptied, enter called", function()
  local ed = buffedit.create()
  local got = {}
  ed.enter = function(e, line) got[#got + 1] = { e, line } end
  ed.line, ed.line_idx = "abc", 1
  ed:keypress("", "return", 1)
  check.same({ ed.line, ed.line_idx, ed.history_idx }, { "", 0, 2 })
  check.same(ed.history, { "abc" })
  check.eq(got[1][1], ed)
  check.eq(got[1][2], "abc")
  ed:keypress("", "enter", 0)
  check.eq(#got, 1, "enter on press only, not repeat")
  ed:keypress("", "enter", -1)
  check.eq(#got, 1)
  ed:keypress("", "enter", 1)
  check.same(ed.history, { "abc", "" }, "an empty line goes into the history too")
  check.eq(got[2][2], "")
  -- Without a callback Enter still files the line.
  local plain = buffedit.create()
  plain.line = "x"
  plain.keypress(plain, "", "return", 1)
  check.same(plain.history, { "x" })
  -- The history keeps the newest history_max entries.
  local small = buffedit.create()
  check.eq(small.history_max, 64)
  for i = 1, 70 do
    small.line = "l" .. i
    small:keypress("", "return", 1)
  end
  check.eq(#small.history, 64)
  check.same({ small.history[1], small.history[64], small.history_idx }, { "l7", "l70", 65 })
end)

check.test("history up and down wrap through the empty line", function()
  local ed = buffedit.create()
  for _, line in ipairs({ "a", "b" }) do
    ed.line = line
    ed:keypress("", "return", 1)
  end
  local function walk(keys)
    local out = {}
    for _, k in ipairs(keys) do
      ed:keypress("", k, 1)
      out[#out + 1] = ed.line
      check.eq(ed.line_idx, #ed.line, "cursor at the end")
    end
    return out
  end
  check.same(walk { "up", "up", "up", "up" }, { "b", "a", "", "b" })
  check.same(walk { "down", "down", "down", "down" }, { "", "a", "b", "" })
  ed.history_idx = 3
  check.same(walk { "down" }, { "" }, "down after Enter wraps to the empty line")
  check.eq(ed.history_idx, 0)
  -- An empty history: up and down stay on the empty line.
  local empty = buffedit.create()
  empty.line = "typed"
  empty:keypress("", "up", 1)
  check.same({ empty.line, empty.history_idx }, { "", 0 })
  empty:keypress("", "down", 0)
  check.same({ empty.line, empty.history_idx }, { "", 0 })
  -- A hole in the history reads as the empty line.
  local holed = buffedit.create()
  holed.history = { "x", 42, "z" }
  holed.history_idx = 3
  holed:keypress("", "up", 1)
  check.eq(holed.line, "")
end)

check.test("the cursor blinks: 32 updates shown, 32 hidden, full again after an edit", function()
  local ed = buffedit.create()
  check.eq(ed.throb, 255)
  local pattern = {}
  for i = 1, 128 do
    pattern[i] = ed.throb > 128
    ed:update()
  end
  for i = 1, 128 do
    check.eq(pattern[i], (i - 1) % 64 < 32, "update " .. i)
  end
  ed.throb = 1
  buffedit.update(ed)
  check.eq(ed.throb, 255, "below 0: back to 255")
  ed.throb = 100
  ed:keypress("z", "z", 1)
  check.eq(ed.throb, 255)
end)

--------------------------------------------------------------------------------
-- Evaluation

check.test("dump_eval: expressions, statements and commands", function()
  with_console(function(con)
    con.call.twice = function(s) return s .. s end
    con.call.tools = { join = function(a, b) return a .. "+" .. b end, n = 5 }
    con.call.upper = string.upper
    con.call.nothing = function() return nil, "hidden" end
    con.call.no = function() return false end
    check.cases("lines", {
      { line = "1+2", want = { "3" } },
      { line = "x_console_test = 5", want = {} },
      { line = "x_console_test", want = { "5" } },
      { line = "print hello world", want = { "hello\tworld" } },
      { line = "math.floor 2.5", want = { "2" } },
      { line = "string.rep ab 3", want = { "ababab" } },
      { line = "twice ab", want = { "abab" } },
      { line = "tools.join a b", want = { "a+b" } },
      { line = "upper abc", want = { "ABC" }, name = "a native command" },
      { line = "nothing", want = {}, name = "a first result nil prints nothing" },
      { line = "no", want = {} },
      { line = "false", want = {} },
      { line = "nil", want = {} },
      { line = "", want = {} },
      { line = "   ", want = {} },
      { line = "1, nil, 3", want = { "1" }, n = 3 },
      { line = "'a', 'b'", want = { "a\tb" } },
      { line = "{ 7 }", want = { "", "{", " 7,", "}" } },
      { line = "help", want = { "help no nothing tools twice upper" } },
      { line = "math.max 1 20 3", want = { "20" } },
    }, function(c)
      con.lines, printed = {}, {}
      con.dump_eval(c.line)
      check.same(con.lines, c.want)
      if c.n then check.eq(printed[1].n, c.n, "every result to the old print") end
    end)
    check.eq(x_console_test, 5, "the statement set the global")
    x_console_test = nil
  end)
end)

check.test("dump_eval: failures are printed and the console goes on", function()
  with_console(function(con, state)
    con.call.fail = function() error("command failed") end
    con.call.thrower = function() error({ code = 7 }) end
    con.call.native_fail = string.rep
    con.call.tools = { n = 5 }
    check.cases("failing lines", {
      { line = "fail", want = "command failed" },
      { line = "error boom", want = "boom" },
      { line = "1 +", want = '[string "local"]:1:' },
      { line = "nope.nothing()", want = "attempt to index global 'nope'" },
      { line = "native_fail", want = "bad argument #1" },
      { line = "thrower", want = '["code"]=7' },
      { line = "(", want = '[string "local"]' },
      { line = "tools.n", want = "attempt to index global 'tools'",
        name = "a value in call that is no function: the line is read against the globals" },
    }, function(c)
      con.lines = {}
      con.dump_eval(c.line)
      check.ok(#con.lines >= 1, "something printed")
      check.contains(table.concat(con.lines, "\n"), c.want)
    end)
    -- Typed at the console: the error shows, and the next line runs.
    con.show = true
    con.lines = {}
    type_line(state, "fail")
    check.contains(con.lines[1], "command failed")
    type_line(state, "1+1")
    check.eq(last_line(con), "2")
    check.same(con.buff.history, { "fail", "1+1" })
    check.eq(con.buff.line, "")
  end)
end)

check.test("dump_eval: commands run in the global table; words are the arguments", function()
  with_console(function(con)
    local env = setmetatable({}, { __index = function() return nil end })
    local cmd = setfenv(function() return console_test_global end, env)
    con.call.cmd = cmd
    console_test_global = "from the globals"
    con.dump_eval("cmd")
    check.eq(last_line(con), "from the globals")
    check.eq(getfenv(cmd), _G)
    console_test_global = nil
    local got
    con.call.args = function(...) got = { n = select("#", ...), ... } end
    con.dump_eval("args one  two")
    check.same(got, { n = 3, "one", "", "two" }, "split at every whitespace character")
    -- A global function is called without touching its environment.
    local genv = setmetatable({}, { __index = _G })
    console_test_fn = setfenv(function() return "g" end, genv)
    con.dump_eval("console_test_fn")
    check.eq(getfenv(console_test_fn), genv)
    console_test_fn = nil
    -- A lookup through a metatable that raises is an error like any other.
    console_test_trap = setmetatable({}, { __index = function() error("trapped") end })
    con.lines = {}
    con.dump_eval("console_test_trap.x")
    check.contains(con.lines[1], "trapped")
    console_test_trap = nil
    check.raises(function() con.dump_eval(nil) end, "a line of text expected")
  end)
end)

check.test("a print that fails still leaves the result in the console", function()
  with_console(function(con)
    local saved = print
    print = function() error("print is broken") end
    con.lines = {}
    con.dump_eval("40+2")
    print = saved
    check.contains(con.lines[1], "print is broken")
    check.eq(con.lines[2], "42")
  end)
end)

-- Values whose text cannot be made: a list deeper than the script stack
-- lets the dump run out of it, and a key whose tostring raises.
local function deep_list(n)
  local list = nil
  for i = 1, n do list = { i, next = list } end
  return list
end
local bad_key = { [setmetatable({}, { __tostring = function() error("no text for you") end })] = 1 }

check.cases("an error while making the text is printed, never raised", {
  { name = "print of a 5,000-node list", want = "stack overflow",
    run = function(con, state, v) print("list", v) end },
  { name = "print of a key whose tostring raises", value = bad_key, want = "no text for you",
    run = function(con, state, v) print(v) end },
  { name = "con.print", want = "stack overflow", run = function(con, state, v) con.print(v) end },
  { name = "dump_eval of a global holding the list", want = "stack overflow",
    run = function(con, state, v)
      console_test_value = v
      con.dump_eval("console_test_value")
    end },
  { name = "typed on the console line", want = "stack overflow",
    run = function(con, state, v)
      console_test_value = v
      con.show = true
      type_line(state, "console_test_value")
    end },
  { name = "typed, with a broken print", want = "stack overflow",
    run = function(con, state, v)
      console_test_value = v
      print = function() error("print is broken") end
      con.show = true
      type_line(state, "console_test_value")
    end },
  { name = "the replaced print fails", value = "shown", want = "shown\nprint failed: old print broken",
    run = function(con, state, v)
      local g = { print = function() error("old print broken", 0) end }
      local give_back = con.replace_print(g)
      g.print(v)
      check.ok(give_back())
    end },
  { name = "an error object whose text raises", value = bad_key, want = "no text for you",
    run = function(con, state, v)
      con.call.throw = function() error(v) end
      con.dump_eval("throw")
    end },
}, function(c)
  with_console(function(con, state)
    local saved = print
    con.lines = {}
    local ok, err = pcall(c.run, con, state, c.value or deep_list(5000))
    print = saved
    console_test_value = nil
    check.ok(ok, "raised: " .. tostring(err))
    check.contains(table.concat(con.lines, "\n"), c.want)
    -- and the console goes on
    con.dump_eval("1+1")
    check.eq(last_line(con), "2")
  end)
end)

--------------------------------------------------------------------------------
-- The slide

check.test("the console slides open and closed and always arrives", function()
  with_console(function(con)
    local function run(n)
      local ys = {}
      for i = 1, n do
        con.update()
        ys[i] = con.y
      end
      return ys
    end
    check.same(run(3), { 0, 0, 0 }, "hidden: stays closed")
    con.show = true
    check.same(run(15), { 16, 28, 37, 44, 49, 53, 56, 58, 60, 61, 62, 63, 64, 64, 64 })
    con.show = false
    check.same(run(15), { 48, 36, 27, 20, 15, 11, 8, 6, 4, 3, 2, 1, 0, 0, 0 })
    con.show, con.y_show = true, 20
    con.y = 19
    check.same(run(2), { 20, 20 }, "the last pixel is taken too")
    -- Paged below 0 while shown: y goes below 0 as well.
    con.show, con.y_show, con.y = true, -16, 0
    check.same(run(10), { -4, -7, -10, -12, -13, -14, -15, -16, -16, -16 })
    -- The editor blinks with every update.
    con.buff.throb = 255
    con.update()
    check.eq(con.buff.throb, 251)
  end)
end)

check.test("baking and setup", function()
  local given = {}
  local state = kstate.bake {}
  local con = console_mod.bake(state, given)
  check.eq(con, given, "a table passed in is filled")
  check.eq(con.modname, CONSOLE)
  check.eq(con.canvas, nil, "no canvas before the framework object")
  for _, f in ipairs({ "setup", "clean", "update", "draw", "msg", "keypress", "print",
    "display", "dump_eval", "replace_print", "mouse" }) do
    check.eq(type(con[f]), "function", f)
  end
  check.eq(type(con.call.help), "function")
  con.setup()
  check.same({ con.y, con.y_show, con.show, con.show_hud, con.setup_done },
    { 0, 64, false, false, true })
  check.same(con.lines, {})
  check.eq(type(con.buff), "table")
  check.eq(print ~= recorder, true)
  check.eq(con.print_old, recorder)
  check.raises(function() con.draw() end, "needs the state's canvas")
  con.clean()
  check.eq(print, recorder)
  check.eq(con.mouse(1, 2, 3, 4), nil)
end)

check.done()
