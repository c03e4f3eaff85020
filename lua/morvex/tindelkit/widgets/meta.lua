-- The methods every widget answers, the class registry and the four layout
-- rules.  A widget is a plain table: its children are its array part, its
-- metatable is its master's method table, whose __index is the table
-- itself; a class may store its own function in a widget under a method's
-- name.  The master is its own parent and its own master, so every walk
-- upwards stops there.
--
-- Layout rule by class: "flow" and "hx" flow (children stretched by their
-- sx, sy ratios into lines of mx units), "fill" and "pan" fill (children
-- placed like words in lines, the widget takes the size of what it holds),
-- "slide" and "pad" padding (children at fractions pxf, pyf of the free
-- room), every other class base (optional size and position fractions).
--
-- Besides `bake`, the module offers two helpers for class modules:
-- `hit(w, action, x, y)`, the widget's own part of the hit test, and
-- `each_child(w, method, ...)`, which calls a method of every child.
local type, error, tostring, pairs, ipairs, setmetatable, getmetatable, rawget =
      type, error, tostring, pairs, ipairs, setmetatable, getmetatable, rawget
local max = math.max
local tremove = table.remove

local M = {}

local PREFIX = "morvex.tindelkit.widgets."
local CLASS_NAMES = { "master", "button", "drag", "text", "textedit", "pan", "slide", "scroll" }

local RULES = {
  flow = "layout_flow", hx = "layout_flow",
  fill = "layout_fill", pan = "layout_fill",
  slide = "layout_padding", pad = "layout_padding",
}

local NO_CHILDREN = {}

-- The children of `w` as they are now.  Hooks run while the tree is walked
-- (a click that replaces the page, a value hook that rebuilds a panel), so
-- walks go over this copy and skip a child that is no longer w's.
local function children(w)
  local n = #w
  if n == 0 then return NO_CHILDREN end
  local list = {}
  for i = 1, n do list[i] = w[i] end
  return list
end

local function each_child(w, method, ...)
  local list = children(w)
  for i = 1, #list do
    local c = list[i]
    if c.parent == w then c[method](c, ...) end
  end
end
M.each_child = each_child

--------------------------------------------------------------------------------
-- Tree

-- Marks the widget dirty, then its ancestors until one is dirty already; the
-- master is marked too.
local function set_dirty(w)
  w.dirty = true
  local m = w.master
  while w ~= m do
    local p = w.parent
    if p == nil or p == w or p.dirty then return end
    p.dirty = true
    w = p
  end
end

-- Calls the widget's hooks (else its master's): a function as
-- hooks(name, widget, extra), a table's entry as entry(widget, extra).
local function call_hook(w, name, extra)
  local hooks = w.hooks
  if not hooks then
    local m = w.master
    hooks = m and m.hooks
  end
  if type(hooks) == "function" then
    hooks(name, w, extra)
  elseif type(hooks) == "table" then
    local entry = hooks[name]
    if entry then entry(w, extra) end
  end
end

local function check_def(def, what)
  if def == nil then return {} end
  if type(def) ~= "table" then
    error(what .. ": a widget definition table expected, got " .. type(def), 3)
  end
  return def
end

local function add(p, def)
  def = check_def(def, "add")
  local w = setmetatable({}, getmetatable(p))
  p[#p + 1] = w
  w.parent = p
  w.master = p.master
  return w:setup(def)
end

local function remove(w)
  local p = w.parent
  if p == w then error("remove: the master has no parent to leave", 2) end
  if p then
    for i = 1, #p do
      if p[i] == w then
        tremove(p, i)
        break
      end
    end
  end
  w.parent = nil
end

local function insert(p, w)
  -- A widget put under itself would make every walk upwards endless.
  local q = p
  while true do
    if q == w then error("insert: a widget cannot go into itself or one of its descendants", 2) end
    local up = q.parent
    if up == nil or up == q then break end
    q = up
  end
  remove(w)
  p[#p + 1] = w
  w.parent = p
  w.master = p.master
  return w
end

local function clean(w)
  set_dirty(w)
  local m = w.master
  if m then
    local id, ids = w.id, m.ids
    if id ~= nil and ids and ids[id] == w then ids[id] = nil end
    -- A cleaned widget is gone from the page: it takes no more keys, and the
    -- pointer is no longer over it nor pressing it.
    if m.focus == w then m.focus = nil end
    if m.active == w then m.active = nil end
    if m.over == w then m.over = nil end
  end
  local fbo = w.fbo
  if fbo then fbo:clean() end
  return w
end

-- Drops every child; a dropped child no longer names w as its parent.
local function drop_children(w)
  for i = #w, 1, -1 do
    local c = w[i]
    w[i] = nil
    if c.parent == w then c.parent = nil end
  end
end

local function remove_all(w)
  drop_children(w)
end

local function clean_all(w)
  local list = children(w)
  for i = 1, #list do list[i]:clean_all() end
  for i = 1, #list do list[i]:clean() end
  drop_children(w)
end

-- The first value of `field` that is neither nil nor false on the widget or
-- an ancestor, the master included.
local function bubble(w, field)
  while true do
    local v = rawget(w, field)
    if v then return v end
    local p = w.parent
    if p == nil or p == w or w == w.master then return nil end
    w = p
  end
end

-- The widget's position within its parent as fractions of the free room (0
-- on an axis where it has none).
local function get(w, name)
  if name ~= "slide" then return end
  local p = w.parent or w
  local rx, ry = p.hx - w.hx, p.hy - w.hy
  local x, y = 0, 0
  if rx ~= 0 then x = (w.pxd - p.pxd) / rx end
  if ry ~= 0 then y = (w.pyd - p.pyd) / ry end
  return x, y
end

-- Puts every child at the fractions x, y of the free room (an absent one
-- keeps the child's own fraction).
local function set(w, name, x, y)
  if name ~= "slide" then return end
  if type(x) == "table" then x, y = x[1], x[2] end
  for i = 1, #w do
    local c = w[i]
    c.pxf = x or c.pxf or 0
    c.pyf = y or c.pyf or 0
    c.px = (w.hx - c.hx) * c.pxf
    c.py = (w.hy - c.hy) * c.pyf
    c.pxd = w.pxd + c.px
    c.pyd = w.pyd + c.py
  end
  set_dirty(w)
end

local function key() end

local function update(w)
  each_child(w, "update")
end

--------------------------------------------------------------------------------
-- Hit test

-- Whether `a` is an ancestor of `w` below the master.
local function inside(w, a)
  local m = w.master
  local p = w.parent
  while p and p ~= m do
    if p == a then return true end
    local up = p.parent
    if up == p then return false end
    p = up
  end
  return false
end

-- The widget's own part of the hit test: the pointer is taken into the
-- widget's coordinates (minus a pan's offsets), the widget is tested, and the
-- pointer is returned as the children see it.
local function hit(w, action, x, y)
  local pan_px, pan_py = w.pan_px, w.pan_py
  if pan_px then x = x - pan_px end
  if pan_py then y = y - pan_py end
  local m = w.master
  local pxd, pyd = w.pxd, w.pyd
  if w.solid and pxd <= x and x < pxd + w.hx and pyd <= y and y < pyd + w.hy then
    if action == 1 then
      -- A press goes to the outermost solid widget under the pointer, and
      -- each solid widget under it inside that one takes over, so the
      -- deepest ends active, also where containers that are not solid
      -- (layout boxes, a scroll area) stand between them.
      local active = m.active
      if not active or inside(w, active) then
        m.active, m.active_x, m.active_y = w, x - pxd, y - pyd
      end
    end
    -- Over first: a click hook that cleans this widget then clears it.
    m.over = w
    if action == -1 then call_hook(w, "click") end
  elseif m.over == w then
    m.over = nil
  end
  return x, y
end
M.hit = hit

local function mouse(w, action, x, y, button)
  x, y = hit(w, action, x, y)
  each_child(w, "mouse", action, x, y, button)
end

--------------------------------------------------------------------------------
-- Layout

-- Every rule ends here: each child gets its place in the master's
-- coordinates, then lays itself out.
local function place(w)
  local pxd, pyd = w.pxd, w.pyd
  for i = 1, #w do
    local c = w[i]
    c.pxd = pxd + c.px
    c.pyd = pyd + c.py
  end
  each_child(w, "layout")
end

local function layout_none(w)
  each_child(w, "layout")
end

-- The size a child of the base and padding rules takes from its fractions.
local function size_by_fractions(w, c)
  if c.hxf then c.hx = w.hx * c.hxf end
  if c.hyf then c.hy = w.hy * c.hyf end
end

local function layout_base(w)
  local hx, hy = w.hx, w.hy
  for i = 1, #w do
    local c = w[i]
    size_by_fractions(w, c)
    if c.pxf then c.px = hx * c.pxf end
    if c.pyf then c.py = hy * c.pyf end
  end
  place(w)
end

local function layout_padding(w)
  local hx, hy = w.hx, w.hy
  for i = 1, #w do
    local c = w[i]
    size_by_fractions(w, c)
    if type(c.pxf) ~= "number" or type(c.pyf) ~= "number" then
      error("padding layout: child " .. i .. " of a " .. tostring(w.class)
        .. " widget needs the fractions pxf and pyf", 0)
    end
    c.px = (hx - c.hx) * c.pxf
    c.py = (hy - c.hy) * c.pyf
  end
  place(w)
end

local function layout_fill(w)
  local n = #w
  if n > 0 then
    w.hx, w.hy = w.sx, w.sy
    local limit = w.hx
    local x, y, line, widest, total = 0, 0, 0, 0, 0
    local function put(c)
      c.px, c.py = x, y
      x = x + c.hx
      widest = max(widest, x)
      line = max(line, c.hy)
    end
    local function end_line()
      x = 0
      y = y + line
      line = 0
      total = y
    end
    for i = 1, n do
      local c = w[i]
      if x + c.hx > limit then
        if x == 0 then
          put(c)
          end_line()
        else
          end_line()
          put(c)
        end
      else
        put(c)
      end
    end
    if x > 0 then end_line() end
    w.hx, w.hy = widest, total
  end
  place(w)
end

local function layout_flow(w)
  local n = #w
  if n > 0 then
    local mx, whx = w.mx, w.hx
    local sum, line, total, start = 0, 0, 0, 1
    local function end_line(k)
      local x = 0
      for j = start, k do
        local c = w[j]
        c.sy = line
        local hx = c.sx * whx / sum
        if c.hx_max and hx > c.hx_max then hx = c.hx_max end
        c.hx = hx
        c.px = x
        x = x + hx
      end
      w[k].endofline = true
      total = total + line
      sum, line, start = 0, 0, k + 1
    end
    for i = 1, n do
      local c = w[i]
      c.endofline = nil
      if sum + c.sx > mx then
        if sum == 0 then
          line = max(line, c.sy)
          sum = sum + c.sx
          end_line(i)
        else
          end_line(i - 1)
          line = max(line, c.sy)
          sum = sum + c.sx
        end
      else
        line = max(line, c.sy)
        sum = sum + c.sx
      end
    end
    end_line(n)
    local y, why = 0, w.hy
    for i = 1, n do
      local c = w[i]
      local hy = c.sy * why / total
      if c.hy_max and hy > c.hy_max then hy = c.hy_max end
      c.hy = hy
      c.py = y
      if c.endofline then y = y + hy end
    end
  end
  place(w)
end

local rules = {
  layout_base = layout_base, layout_padding = layout_padding,
  layout_fill = layout_fill, layout_flow = layout_flow,
}

local function layout(w)
  return rules[RULES[w.class] or "layout_base"](w)
end

--------------------------------------------------------------------------------
-- Setup

-- The common setup, made per state since it reads that state's classes.
local function make_setup(classes)
  return function(w, def)
    def = check_def(def, "setup")
    local p = w.parent
    w.meta = getmetatable(w)
    w.class = def.class
    w.id = def.id
    w.user = def.user
    w.hooks = def.hooks
    w.data = def.data
    w.highlight = def.highlight
    w.sx = def.sx or def.hx or 1
    w.sy = def.sy or def.hy or 1
    w.mx = def.mx or 0
    w.my = def.my or 0
    w.pxf, w.pyf = def.pxf, def.pyf
    w.px, w.py = def.px or 0, def.py or 0
    w.pxd, w.pyd = def.pxd or 0, def.pyd or 0
    w.pa = def.pa or 0
    w.hxf, w.hyf = def.hxf, def.hyf
    w.hx, w.hy = def.hx or 0, def.hy or 0
    w.hx_max, w.hy_max = def.hx_max, def.hy_max
    w.hx_fill, w.hy_fill = def.hx_fill, def.hy_fill
    w.color = def.color
    w.text_color = def.text_color or (p and p.text_color) or 0xff000000
    w.text_size = def.text_size
    w.text_color_shadow = def.text_color_shadow
    w.font = def.font or (p and p.font)
    w.text_color_over = def.text_color_over
    w.text_align = def.text_align
    w.text = def.text
    w.sheet = def.sheet
    if def.color or def.text or def.sheet then
      w.solid = true
    else
      w.solid = def.solid
    end
    w.state = "none"
    local class = def.class and classes[def.class]
    if class then class.setup(w, def) end
    local m = w.master
    if w.id ~= nil and m and m.ids then m.ids[w.id] = w end
    set_dirty(w)
    return w
  end
end

function M.bake(state, tbl)
  local classes = {}
  tbl.classes = classes
  for _, name in ipairs(CLASS_NAMES) do
    classes[name] = state.rebake(PREFIX .. name)
  end

  local methods = {
    set_dirty = set_dirty, call_hook = call_hook, add = add, remove = remove,
    insert = insert, setup = make_setup(classes), clean = clean, bubble = bubble,
    get = get, set = set, layout = layout, layout_none = layout_none,
    layout_padding = layout_padding, layout_base = layout_base,
    layout_fill = layout_fill, layout_flow = layout_flow, key = key, mouse = mouse,
    update = update, remove_all = remove_all, clean_all = clean_all,
  }

  -- Installs the common methods into the definition's method table.
  function tbl.setup(def)
    local meta = type(def) == "table" and def.meta
    if type(meta) ~= "table" then
      error("meta.setup: the definition carries no method table (meta)", 2)
    end
    for name, fn in pairs(methods) do meta[name] = fn end
  end

  return tbl
end

return M
