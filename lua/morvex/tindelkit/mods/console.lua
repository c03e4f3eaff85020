-- The console mod: a drop-down script console and a one-line status
-- display over every application state.
--
--   state.require_mod("morvex.tindelkit.mods.console")  -- after tindel's bake
--
-- Registering it takes over the global print, so everything printed also
-- shows in the console (the last 64 lines).  The key left of 1 ("oem_3")
-- cycles hidden -> status display -> console -> hidden on its release.
-- While the console is shown it takes every key message: the line editor
-- (console.buffedit) edits the command line, page up and page down move
-- the console's height, and Enter runs the line with dump_eval:
--
--   1+2                  prints 3
--   x = 5                sets the global x, prints nothing
--   print hello world    calls print("hello", "world")
--   math.floor 2.5       calls math.floor("2.5"), prints 2
--   help                 prints the names of the commands in `call`
--
-- A first word that names a function, looked up as a dotted path in `call`
-- and then in the global table, is called with the other words as string
-- arguments; any other line is compiled as an expression, else as a
-- statement.  Errors are caught and printed, never raised.
--
-- The status line shows frames per second, the update and draw times of
-- the last frame in milliseconds and the script memory in use; it needs a
-- state baked with `times`.
local type, tostring, error, pcall, select, setfenv, getfenv, loadstring, unpack =
      type, tostring, error, pcall, select, setfenv, getfenv, loadstring, unpack
local pairs, ipairs, require = pairs, ipairs, require
local floor, ceil = math.floor, math.ceil
local format, find, sub = string.format, string.find, string.sub
local concat, sort = table.concat, table.sort
local getinfo = debug.getinfo
local gcinfo = gcinfo or function() return collectgarbage("count") end
-- The print that was global when this module was loaded: the status line
-- goes there (not into the console) while GL calls are switched off.
local print_at_load = print

local kstring = require "morvex.string"
local split, dump = kstring.split, kstring.dump
local argb4_pmf4 = require("morvex.pack").argb4_pmf4
local m4_project23d = require("morvex.vaviza").m4_project23d
local buffedit = require "morvex.tindelkit.mods.console.buffedit"

local M = {}

M.modname = "morvex.tindelkit.mods.console"

local MAX_LINES = 64
local Y_SHOW = 64
local PAGE_STEP = 8
local LINE_HEIGHT = 8
local STATUS_FORMAT = "fps=%02.0f %02.2f/%02.2f mem=%0.0fk"

-- Colours, 16-bit ARGB: the console's band (translucent dark green), its
-- text (light green), the status line (white) and its first frame (black).
local BAND, TEXT, STATUS, STATUS_FIRST = 0xc040, 0xf4f4, 0xffff, 0xf000

-- The thread's global table: where commands and chunks run.
local function globals()
  return getfenv(0)
end

-- An error value as text, raising nothing: a message as it is, anything
-- else dumped, or named by its type when even that fails.
local function error_text(err)
  if type(err) == "string" then return err end
  local ok, text = pcall(dump, err)
  if ok then return text end
  return "(an error value of type " .. type(err) .. ")"
end

-- A value as console text: strings as they are, anything else dumped.  A
-- value whose dump fails (nested deeper than the script stack goes, a key
-- whose tostring raises) gives the failure as its text: printing never
-- raises out of the console.
local function text_of(value)
  if type(value) == "string" then return value end
  local ok, text = pcall(dump, value)
  if ok then return text end
  return "print failed: " .. error_text(text)
end

-- Appends `text` to `list` one line at a time (a final newline adds no
-- empty line), then keeps the last `max` entries.
local function append_lines(list, text, max)
  local pos, len = 1, #text
  repeat
    local nl = find(text, "\n", pos, true)
    if not nl then
      list[#list + 1] = sub(text, pos)
      break
    end
    list[#list + 1] = sub(text, pos, nl - 1)
    pos = nl + 1
  until pos > len
  if max then
    local extra = #list - max
    if extra > 0 then
      for i = 1, max do list[i] = list[i + extra] end
      for i = #list, max + 1, -1 do list[i] = nil end
    end
  end
end

-- The function at dotted `path` below `root`, stepping into tables only.
local function lookup(root, path)
  local v = root
  local parts = split(path, "%.", true)
  for i = 1, #parts do
    if type(v) ~= "table" then return nil end
    v = v[parts[i]]
  end
  if type(v) == "function" then return v end
end

local function is_script_function(fn)
  return getinfo(fn, "S").what ~= "C"
end

local function pack(...)
  return { n = select("#", ...), ... }
end

-- What a command line does, as { ok, results... } with n, or { false, err }.
-- Everything here runs under the caller's protected call: looking words up
-- may run metamethods, and so may the command itself.
local function evaluate(con, line, G)
  local words = {}
  if line ~= "" then words = split(line, "%s", true) end
  local fn, command, first = nil, false, 1
  if words[1] then
    fn = lookup(con.call, words[1])
    if fn then
      command = true
    else
      fn = lookup(G, words[1])
    end
    if fn then first = 2 end
  end
  if not fn then
    words, first = {}, 1
    local err
    fn, err = loadstring("return " .. line .. " ", "local")
    if not fn then fn, err = loadstring(line, "local") end
    if not fn then return { false, err, n = 2 } end
    setfenv(fn, G)
  end
  return pack(pcall(function()
    -- A command written in script runs in the global table; a native
    -- function has no script environment to give.
    if command and is_script_function(fn) then setfenv(fn, G) end
    return fn(unpack(words, first, #words))
  end))
end

function M.bake(state, con)
  con = con or {}
  con.modname = con.modname or M.modname
  con.lines, con.lines_display = {}, {}
  con.y, con.y_show = 0, Y_SHOW
  con.show, con.show_hud, con.setup_done = false, false, false
  con.fps_count, con.fps_last = 0, 0

  -- The console draws through a child of the state's canvas over the
  -- whole window.  A mod baked before the framework object makes it once
  -- the canvas is there.
  local function make_canvas()
    if not con.canvas and state.canvas then
      con.canvas = state.canvas.child()
      con.canvas.layout = false
    end
    return con.canvas
  end
  make_canvas()

  local call = con.call or {}
  con.call = call
  function call.help()
    local names = {}
    for name in pairs(call) do names[#names + 1] = tostring(name) end
    sort(names)
    return concat(names, " ")
  end

  function con.print(value)
    append_lines(con.lines, text_of(value), MAX_LINES)
  end

  function con.display(value)
    append_lines(con.lines_display, text_of(value))
  end

  -- Takes over g.print: the new one adds its arguments up to the first
  -- nil to the console, tab-separated, then hands all of them to the old
  -- one; should the old one fail, its error goes to the console as a line
  -- of its own instead of out of print.  The returned function gives the
  -- old print back, but only while g.print is still this one; it then
  -- returns true.
  function con.replace_print(g)
    local old = g.print
    con.print_old = old
    local function console_print(...)
      local args, n = { ... }, select("#", ...)
      local texts = {}
      for i = 1, n do
        local v = args[i]
        if v == nil then break end
        texts[i] = text_of(v)
      end
      con.print(concat(texts, "\t"))
      if type(old) == "function" then
        local ok, err = pcall(old, ...)
        if not ok then con.print("print failed: " .. error_text(err)) end
      end
    end
    g.print = console_print
    return function()
      if g.print == console_print then
        g.print = old
        return true
      end
    end
  end

  -- Prints with the global print, so the text shows in the console and on
  -- standard output.  Should that print fail (an application may have put
  -- anything there), the text and the failure still reach the console.
  local function report(G, r, from, to)
    local p = G.print
    if type(p) == "function" then
      local ok, err = pcall(p, unpack(r, from, to))
      if ok then return end
      con.print("print failed: " .. error_text(err))
    end
    local texts = {}
    for i = from, to do
      if r[i] == nil then break end
      texts[#texts + 1] = text_of(r[i])
    end
    con.print(concat(texts, "\t"))
  end

  function con.dump_eval(line)
    if type(line) ~= "string" then
      error("dump_eval: a line of text expected, got " .. type(line), 2)
    end
    local G = globals()
    local r = pack(pcall(evaluate, con, line, G))
    if r[1] then r = r[2] end -- evaluate's own result
    if not r[1] then
      report(G, r, 2, 2)
    elseif r[2] ~= nil and r[2] ~= false then
      report(G, r, 2, r.n)
    end
  end

  function con.setup()
    if not con.give_print_back then con.give_print_back = con.replace_print(globals()) end
    local tindel = state.tindel
    if tindel and tindel.fonts then tindel.fonts.load(1, 1) end
    local buff = buffedit.create()
    buff.enter = function(_, line) con.dump_eval(line) end
    con.buff = buff
    con.lines, con.lines_display = {}, {}
    con.y, con.y_show = 0, Y_SHOW
    con.show, con.show_hud = false, false
    con.flick = false
    con.setup_done = true
  end

  -- Gives print back when it is still the console's.
  function con.clean()
    local give_back = con.give_print_back
    con.give_print_back = nil
    if give_back then give_back() end
    con.setup_done = false
  end

  function con.keypress(ascii, key, action)
    if key == "oem_3" then
      if action == -1 then
        if con.show then
          con.show, con.show_hud = false, false
        elseif con.show_hud then
          con.show = true
        else
          con.show_hud = true
        end
      end
      return true
    end
    if not con.show then return end
    if action == 1 or action == 0 then
      if key == "page up" or key == "prior" then
        con.y_show = con.y_show - PAGE_STEP
      elseif key == "page down" or key == "next" then
        con.y_show = con.y_show + PAGE_STEP
      end
    end
    local buff = con.buff
    if buff then buff.keypress(buff, ascii, key, action) end
    return true
  end

  function con.msg(m)
    if m.class == "key" and con.keypress(m.ascii, m.keyname, m.action) then return end
    return m
  end

  function con.mouse() end

  -- The drawn height eases a quarter of the way to its target each tick,
  -- rounded away from zero so that it always arrives.
  function con.update()
    local buff = con.buff
    if buff then buff.update(buff) end
    local target = 0
    if con.show then target = con.y_show end
    local y = con.y
    local d = (target - y) / 4
    if d > 0 then d = ceil(d) elseif d < 0 then d = floor(d) end
    con.y = floor(y + d)
  end

  -- The status line of this frame, from the state's timers.
  local function status(gl)
    local win, times = state.win, state.times
    if not (times and win) then return end
    local t = win:time()
    if not con.fps or t - con.fps_last >= 1 then
      con.fps, con.fps_count, con.fps_last = con.fps_count or 0, 0, t
    end
    times.update.done()
    times.draw.done()
    local text = format(STATUS_FORMAT, con.fps, times.update.time * 1000,
      times.draw.time * 1000, floor(gcinfo()))
    if gl and gl.patch_functions_method == "disable" then print_at_load(text) end
    con.display(text)
    con.fps_count = con.fps_count + 1
  end

  local function draw_text(font, x, y, text)
    font.set_xy(x, y)
    font.draw(text)
  end

  function con.draw()
    local canvas = make_canvas()
    if not canvas then
      error("console mod: drawing needs the state's canvas "
        .. "(bake the framework object before drawing)", 2)
    end
    local gl, win = canvas.gl, state.win or canvas.win
    status(gl)
    local w, h = win.width, win.height
    gl.Viewport(0, 0, w, h)
    canvas.gl_default()
    -- One unit is one window pixel, the origin at the top-left corner.
    gl.MatrixMode(gl.PROJECTION)
    gl.LoadMatrix(m4_project23d(w, h, w, h, 0.5, h * 2))
    gl.MatrixMode(gl.MODELVIEW)
    gl.LoadIdentity()
    gl.Translate(-w / 2, -h / 2, -h)
    gl.PushMatrix()

    local font, fonts = canvas.font, canvas.tindel.fonts
    font.set(fonts.get(1) or fonts.load(1, 1))
    font.set_size(LINE_HEIGHT, 0)

    local y = con.y
    if y > 0 then
      gl.Color(argb4_pmf4(BAND))
      canvas.flat.quad(0, 0, w, y)
      gl.Color(argb4_pmf4(TEXT))
      local lines = con.lines
      local at, i = y - 2 * LINE_HEIGHT, #lines
      while at > -LINE_HEIGHT and i >= 1 do
        draw_text(font, 0, at, lines[i])
        at, i = at - LINE_HEIGHT, i - 1
      end
      local buff = con.buff
      if buff then
        draw_text(font, 0, y - LINE_HEIGHT, ">" .. buff.line)
        if buff.throb > 128 then
          draw_text(font, (buff.line_idx + 1) * LINE_HEIGHT, y - LINE_HEIGHT, "_")
        end
      end
    end

    if con.show_hud then
      if con.flick then
        gl.Color(argb4_pmf4(STATUS))
      else
        gl.Color(argb4_pmf4(STATUS_FIRST))
        con.flick = true
      end
      for i, text in ipairs(con.lines_display) do
        draw_text(font, 0, y + LINE_HEIGHT * i - LINE_HEIGHT, text)
      end
    end

    con.lines_display = {}
    gl.PopMatrix()
  end

  return con
end

return M
