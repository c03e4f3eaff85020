-- The widget classes: buttons and their kin showing data, text fields and
-- their keys, slides dragged by the pointer, and scroll areas.
local check = require "check"
local tree = require "widgettree"

check.test("the class registry holds the classes with a setup, and not \"file\"", function()
  local _, state = tree.master()
  local classes = state.rebake("morvex.tindelkit.widgets.meta").classes
  local names = {}
  for name, class in pairs(classes) do
    names[#names + 1] = name
    check.eq(type(class.setup), "function", name)
  end
  table.sort(names)
  check.same(names, { "button", "drag", "master", "pan", "scroll", "slide", "text", "textedit" })
end)

check.cases("buttons, drags and texts show their data's text after an update", {
  { class = "button", data = { num = 7 }, want = "7" },
  { class = "drag", data = { num = 2.5 }, want = "2.5" },
  { class = "text", data = { class = "string", str = "hello" }, want = "hello" },
  { class = "button", want = "kept" },
}, function(c)
  local m = tree.master()
  local data = c.data and tree.new_data(c.data)
  local w = m:add({ class = c.class, data = data, text = "kept" })
  check.eq(w.class, c.class)
  check.eq(w.text, "kept", "before the update")
  for _, name in ipairs({ "key", "mouse", "update", "draw" }) do
    check.eq(type(rawget(w, name)), "function", name)
  end
  m:update()
  check.eq(w.text, c.want)
end)

check.test("a pan starts unmoved and does not show data; \"file\" is a widget without class", function()
  local m = tree.master()
  local pan = m:add({ class = "pan", data = tree.new_data({ num = 3 }) })
  check.same({ pan.pan_px, pan.pan_py }, { 0, 0 })
  m:update()
  check.eq(pan.text, nil)
  local f = m:add({ class = "file", hx = 10, hy = 10, pxf = 0.5, data = tree.new_data({ num = 3 }) })
  check.eq(f.class, "file")
  check.eq(rawget(f, "update"), nil, "no class setup ran")
  m:layout()
  m:update()
  check.eq(f.px, 320, "base layout")
  check.eq(f.text, nil)
  -- Its module's setup, run by hand, only names the class and stores the
  -- common methods.
  local file = tree.master():add({})
  local _, state = tree.master()
  state.rebake("morvex.tindelkit.widgets.file").setup(file, {})
  check.eq(file.class, "file")
  check.eq(type(rawget(file, "draw")), "function")
end)

--------------------------------------------------------------------------------
-- Text fields

-- A focused field holding `str` with the cursor at `idx`, and its log of hooks.
local function field(str, idx)
  local log = {}
  local m = tree.master({ hooks = tree.logging_hooks(log) })
  local f = m:add({ id = "f", class = "textedit", color = 0xffffffff, hx = 100, hy = 20 })
  m:layout()
  tree.click(m, 5, 5)
  f.data.str, f.data.str_idx = str, idx
  for i = #log, 1, -1 do log[i] = nil end
  m.throb = 0
  return m, f, log
end

check.cases("text field keys", {
  { name = "back before the cursor", str = "abc", idx = 1, key = "back", want = "bc", idx_after = 0 },
  { name = "delete after the cursor", str = "abc", idx = 1, key = "delete", want = "ac", idx_after = 1 },
  { name = "typing inserts", str = "abc", idx = 1, key = "x", ascii = "x", want = "axbc", idx_after = 2 },
  { name = "typing at the end appends", str = "abc", idx = 3, key = "x", ascii = "x", want = "abcx", idx_after = 4 },
  { name = "typing at the start prepends", str = "abc", idx = 0, key = "x", ascii = "x", want = "xabc", idx_after = 1 },
  { name = "typing beyond the end appends", str = "abc", idx = 9, key = "x", ascii = "x", want = "abcx", idx_after = 4 },
  { name = "back at the end", str = "abc", idx = 3, key = "back", want = "ab", idx_after = 2 },
  { name = "back at the start does nothing", str = "abc", idx = 0, key = "back", want = "abc", idx_after = 0, change = false },
  { name = "back on an empty field still raises update", str = "", idx = 0, key = "back", want = "", idx_after = 0 },
  { name = "delete at the end does nothing", str = "abc", idx = 3, key = "delete", want = "abc", idx_after = 3, change = false },
  { name = "left", str = "abc", idx = 2, key = "left", want = "abc", idx_after = 1 },
  { name = "left stops at 0", str = "abc", idx = 0, key = "left", want = "abc", idx_after = 0 },
  { name = "right", str = "abc", idx = 2, key = "right", want = "abc", idx_after = 3 },
  { name = "right stops at the end", str = "abc", idx = 3, key = "right", want = "abc", idx_after = 3 },
  { name = "home", str = "abc", idx = 2, key = "home", want = "abc", idx_after = 0, blink = false },
  { name = "end", str = "abc", idx = 1, key = "end", want = "abc", idx_after = 3, blink = false },
  { name = "a control character is not inserted", str = "abc", idx = 1, key = "tab", ascii = "\t", want = "abc", idx_after = 1 },
  { name = "a key that types nothing", str = "abc", idx = 1, key = "lshift", want = "abc", idx_after = 1, change = false, blink = false },
  { name = "a repeat acts like a press", str = "abc", idx = 3, key = "back", action = 0, want = "ab", idx_after = 2 },
  { name = "a release changes nothing", str = "abc", idx = 3, key = "back", action = -1, want = "abc", idx_after = 3, change = false, blink = false },
}, function(c)
  local m, f, log = field(c.str, c.idx)
  tree.key(m, c.key, c.ascii, c.action)
  check.eq(f.data.str, c.want, "text")
  check.eq(f.data.str_idx, c.idx_after, "cursor")
  local change = c.change ~= false
  check.same(log, change and { "update f" } or {}, "hooks")
  if change then check.eq(f.text, c.want, "shown text") end
  check.eq(m.throb, c.blink == false and 0 or 255, "blink restarted")
end)

-- The cursor counts bytes, and stands only between whole characters: back,
-- delete, left and right take a UTF-8 sequence as one character, and a byte
-- that is no part of a whole sequence as one of its own.
check.cases("text field keys take a UTF-8 character whole", {
  { name = "back after a 2-byte character", str = "h\195\169llo", idx = 3, key = "back", want = "hllo", idx_after = 1 },
  { name = "back at the end after one", str = "caf\195\169", idx = 5, key = "back", want = "caf", idx_after = 3 },
  { name = "delete before one", str = "h\195\169llo", idx = 1, key = "delete", want = "hllo", idx_after = 1 },
  { name = "back after a 3-byte character", str = "1\226\130\1722", idx = 4, key = "back", want = "12", idx_after = 1 },
  { name = "delete before a 4-byte character", str = "\240\159\152\128!", idx = 0, key = "delete", want = "!", idx_after = 0 },
  { name = "back after a 4-byte character at the end", str = "a\240\159\152\128", idx = 5, key = "back", want = "a", idx_after = 1 },
  { name = "right over a whole character", str = "h\195\169llo", idx = 1, key = "right", want = "h\195\169llo", idx_after = 3 },
  { name = "left over a whole character", str = "h\195\169llo", idx = 3, key = "left", want = "h\195\169llo", idx_after = 1 },
  { name = "typing after a character keeps it whole", str = "h\195\169", idx = 1, key = "right", then_type = "x", want = "h\195\169x", idx_after = 4 },
  { name = "a stray continuation byte goes alone", str = "a\169b", idx = 2, key = "back", want = "ab", idx_after = 1 },
  { name = "a cut sequence at the end goes byte by byte", str = "ab\226\130", idx = 4, key = "back", want = "ab\226", idx_after = 3 },
  { name = "a lead byte before ASCII goes alone", str = "\195a", idx = 0, key = "delete", want = "a", idx_after = 0 },
  { name = "an overlong lead is no character", str = "\192\175z", idx = 2, key = "back", want = "\192z", idx_after = 1 },
  -- A cursor the application put inside a character (or left there by a
  -- new text) stands before that character.
  { name = "back with the cursor inside a character", str = "h\195\169llo", idx = 2, key = "back", want = "\195\169llo", idx_after = 0 },
  { name = "delete with the cursor inside a character", str = "h\195\169llo", idx = 2, key = "delete", want = "hllo", idx_after = 1 },
  { name = "delete inside a 4-byte character", str = "a\240\159\152\128b", idx = 3, key = "delete", want = "ab", idx_after = 1 },
  { name = "typing inside a character", str = "h\195\169", idx = 2, key = "x", want = "hx\195\169", idx_after = 2 },
  { name = "right from inside a character", str = "h\195\169llo", idx = 2, key = "right", want = "h\195\169llo", idx_after = 3 },
  { name = "left from inside a character", str = "h\226\130\172", idx = 3, key = "left", want = "h\226\130\172", idx_after = 0 },
}, function(c)
  local m, f = field(c.str, c.idx)
  tree.key(m, c.key, #c.key == 1 and c.key or nil)
  if c.then_type then tree.key(m, c.then_type, c.then_type) end
  check.eq(f.data.str, c.want, "text")
  check.eq(f.data.str_idx, c.idx_after, "cursor")
end)

check.cases("enter raises click only on a press and only with onenter", {
  { key = "return", onenter = true, action = 1, want = { "click f", "update f" } },
  { key = "enter", onenter = true, action = 1, want = { "click f", "update f" } },
  { key = "return", onenter = nil, action = 1, want = { "update f" } },
  { key = "return", onenter = true, action = 0, want = {} },
  { key = "return", onenter = true, action = -1, want = {} },
}, function(c)
  local m, f, log = field("abc", 1)
  f.onenter = c.onenter
  tree.key(m, c.key, "\r", c.action)
  check.same(log, c.want)
  check.eq(f.data.str, "abc")
end)

check.test("pressing a field takes the focus and puts the cursor at the start", function()
  local m = tree.master()
  local a = m:add({ class = "textedit", color = 1, hx = 100, hy = 20 })
  local b = m:add({ class = "textedit", color = 1, py = 30, hx = 100, hy = 20, data = tree.new_data({ class = "string", str = "xyz", str_idx = 3 }) })
  m:layout()
  check.eq(a.data.class, "string", "a field's own data holds text")
  tree.key(m, "q", "q")
  check.eq(a.data.str, "", "keys typed before any field was pressed reach none")
  tree.press(m, 5, 35)
  check.ok(m.focus == b)
  check.eq(b.data.str_idx, 0)
  check.eq(m.throb, 255)
  tree.release(m, 5, 35)
  tree.key(m, "q", "q")
  check.eq(b.data.str, "qxyz")
  tree.click(m, 5, 5)
  check.ok(m.focus == a)
  tree.click(m, 500, 400)
  check.ok(m.focus == a, "a click elsewhere keeps the focus")
  m:update()
  check.eq(b.text, "qxyz", "update shows the data's text")
end)

--------------------------------------------------------------------------------
-- Slides

-- A slide at (20, 30), `hx` x `hy`, with data on the axes asked for.
local function slide(opts)
  local m = tree.master()
  local datx = opts.datx and tree.new_data(opts.datx)
  local daty = opts.daty and tree.new_data(opts.daty)
  local s = m:add({ class = "slide", color = 0xff808080, px = 20, py = 30, hx = opts.hx, hy = opts.hy,
    datx = datx, daty = daty })
  m:layout()
  return m, s, s.drag
end

-- Presses the handle at its middle and moves the pointer by (dx, dy).
local function drag_by(m, h, dx, dy)
  local x, y = h.pxd + h.hx / 2, h.pyd + h.hy / 2
  tree.press(m, x, y)
  check.ok(m.active == h, "the handle is pressed")
  tree.move(m, x + dx, y + dy)
  tree.release(m, x + dx, y + dy)
end

check.test("a slide's handle: sized by its data, dragged, and turned into a value", function()
  local m, s, h = slide({ hx = 200, hy = 20, datx = { max = 100 } })
  check.eq(h.class, "drag")
  check.eq(h.color, s.color)
  check.same({ h.hx, h.hy, h.px, h.py }, { 50, 20, 0, 0 }, "fixed y axis: the handle fills it")
  local log = {}
  m.hooks = tree.logging_hooks(log)
  drag_by(m, h, 75, 0)
  check.eq(h.px, 75)
  check.eq(log[1], "slide nil", "the drag raises slide on the handle")
  m:update()
  check.eq(s.datx.num, 50)
  check.eq(s.daty.num, 0)
  check.eq(h.px, 75)
end)

check.cases("a dragged handle stops at both ends of its slide", {
  { name = "past the left end", hx = 200, hy = 20, datx = { max = 100 }, d = { -500, 0 }, want = { 0, 0 }, num = { 0, 0 } },
  { name = "past the right end", hx = 200, hy = 20, datx = { max = 100 }, d = { 500, 0 }, want = { 150, 0 }, num = { 100, 0 } },
  { name = "past the top", hx = 20, hy = 200, daty = { max = 10 }, d = { 0, -500 }, want = { 0, 0 }, num = { 0, 0 } },
  { name = "past the bottom", hx = 20, hy = 200, daty = { max = 10 }, d = { 0, 500 }, want = { 0, 150 }, num = { 0, 10 } },
  { name = "both axes at once", hx = 200, hy = 200, datx = { max = 1 }, daty = { max = 1 }, d = { 900, -900 }, want = { 150, 0 }, num = { 1, 0 } },
}, function(c)
  local m, s, h = slide(c)
  drag_by(m, h, c.d[1], c.d[2])
  check.same({ h.px, h.py }, c.want, "handle")
  check.same({ h.pxd - s.pxd, h.pyd - s.pyd }, c.want, "absolute place follows")
  m:update()
  check.same({ s.datx.num, s.daty.num }, c.num, "values")
end)

check.test("a stepped slide puts its handle where the stored value belongs", function()
  local m, s, h = slide({ hx = 100, hy = 20, datx = { max = 10, step = 3, size = 0.2 } })
  check.eq(h.hx, 20)
  drag_by(m, h, 40, 0)
  m:update()
  check.eq(s.datx.num, 6)
  check.eq(h.px, 48)
  check.eq(h.pxd, s.pxd + 48)
end)

check.test("a relayout keeps a dragged handle and its value", function()
  local m, s, h = slide({ hx = 200, hy = 20, datx = { max = 100 } })
  drag_by(m, h, 75, 0)
  m:update()
  check.eq(s.datx.num, 50)
  m:layout()
  check.eq(h.px, 75, "the handle stays where it was dragged")
  m:update()
  check.eq(s.datx.num, 50, "the value stays")
  -- A value set by the application shows after the next layout.
  s.datx:value(100)
  m:layout()
  check.eq(h.px, 150)
  m:update()
  check.eq(s.datx.num, 100)
end)

check.test("a bar as short as its handle gives the lowest value, not NaN", function()
  local m, s, h = slide({ hx = 10, hy = 10, datx = { min = 3, max = 100 }, daty = { max = 5 } })
  check.same({ h.hx, h.hy }, { 10, 10 })
  m:update()
  check.eq(s.datx.num, 3)
  check.eq(s.daty.num, 0)
  check.same({ h.px, h.py }, { 0, 0 })
  s.datx:value(50)
  check.eq(s.datx.num, 50, "the value is still usable")
end)

-- Where a slide's handle belongs on one axis for its data's value.
local function belongs(d, bar, handle)
  local room = bar - handle
  if room <= 0 or d.max == d.min then return 0 end
  return room * (d.num - d.min) / (d.max - d.min)
end

-- The values a data object's "value" hook saw, in order.
local function value_log(def)
  local log = {}
  def.hooks = function(name, d) if name == "value" then log[#log + 1] = d.num end end
  return def, log
end

check.test("a value the application sets moves the handle, and the next updates keep it", function()
  local datx, log = value_log({ max = 100 })
  local m, s, h = slide({ hx = 200, hy = 20, datx = datx })
  m:update()
  s.datx:value(90)
  check.same(log, { 90 })
  for _ = 1, 3 do m:update() end
  check.eq(s.datx.num, 90, "not undone by the handle")
  check.eq(h.px, 135, "the handle went where 90 belongs")
  check.eq(h.pxd, s.pxd + 135)
  check.same(log, { 90 }, "one hook for one change")
  -- A drag after it moves the value again, at once.
  drag_by(m, h, -45, 0)
  check.eq(s.datx.num, 60)
  m:update()
  check.eq(s.datx.num, 60)
  check.same(log, { 90, 60 })
  -- The handle put by set("slide") gives the value at the next update, or
  -- at the next layout when that comes first.
  s:set("slide", 0.25, 0)
  m:update()
  check.eq(s.datx.num, 25)
  s:set("slide", 0.5, 0)
  m:layout()
  check.eq(s.datx.num, 50)
  check.eq(h.px, 75)
  check.same(log, { 90, 60, 25, 50 })
end)

-- While the handle is held, only the pointer moving drags it: a message
-- where the pointer rests, or the remouse of a layout, leaves a value the
-- application set since the last move.
check.cases("a held handle the pointer does not move keeps the value the application set", {
  { name = "a move to where the pointer rests", act = function(m, x, y) tree.move(m, x, y) end },
  { name = "a release where the pointer rests", act = function(m, x, y) tree.release(m, x, y) end },
  { name = "a relayout", act = function(m) m:layout() end },
  { name = "a remouse", act = function(m) m:remouse() end },
  { name = "a relayout before any move", still = true, act = function(m) m:layout() end },
  { name = "a release where it was pressed", still = true,
    act = function(m, x, y) tree.release(m, x, y) end },
}, function(c)
  local datx, log = value_log({ max = 100 })
  local m, s, h = slide({ hx = 200, hy = 20, datx = datx })
  local x, y = h.pxd + h.hx / 2, h.pyd + h.hy / 2
  tree.press(m, x, y)
  local moved = c.still and 0 or 30
  if not c.still then
    tree.move(m, x + moved, y)
    check.eq(s.datx.num, 20, "the drag moved the value")
  end
  s.datx:value(90)
  m:update()
  check.eq(h.px, 135, "the value moved the handle")
  c.act(m, x + moved, y)
  m:update()
  check.eq(s.datx.num, 90, "the value stays")
  check.eq(h.px, 135, "the handle stays where the value belongs")
  check.same(log, c.still and { 90 } or { 20, 90 }, "one hook for each change")
  -- the pointer moving again drags the handle from where it is
  if m.active == h then
    tree.move(m, x + 45, y)
    check.eq(s.datx.num, 30, "a move drags again")
  end
end)

check.cases("an idle slide never changes its value", {
  { name = "more steps than pixels", hx = 60, datx = { max = 100, step = 1 }, d = { 5, 0 } },
  { name = "more steps than pixels, further", hx = 60, datx = { max = 100, step = 1 }, d = { 29, 0 } },
  { name = "steps of 7 from -3", hx = 97, datx = { min = -3, max = 250, step = 7 }, d = { 31, 0 } },
  { name = "no step", hx = 61, datx = { max = 1 }, d = { 17, 0 } },
  { name = "both axes stepped", hx = 83, hy = 71, datx = { max = 1000, step = 3 }, daty = { max = 9, step = 1 }, d = { 13, 11 } },
}, function(c)
  local datx, xlog = value_log(c.datx)
  local daty, ylog = value_log(c.daty or { max = 0 })
  local m, s, h = slide({ hx = c.hx, hy = c.hy or 20, datx = datx, daty = daty })
  drag_by(m, h, c.d[1], c.d[2])
  m:update()
  local num = { s.datx.num, s.daty.num }
  local nx, ny = #xlog, #ylog
  local at = { h.px, h.py }
  for _ = 1, 8 do m:update() end
  check.same({ s.datx.num, s.daty.num }, num, "values")
  check.same({ h.px, h.py }, at, "handle")
  check.same({ #xlog, #ylog }, { nx, ny }, "no hooks")
  check.ok(math.abs(h.px - belongs(s.datx, s.hx, h.hx)) < 1, "the handle shows the value")
end)

-- A small generator of its own, so the sequence is the same everywhere.
local function lcg(seed)
  local x = seed
  return function(n)
    x = (x * 1103515245 + 12345) % 2147483648
    return x % n
  end
end

check.test("a slide driven by the pointer and by value agrees with its data after any sequence", function()
  for round = 1, 6 do
    local rand = lcg(round * 7919)
    local stepped = round % 2 == 0
    local datx, xlog = value_log({ min = -20, max = 80, step = stepped and 3 or 0 })
    local daty, ylog = value_log({ min = 5, max = 1005, step = stepped and 7 or 0, size = 0.3 })
    local m = tree.master()
    local s = m:add({ class = "slide", color = 1, px = 11 + round, py = 23, hx = 137, hy = 61 + round,
      datx = tree.new_data(datx), daty = tree.new_data(daty) })
    m:layout()
    local h = s.drag
    local axes = { { s.datx, xlog }, { s.daty, ylog } }
    local function point()
      if rand(2) == 0 then
        return h.pxd + rand(math.floor(h.hx)), h.pyd + rand(math.floor(h.hy))
      end
      return rand(200) - 20, rand(120) - 10
    end
    local values = { -50, -20, 0, 3, 41.5, 80, 95, 5, 400, 1005, 2000, 0 / 0, "17", "nan" }
    for op = 1, 400 do
      local before = { s.datx.num, s.daty.num, #xlog, #ylog }
      local kind = rand(6)
      local what
      if kind == 0 then
        what = "press"
        tree.press(m, point())
      elseif kind == 1 or kind == 2 then
        what = "move"
        tree.move(m, point())
      elseif kind == 3 then
        what = "release"
        tree.release(m, point())
      elseif kind == 4 then
        local d = axes[rand(2) + 1][1]
        local v = values[rand(#values) + 1]
        what = "value " .. tostring(v)
        d:value(v)
      else
        what = "update"
        m:update()
      end
      local label = "round " .. round .. " op " .. op .. " (" .. what .. ")"
      for i, a in ipairs(axes) do
        local d, log = a[1], a[2]
        local changed = d.num ~= before[i]
        check.eq(#log - before[i + 2], changed and 1 or 0, label .. ": hooks of axis " .. i)
        check.ok(d.num >= d.min and d.num <= d.max, label .. ": within the limits")
      end
      if what == "update" then
        check.same({ s.datx.num, s.daty.num }, { before[1], before[2] }, label .. ": an update changes no value")
        check.near(h.px, belongs(s.datx, s.hx, h.hx), 1, label .. ": handle x")
        check.near(h.py, belongs(s.daty, s.hy, h.hy), 1, label .. ": handle y")
        check.near({ h.pxd - s.pxd, h.pyd - s.pyd }, { h.px, h.py }, 1e-9, label .. ": absolute place")
      end
    end
  end
end)

--------------------------------------------------------------------------------
-- Scroll areas

check.cases("scroll area geometry", {
  { hx = 100, hy = 100, t = 16 },
  { hx = 20, hy = 100, t = 10 },
  { hx = 100, hy = 20, t = 10 },
  { hx = 20, hy = 30, t = 15 },
}, function(c)
  local m = tree.master()
  local s = m:add({ class = "scroll", hx = c.hx, hy = c.hy })
  m:layout()
  local pan, sy, sx = s.pan, s.slidey, s.slidex
  check.ok(s[1] == pan and s[2] == sy and s[3] == sx)
  check.same({ pan.class, pan.hx, pan.hy, pan.px, pan.py }, { "pan", c.hx - c.t, c.hy - c.t, 0, 0 }, "pan")
  check.same({ sy.class, sy.hx, sy.hy, sy.px, sy.py }, { "slide", c.t, c.hy - c.t, c.hx - c.t, 0 }, "vertical slide")
  check.same({ sx.class, sx.hx, sx.hy, sx.px, sx.py }, { "slide", c.hx - c.t, c.t, 0, c.hy - c.t }, "horizontal slide")
  check.ok(sy.daty == s.daty and sx.datx == s.datx, "the bars share the area's values")
  check.same({ sy.datx.max, sx.daty.max }, { 0, 0 }, "the cross axes are fixed")
  check.eq(sy.color, 0xffffffff)
  check.same({ s.datx.max, s.daty.max }, { 0, 0 }, "empty content does not scroll")
end)

-- A 100 x 100 scroll area at (10, 10) whose pan holds a 300 x 200 panel
-- with a 10 x 10 target at (150, 120) of it.
local function scrolled()
  local m = tree.master()
  local s = m:add({ class = "scroll", px = 10, py = 10, hx = 100, hy = 100 })
  local content = s.pan:add({ hx = 300, hy = 200 })
  local target = content:add({ color = 1, px = 150, py = 120, hx = 10, hy = 10 })
  m:layout()
  return m, s, target
end

check.test("the bars' limits and handles follow the content's size", function()
  local m, s = scrolled()
  check.same({ s.pan.hx, s.pan.hy }, { 300, 200 })
  check.same({ s.datx.max, s.daty.max }, { 216, 116 })
  check.near(s.datx.size, 84 / 300)
  check.near(s.slidex.drag.hx, 84 * 84 / 300)
  check.near(s.slidey.drag.hy, 84 * 84 / 200)
  -- Content that shrinks takes the scroll position back within it.
  s.datx:value(200)
  s.pan[1].hx = 100
  m:layout()
  check.eq(s.datx.max, 16)
  check.eq(s.datx.num, 16)
end)

check.cases("scrolled content is hit where it is seen, on both axes", {
  { name = "unscrolled", num = { 0, 0 }, offsets = { 0, 0 } },
  { name = "right", num = { 100, 0 }, offsets = { -100, 0 } },
  { name = "down", num = { 0, 100 }, offsets = { 0, -100 } },
  { name = "both", num = { 150, 110 }, offsets = { -150, -110 } },
}, function(c)
  local m, s, target = scrolled()
  s.datx:value(c.num[1])
  s.daty:value(c.num[2])
  m:layout()
  m:update()
  check.same({ s.pan.pan_px, s.pan.pan_py }, c.offsets)
  -- Drawn moved by the pan's offsets, the target's middle is here:
  local x = target.pxd + 5 + s.pan.pan_px
  local y = target.pyd + 5 + s.pan.pan_py
  tree.move(m, x, y)
  local visible = x >= 10 and x < 94 and y >= 10 and y < 94
  check.eq(m.over == target, visible, "hit exactly where it is drawn, when that is in view")
  -- A pointer one target size away never hits it.
  tree.move(m, x + 10, y)
  check.ok(m.over ~= target)
end)

check.test("the pan's content is out of reach outside the visible part", function()
  local m, s, target = scrolled()
  s.datx:value(100)
  s.daty:value(100)
  m:update()
  -- The target's middle is drawn at (65, 35), in view.
  tree.move(m, 65, 35)
  check.ok(m.over == target)
  -- Scrolled so that it lies under the vertical bar: not reachable there.
  s.datx:value(60)
  m:layout()
  m:update()
  local x = target.pxd + 5 + s.pan.pan_px
  check.ok(x >= 94 and x < 110, "drawn under the bar, where the pan is clipped")
  tree.move(m, x, 35)
  check.ok(m.over ~= target)
end)

check.test("dragging the bars scrolls the content; a slide inside a scrolled pan drags without a jump", function()
  local m, s = scrolled()
  local h = s.slidey.drag
  drag_by(m, h, 0, 30)
  m:update()
  m:update()
  check.ok(s.daty.num > 0)
  check.eq(s.pan.pan_py, -s.daty.num)
  -- A slide in the content scrolled on both axes.
  s.datx:value(40)
  local inner = s.pan[1]:add({ class = "slide", color = 1, px = 50, py = s.daty.num + 10, hx = 80, hy = 10,
    datx = tree.new_data({ max = 100 }) })
  m:layout()
  m:update()
  local ih = inner.drag
  local x, y = ih.pxd + 5 + s.pan.pan_px, ih.pyd + 5 + s.pan.pan_py
  tree.press(m, x, y)
  check.ok(m.active == ih)
  tree.move(m, x + 20, y)
  check.eq(s.pan.pan_px, -40)
  check.eq(ih.px, 20, "moves with the pointer")
  tree.release(m, x + 20, y)
end)

check.done()
