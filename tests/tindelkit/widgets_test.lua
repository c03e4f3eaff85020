-- The widget tree and its master: definitions, the tree methods, the four
-- layout rules, hit testing with its hooks, the master's pointer, key and
-- blink handling, and its draw (through stand-ins for the skin and GL).
local check = require "check"
local tree = require "widgettree"

--------------------------------------------------------------------------------
-- Master and definitions

check.test("setup makes a master that is its own parent and master", function()
  local def = { font = "Vera", text_size = 24 }
  local m = tree.master(def)
  check.ok(m.parent == m and m.master == m, "own parent and master")
  check.ok(def.master == m, "def.master")
  check.ok(getmetatable(m) == def.meta and m.meta == def.meta, "method table")
  check.ok(def.meta.__index == def.meta, "the method table is its own __index")
  check.same({ m.hx, m.hy, m.px, m.py, m.pxd, m.pyd }, { 640, 480, 0, 0, 0, 0 })
  check.eq(m.class, "master")
  check.eq(m.font, "Vera")
  check.eq(m.text_size, 24)
  check.eq(m.throb, 0)
  check.eq(m.state, "none")
  check.eq(m.text_color, 0xff000000)
  check.ok(m.dirty, "dirty after setup")
  for _, name in ipairs({ "update", "layout", "draw", "msg", "key", "remouse", "mouse" }) do
    check.eq(type(rawget(m, name)), "function", "master's own " .. name)
  end
  for _, name in ipairs({ "set_dirty", "call_hook", "add", "remove", "insert", "setup", "clean",
      "bubble", "get", "set", "layout", "layout_none", "layout_padding", "layout_base",
      "layout_fill", "layout_flow", "key", "mouse", "update", "remove_all", "clean_all", "draw" }) do
    check.eq(type(def.meta[name]), "function", "common " .. name)
  end
  -- Two masters have method tables of their own.
  local other = tree.master()
  check.ok(getmetatable(other) ~= getmetatable(m))
end)

check.cases("a definition's defaults and inherited fields", {
  { name = "sizes give the ratios", def = { hx = 30, hy = 40 }, want = { sx = 30, sy = 40, solid = nil } },
  { name = "ratios win", def = { hx = 30, sx = 2, sy = 3 }, want = { sx = 2, sy = 3 } },
  { name = "no size", def = {}, want = { sx = 1, sy = 1, hx = 0, hy = 0, mx = 0, px = 0, pa = 0 } },
  { name = "colour is solid", def = { color = 0xff00ff00 }, want = { solid = true } },
  { name = "text is solid", def = { text = "x" }, want = { solid = true } },
  { name = "sheet is solid", def = { sheet = "s" }, want = { solid = true } },
  { name = "solid by request", def = { solid = true }, want = { solid = true } },
  { name = "inherits text colour and font", def = {}, want = { text_color = 0xff112233, font = 2 } },
  { name = "own text colour and font", def = { text_color = 0xff445566, font = 3 },
    want = { text_color = 0xff445566, font = 3 } },
}, function(c)
  local m = tree.master()
  local panel = m:add({ text_color = 0xff112233, font = 2 })
  local w = panel:add(c.def)
  for k, v in pairs(c.want) do check.eq(w[k], v, k) end
  check.ok(w.parent == panel and w.master == m and w.meta == m.meta)
  check.eq(w.state, "none")
end)

check.test("definitions that are not tables are refused with a clear error", function()
  local m = tree.master()
  check.raises(function() m:add("button") end, "widget definition table expected")
  check.raises(function() tree.master(5) end, "master definition table expected")
end)

--------------------------------------------------------------------------------
-- Tree methods

check.test("set_dirty stops at the first ancestor that is dirty already", function()
  local m = tree.master()
  local a = m:add({})
  local b = a:add({})
  local c = b:add({})
  for _, w in ipairs({ m, a, b, c }) do w.dirty = false end
  c:set_dirty()
  check.same({ m.dirty, a.dirty, b.dirty, c.dirty }, { true, true, true, true }, "all the way up")
  for _, w in ipairs({ m, a, b, c }) do w.dirty = false end
  b.dirty = true
  c:set_dirty()
  check.same({ m.dirty, a.dirty, b.dirty, c.dirty }, { false, false, true, true }, "parent dirty")
  -- A widget that left the tree marks only itself.
  c:remove()
  c.dirty = false
  b.dirty = false
  c:set_dirty()
  check.same({ b.dirty, c.dirty }, { false, true })
end)

check.test("call_hook uses the widget's hooks, else the master's", function()
  local log = {}
  local m = tree.master({ hooks = tree.logging_hooks(log) })
  local plain = m:add({ id = "plain" })
  local own = m:add({ id = "own", hooks = { click = function(w, extra) log[#log + 1] = "own click " .. w.id .. " " .. tostring(extra) end } })
  plain:call_hook("click", 5)
  own:call_hook("click", 6)
  own:call_hook("slide")  -- no entry of that name: nothing
  check.same(log, { "click plain 5", "own click own 6" })
end)

check.test("add, remove and insert keep parent and master in step", function()
  local m = tree.master()
  local a = m:add({ id = "a" })
  local b = m:add({ id = "b" })
  local c = a:add({ id = "c" })
  check.same({ m[1] == a, m[2] == b, a[1] == c, #m, #a }, { true, true, true, 2, 1 })
  check.ok(b:insert(c) == c)
  check.ok(c.parent == b and b[1] == c and #a == 0 and c.master == m)
  c:remove()
  check.eq(c.parent, nil)
  check.eq(#b, 0)
  c:remove()  -- twice is harmless
  check.raises(function() m:remove() end, "master")
  b:insert(c)
  check.raises(function() c:insert(b) end, "descendants")
  check.raises(function() c:insert(c) end, "itself")
  check.raises(function() c:insert(m) end, "itself")
  check.ok(c.parent == b and b.parent == m, "a refused insert changes nothing")
end)

check.test("ids: widgets with an id are entered once the master has a table, and cleaned ones leave", function()
  local m = tree.master()
  local early = m:add({ id = "early" })
  m.ids = {}
  local a = m:add({ id = "a" })
  local b = a:add({ id = "b" })
  check.eq(m.ids.early, nil, "added before the table existed")
  check.ok(m.ids.a == a and m.ids.b == b)
  m:clean_all()
  check.eq(next(m.ids), nil, "every id gone")
  check.eq(#m, 0)
  check.eq(early.parent, nil, "dropped children leave the tree")
  -- An id taken over by a newer widget stays with it.
  local old = m:add({ id = "x" })
  local new = m:add({ id = "x" })
  old:clean()
  check.ok(m.ids.x == new)
end)

check.test("clean_all cleans every descendant, deepest first, and releases off-screen buffers", function()
  local m = tree.master()
  local log = {}
  local function fbo(name) return { clean = function(self) log[#log + 1] = name end } end
  local a = m:add({})
  a.fbo = fbo("a")
  local b = a:add({})
  b.fbo = fbo("b")
  local c = m:add({})
  c.fbo = fbo("c")
  m:clean_all()
  check.same(log, { "b", "a", "c" })
  check.eq(#m, 0)
  check.eq(#a, 0)
end)

check.test("remove_all drops the children without cleaning them", function()
  local m = tree.master()
  m.ids = {}
  local a = m:add({ id = "a" })
  m:remove_all()
  check.eq(#m, 0)
  check.ok(m.ids.a == a, "not cleaned")
  check.eq(a.parent, nil)
end)

check.cases("bubble finds the nearest value up to the master", {
  { name = "on the widget", own = 12, parent = 20, master = 30, want = 12 },
  { name = "on the parent", parent = 20, master = 30, want = 20 },
  { name = "on the master", master = 30, want = 30 },
  { name = "nowhere", want = nil },
  { name = "false is skipped", own = false, parent = 20, want = 20 },
}, function(c)
  local m = tree.master({ text_size = c.master })
  local p = m:add({ text_size = c.parent })
  local w = p:add({})
  w.text_size = c.own
  check.eq(w:bubble("text_size"), c.want)
end)

check.test("get and set of a widget's place as fractions of its parent's free room", function()
  local m = tree.master()
  local bar = m:add({ hx = 200, hy = 50, px = 10, py = 20 })
  local h = bar:add({ hx = 40, hy = 50, pxf = 0, pyf = 0 })
  m:layout()
  bar:set("slide", 0.25, 0.5)
  check.same({ h.pxf, h.pyf, h.px, h.py, h.pxd, h.pyd }, { 0.25, 0.5, 40, 0, 50, 20 })
  local x, y = h:get("slide")
  check.eq(x, 0.25)
  check.eq(y, 0, "no room on y gives 0, not a division by zero")
  bar:set("slide", { 1 })
  check.same({ h.pxf, h.pyf, h.px }, { 1, 0.5, 160 })
  check.eq(select("#", h:get("other")), 0)
  check.same({ m:get("slide") }, { 0, 0 })
end)

--------------------------------------------------------------------------------
-- Layouts

local function kids(parent, n, def)
  local list = {}
  for i = 1, n do
    local d = {}
    for k, v in pairs(def) do d[k] = v end
    list[i] = parent:add(d)
  end
  return list
end

local function field(list, name)
  local out = {}
  for i, w in ipairs(list) do out[i] = w[name] end
  return out
end

check.test("flow with a line of one unit stacks its children and shares the height", function()
  local m = tree.master()
  local col = m:add({ class = "flow", hx = 480, hy = 480, mx = 1 })
  local list = kids(col, 5, { sx = 1, sy = 1 })
  m:layout()
  check.same(field(list, "hx"), { 480, 480, 480, 480, 480 })
  check.same(field(list, "hy"), { 96, 96, 96, 96, 96 })
  check.same(field(list, "py"), { 0, 96, 192, 288, 384 })
  check.same(field(list, "endofline"), { true, true, true, true, true })
  check.eq(col.hx, 480, "the flow widget keeps its size")
end)

check.test("flow puts ten children of 320/11 on one line of 320, each 32 wide", function()
  local m = tree.master()
  local row = m:add({ class = "hx", hx = 320, hy = 32, mx = 320, px = 5, py = 7 })
  local list = kids(row, 10, { sx = 320 / 11, sy = 32 })
  m:layout()
  for i, w in ipairs(list) do
    check.near(w.hx, 32, 1e-9, "hx " .. i)
    check.near(w.px, (i - 1) * 32, 1e-9, "px " .. i)
    check.near(w.pxd, 5 + (i - 1) * 32, 1e-9, "pxd " .. i)
    check.eq(w.pyd, 7)
    check.eq(w.hy, 32)
    check.eq(w.endofline, i == 10 or nil)
  end
end)

check.cases("flow lines", {
  { name = "the tallest ratio of a line is every child's", mx = 10, hx = 100, hy = 90,
    kids = { { sx = 1, sy = 1 }, { sx = 1, sy = 2 } },
    want = { sy = { 2, 2 }, hx = { 50, 50 }, hy = { 90, 90 }, py = { 0, 0 } } },
  { name = "an overflowing child starts a new line", mx = 2, hx = 100, hy = 90,
    kids = { { sx = 1, sy = 1 }, { sx = 1, sy = 1 }, { sx = 1, sy = 2 } },
    want = { hx = { 50, 50, 100 }, hy = { 30, 30, 60 }, py = { 0, 0, 30 }, px = { 0, 50, 0 } } },
  { name = "a child wider than the line sits alone", mx = 2, hx = 100, hy = 100,
    kids = { { sx = 3, sy = 1 }, { sx = 1, sy = 1 } },
    want = { hx = { 100, 100 }, py = { 0, 50 }, endofline = { true, true } } },
  { name = "mx 0 gives every child a line", mx = 0, hx = 60, hy = 60,
    kids = { { sx = 1, sy = 1 }, { sx = 2, sy = 1 }, { sx = 1, sy = 1 } },
    want = { hx = { 60, 60, 60 }, hy = { 20, 20, 20 }, py = { 0, 20, 40 } } },
  { name = "caps hold", mx = 10, hx = 100, hy = 100,
    kids = { { sx = 1, sy = 1, hx_max = 20, hy_max = 30 }, { sx = 1, sy = 1 } },
    want = { hx = { 20, 50 }, px = { 0, 20 }, hy = { 30, 100 } } },
}, function(c)
  local m = tree.master()
  local f = m:add({ class = "flow", mx = c.mx, hx = c.hx, hy = c.hy })
  local list = {}
  for i, d in ipairs(c.kids) do list[i] = f:add(d) end
  m:layout()
  for name, want in pairs(c.want) do check.same(field(list, name), want, name) end
end)

check.cases("fill places children like words and takes their size", {
  { name = "250 wide holds two of 100", sx = 250, kids = { 100, 100, 100 }, hy = 20,
    want = { px = { 0, 100, 0 }, py = { 0, 0, 20 }, hx = 200, hy = 40 } },
  { name = "a child wider than the line sits alone", sx = 250, kids = { 50, 300, 50 }, hy = 10,
    want = { px = { 0, 0, 0 }, py = { 0, 10, 20 }, hx = 300, hy = 30 } },
  { name = "exactly full", sx = 200, kids = { 100, 100 }, hy = 5,
    want = { px = { 0, 100 }, py = { 0, 0 }, hx = 200, hy = 5 } },
}, function(c)
  local m = tree.master()
  local f = m:add({ class = "fill", sx = c.sx, sy = 999, px = 3, py = 4 })
  local list = {}
  for i, w in ipairs(c.kids) do list[i] = f:add({ hx = w, hy = c.hy }) end
  m:layout()
  check.same(field(list, "px"), c.want.px, "px")
  check.same(field(list, "py"), c.want.py, "py")
  check.eq(f.hx, c.want.hx, "hx")
  check.eq(f.hy, c.want.hy, "hy")
  for i, w in ipairs(list) do
    check.eq(w.pxd, 3 + w.px, "pxd " .. i)
    check.eq(w.pyd, 4 + w.py, "pyd " .. i)
  end
  -- Laid out again, the fill starts from its ratios once more.
  m:layout()
  check.eq(f.hx, c.want.hx, "stable")
end)

check.cases("padding puts children at fractions of the free room", {
  { pxf = 0, pyf = 0, want = { 0, 0 } },
  { pxf = 1, pyf = 1, want = { 160, 30 } },
  { pxf = 0.5, pyf = 0.25, want = { 80, 7.5 } },
}, function(c)
  local m = tree.master()
  local p = m:add({ class = "pad", hx = 200, hy = 50, px = 10, py = 10 })
  local w = p:add({ hx = 40, hyf = 0.4, pxf = c.pxf, pyf = c.pyf })
  m:layout()
  check.eq(w.hy, 20)
  check.same({ w.px, w.py }, c.want)
  check.same({ w.pxd, w.pyd }, { 10 + c.want[1], 10 + c.want[2] })
  if c.pxf == 1 then check.eq(w.pxd + w.hx, p.pxd + p.hx, "flush with the right edge") end
end)

check.test("a padding child without its fractions fails with a clear error", function()
  local m = tree.master()
  local p = m:add({ class = "pad", hx = 200, hy = 50 })
  p:add({ hx = 40, pxf = 0 })
  check.raises(function() m:layout() end, "pxf and pyf")
end)

check.test("base layout: size and position fractions, absolute positions down the tree", function()
  local m = tree.master({ hx = 400, hy = 300 })
  local a = m:add({ hxf = 0.5, hyf = 0.5, pxf = 0.25, pyf = 0.1 })
  local b = a:add({ hx = 10, hy = 10, px = 7, py = 8 })
  local c = m:add({ class = "abs", hx = 5, hy = 5, px = 1, py = 2 })
  m:layout()
  check.same({ a.hx, a.hy, a.px, a.py, a.pxd, a.pyd }, { 200, 150, 100, 30, 100, 30 })
  check.same({ b.pxd, b.pyd }, { 107, 38 })
  check.same({ c.pxd, c.pyd }, { 1, 2 })
end)

check.cases("the class picks the layout rule", {
  { class = "flow", rule = "flow" }, { class = "hx", rule = "flow" },
  { class = "fill", rule = "fill" }, { class = "pad", rule = "padding" },
  { class = "abs", rule = "base" }, { class = "file", rule = "base" },
  { class = "button", rule = "base" }, { name = "no class", rule = "base" },
}, function(c)
  -- Two children of 60 x 20 in a 100 x 100 widget with mx 1, sx 100 and
  -- fractions 1: each rule leaves its own mark.
  local m = tree.master()
  local w = m:add({ class = c.class, hx = 100, hy = 100, sx = 100, sy = 100, mx = 1 })
  local a = w:add({ hx = 60, hy = 20, sx = 1, sy = 1, pxf = 1, pyf = 1 })
  w:add({ hx = 60, hy = 20, sx = 1, sy = 1, pxf = 1, pyf = 1 })
  m:layout()
  local got
  if a.hx == 100 and a.hy == 50 then got = "flow"
  elseif w.hx == 60 and w.hy == 40 then got = "fill"
  elseif a.px == 40 and a.py == 80 then got = "padding"
  elseif a.px == 100 and a.py == 100 then got = "base" end
  check.eq(got, c.rule)
end)

--------------------------------------------------------------------------------
-- Hit testing

-- A solid panel at (10, 10) 100 x 100 holding a solid button at (20, 20)
-- 30 x 30 and a plain (not solid) widget over it.
local function panel_tree()
  local log = {}
  local m = tree.master({ hooks = tree.logging_hooks(log) })
  local panel = m:add({ id = "panel", color = 0xff808080, px = 10, py = 10, hx = 100, hy = 100 })
  local button = panel:add({ id = "button", text = "OK", px = 20, py = 20, hx = 30, hy = 30 })
  local ghost = panel:add({ id = "ghost", px = 20, py = 20, hx = 30, hy = 30 })
  m:layout()
  return m, panel, button, ghost, log
end

check.test("a release raises click outer first on every solid widget under the pointer", function()
  local m, _, _, _, log = panel_tree()
  tree.click(m, 35, 35)
  check.same(log, { "click panel", "click button" })
  for i = #log, 1, -1 do log[i] = nil end
  tree.click(m, 15, 15)
  check.same(log, { "click panel" }, "outside the button")
  for i = #log, 1, -1 do log[i] = nil end
  tree.release(m, 35, 35)
  check.same(log, { "click panel", "click button" }, "a release alone clicks too")
  for i = #log, 1, -1 do log[i] = nil end
  tree.click(m, 200, 200)
  check.same(log, {}, "nothing under the pointer")
end)

check.cases("active, over and press", {
  { name = "press on the button", x = 35, y = 35, active = "button", over = "button" },
  { name = "press on the panel", x = 15, y = 15, active = "panel", over = "panel" },
  { name = "press on nothing", x = 300, y = 300, active = nil, over = nil },
  { name = "right and bottom edges are outside", x = 60, y = 60, active = "panel", over = "panel" },
  { name = "left and top edges are inside", x = 30, y = 30, active = "button", over = "button" },
}, function(c)
  local m = panel_tree()
  tree.press(m, c.x, c.y)
  check.eq(m.active and m.active.id, c.active, "active")
  check.eq(m.over and m.over.id, c.over, "over")
  check.eq(m.press, true, "press")
  if m.active then
    check.same({ m.active_x, m.active_y }, { c.x - m.active.pxd, c.y - m.active.pyd })
  end
  tree.move(m, 1000, 1000)
  check.eq(m.over, nil, "over is cleared when the pointer leaves")
  check.eq(m.active and m.active.id, c.active, "active until the release")
  tree.release(m, 1000, 1000)
  check.eq(m.press, nil)
  check.eq(m.active, nil)
end)

check.test("a widget pressed first stays active while the pointer moves over others", function()
  local m, panel = panel_tree()
  local other = m:add({ id = "other", color = 1, px = 200, py = 0, hx = 50, hy = 50 })
  m:layout()
  tree.press(m, 15, 15)
  check.ok(m.active == panel)
  tree.press(m, 210, 10)  -- a second press elsewhere
  check.ok(m.active == panel, "not the other's parent: no take-over")
  check.ok(m.over == other)
end)

check.test("changes of active and over mark both widgets dirty", function()
  local m, panel, button = panel_tree()
  local function clear() for _, w in ipairs({ m, panel, button }) do w.dirty = false end end
  clear()
  tree.move(m, 35, 35)
  check.same({ panel.dirty, button.dirty }, { true, true }, "over: none -> button")
  clear()
  tree.move(m, 36, 36)
  check.same({ panel.dirty, button.dirty }, { false, false }, "nothing changed")
  clear()
  tree.move(m, 15, 15)
  check.same({ panel.dirty, button.dirty }, { true, true }, "over: button -> panel")
end)

check.test("remouse after a layout lets hover follow a moved widget", function()
  local m, panel, button = panel_tree()
  tree.move(m, 35, 35)
  check.ok(m.over == button)
  button.px = 60
  m:layout()
  check.ok(m.over == panel, "the button moved away from the pointer")
  check.same(m.last_mouse_position, { 35, 35 })
  local fresh = tree.master()
  local corner = fresh:add({ color = 1, hx = 5, hy = 5 })
  fresh:layout()
  check.ok(fresh.over == corner, "remouse without a pointer uses 0, 0")
end)

check.test("pan offsets move the pointer for the pan and its content", function()
  local m = tree.master()
  local pan = m:add({ class = "pan", px = 0, py = 0, hx = 100, hy = 100 })
  local w = pan:add({ color = 1, hx = 10, hy = 10 })
  m:layout()
  pan.pan_px, pan.pan_py = 30, 40
  tree.move(m, 35, 45)
  check.ok(m.over == w, "content moved by (30, 40) is hit there")
  tree.move(m, 5, 5)
  check.eq(m.over, nil)
end)

check.test("a click hook that replaces the page leaves the new page alone", function()
  local m = tree.master()
  local log = {}
  local function page(n)
    m:clean_all()
    m:add({ id = "next" .. n, text = "Next", hx = 50, hy = 20, hooks = { click = function(w)
      log[#log + 1] = w.id
      page(n + 1)
    end } })
    -- A label over the button, clicked after it.
    m:add({ id = "label" .. n, text = "Next", hx = 50, hy = 20, hooks = { click = function(w)
      log[#log + 1] = w.id
    end } })
    m:layout()
  end
  page(1)
  tree.click(m, 10, 10)
  check.same(log, { "next1" }, "one click, on the page that was shown, and only on what is still there")
  check.ok(m[1].id == "next2")
  check.ok(m.over == m[2], "the new page's layout hovers what is under the pointer now")
  check.eq(m.active, nil)
  tree.click(m, 10, 10)
  check.same(log, { "next1", "next2" })
  tree.click(m, 10, 100)
  check.same(log, { "next1", "next2" })
end)

--------------------------------------------------------------------------------
-- Master: messages, focus, blink, draw

check.test("keys go to the focus only; without a focus they are dropped", function()
  local m = tree.master()
  local got = {}
  local w = m:add({})
  w.key = function(self, ascii, name, action) got[#got + 1] = { ascii, name, action } end
  tree.key(m, "a", "a")
  check.same(got, {}, "no focus")
  m.focus = w
  tree.key(m, "a", "a", 1)
  tree.key(m, "a", "a", 0)
  tree.key(m, "a", "a", -1)
  check.same(got, { { "a", "a", 1 }, { "a", "a", 0 }, { "a", "a", -1 } })
end)

check.test("msg ignores other classes and pointer messages without a position", function()
  local m = panel_tree()
  tree.move(m, 35, 35)
  m:msg({ class = "app", cmd = "lost_focus" })
  m:msg({ class = "mouse", action = 1 })
  m:msg({ class = "mouse", action = 1, x = 5 })
  check.eq(m.press, nil)
  check.same(m.last_mouse_position, { 35, 35 })
  check.raises(function() m:msg(nil) end, "window message table expected")
end)

check.test("the blink counter runs 255 down to 3 and marks a focused text field at each flip", function()
  local m = tree.master()
  local field = m:add({ class = "textedit", color = 1, hx = 10, hy = 10 })
  local seen, flips = {}, {}
  m.focus = field
  for i = 1, 130 do
    field.dirty = false
    m:update()
    seen[i] = m.throb
    if field.dirty then flips[#flips + 1] = i end
  end
  check.eq(seen[1], 255)
  check.eq(seen[2], 251)
  check.eq(seen[64], 3)
  check.eq(seen[65], 255, "period of 64")
  check.eq(seen[32], 131)
  check.eq(seen[33], 127)
  check.same(flips, { 1, 33, 65, 97, 129 })
end)

check.test("draw disables culling, lighting and depth test and draws the tree in order inside one matrix push", function()
  local m = tree.master()
  local a = m:add({})
  local b = a:add({})
  local c = m:add({})
  tree.reset()
  m:draw()
  check.same(tree.gl_calls, { "Disable CULL_FACE", "Disable LIGHTING", "Disable DEPTH_TEST",
    "PushMatrix", "PopMatrix" })
  check.eq(#tree.drawn, 4)
  check.ok(tree.drawn[1] == m and tree.drawn[2] == a and tree.drawn[3] == b and tree.drawn[4] == c)
  check.eq(m.dirty, false)
end)

--------------------------------------------------------------------------------
-- Mends

check.test("a text field that is a direct child of the master takes the focus and gets keys", function()
  local m = tree.master()
  local field = m:add({ class = "textedit", color = 0xffffffff, hx = 100, hy = 20 })
  m:layout()
  tree.click(m, 5, 5)
  check.ok(m.focus == field)
  tree.key(m, "h", "h")
  tree.key(m, "i", "i")
  check.eq(field.data.str, "hi")
end)

check.test("cleaning the focused, pressed and hovered widgets clears the master's fields", function()
  local m = tree.master()
  local field = m:add({ class = "textedit", color = 0xffffffff, hx = 100, hy = 20 })
  m:layout()
  tree.press(m, 5, 5)
  check.ok(m.focus == field and m.active == field and m.over == field)
  m:clean_all()
  check.eq(m.focus, nil)
  check.eq(m.active, nil)
  check.eq(m.over, nil)
  tree.key(m, "x", "x")
  check.eq(field.data.str, "", "the old field gets no keys")
  -- Cleaning some other widget leaves the fields alone.
  local f2 = m:add({ class = "textedit", color = 1, hx = 100, hy = 20 })
  local other = m:add({ px = 200 })
  m:layout()
  tree.click(m, 5, 5)
  other:clean()
  check.ok(m.focus == f2)
end)


-- A solid panel holding, through a container that is not solid, a solid
-- widget: the press must reach the widget as it does without the container.
check.cases("a press reaches the deepest solid widget through containers that are not solid", {
  { name = "a button in a plain box", inner = { id = "inner", text = "OK" }, active = "inner" },
  { name = "a text field in a flow", box = { class = "flow", mx = 1 },
    inner = { id = "inner", class = "textedit", color = 1 }, active = "inner", focus = true },
  { name = "two plain boxes deep", depth = 2, inner = { id = "inner", color = 1 }, active = "inner" },
  { name = "a press beside the inner widget stays with the panel",
    inner = { id = "inner", color = 1 }, at = { 100, 100 }, active = "panel" },
}, function(c)
  local m = tree.master()
  local panel = m:add({ id = "panel", color = 0xff808080, px = 10, py = 10, hx = 100, hy = 100 })
  local parent = panel
  for _ = 1, c.depth or 1 do
    local def = { px = 0, py = 0, hx = 100, hy = 100 }
    for k, v in pairs(c.box or {}) do def[k] = v end
    parent = parent:add(def)
  end
  local def = { px = 10, py = 10, hx = 40, hy = 20, sx = 1, sy = 1 }
  for k, v in pairs(c.inner) do def[k] = v end
  local inner = parent:add(def)
  m:layout()
  local x, y = inner.pxd + 5, inner.pyd + 5
  if c.at then x, y = c.at[1], c.at[2] end
  tree.press(m, x, y)
  check.eq(m.active and m.active.id, c.active, "active")
  tree.release(m, x, y)
  if c.focus then
    check.ok(m.focus == inner, "the field took the focus")
    tree.key(m, "a", "a")
    check.eq(inner.data.str, "a")
  end
end)

check.test("a slide handle in a scroll area inside a solid panel drags", function()
  local m = tree.master()
  local panel = m:add({ color = 0xff808080, px = 10, py = 10, hx = 200, hy = 200 })
  local s = panel:add({ class = "scroll", hx = 100, hy = 100 })
  s.pan:add({ hx = 300, hy = 300 })
  m:layout()
  m:update()
  local h = s.slidex.drag
  local x, y = h.pxd + 2, h.pyd + 2
  tree.press(m, x, y)
  check.ok(m.active == h, "the handle is pressed")
  tree.move(m, x + 20, y)
  tree.release(m, x + 20, y)
  check.eq(h.px, 20)
  m:update()
  check.ok(s.datx.num > 0, "the bar scrolled")
end)

check.done()
