-- The master widget's own methods: the root of a widget tree routes "key"
-- and "mouse" window messages to its widgets, drags slide handles, keeps
-- the pressed, hovered and focused widgets and blinks the text cursor.
--
-- Master fields besides a widget's: `throb` (cursor blink counter), `focus`
-- (the widget that takes keys), `active` with `active_x`, `active_y` (the
-- widget pressed and where, from its top-left corner), `over` (the widget
-- under the pointer), `press` (between a press and its release),
-- `last_mouse_position` ({x, y}), `dragged` with `dragged_x`, `dragged_y`
-- (the handle the pointer last dragged and from where, until the release)
-- and the optional `ids` (id -> widget).
--
-- The caller hands `msg` coordinates in the master's own pixel space.
local type, error, require = type, error, require
local each_child = require("morvex.tindelkit.widgets.meta").each_child

local M = {}

-- Sum of the pan offsets the hit test subtracts on the way down to `w`.
local function pan_offsets(w)
  local m = w.master
  local ox, oy = 0, 0
  while w and w ~= m do
    ox = ox + (w.pan_px or 0)
    oy = oy + (w.pan_py or 0)
    w = w.parent
  end
  return ox, oy
end

-- Moves a pressed slide handle with the pointer, within its slide, and has
-- the slide turn the handle's new place into its values at once (the
-- handle then sits where the values kept belong), before "slide" is raised.
-- Only a pointer that moved drags: a message at the place the handle was
-- last dragged from (a release where the pointer rests, the remouse after
-- a layout) leaves it, and so a value the application set meanwhile.
local function drag(m, x, y)
  local w = m.active
  local p = w and w.parent
  if not p or p == w or (p.class ~= "slide" and p.class ~= "oldslide") then return end
  local ox, oy = pan_offsets(w)
  local ax, ay = x - ox, y - oy
  if m.dragged == w and m.dragged_x == ax and m.dragged_y == ay then return end
  m.dragged, m.dragged_x, m.dragged_y = w, ax, ay
  local pxd, pyd = ax - m.active_x, ay - m.active_y
  if pxd < p.pxd then pxd = p.pxd end
  if pxd > p.pxd + p.hx - w.hx then pxd = p.pxd + p.hx - w.hx end
  if pyd < p.pyd then pyd = p.pyd end
  if pyd > p.pyd + p.hy - w.hy then pyd = p.pyd + p.hy - w.hy end
  w.pxd, w.pyd = pxd, pyd
  w.px, w.py = pxd - p.pxd, pyd - p.pyd
  if p.snap then p:snap(true) end
  w:call_hook("slide")
  w:set_dirty()
end

local function mouse(m, action, x, y, button)
  m.last_mouse_position = { x, y }
  drag(m, x, y)
  local active, over = m.active, m.over
  -- Each direct child handles the pointer with its own mouse, so a class
  -- that acts on it (a text field taking the focus) works at the top too.
  each_child(m, "mouse", action, x, y, button)
  if action == 1 then
    m.press = true
    -- What was just pressed sits where the pointer grabbed it: only a
    -- later move drags it.
    local pressed = m.active
    if pressed then
      local ox, oy = pan_offsets(pressed)
      m.dragged, m.dragged_x, m.dragged_y = pressed, x - ox, y - oy
    end
  elseif action == -1 then
    m.press = nil
    m.active = nil
    m.dragged = nil
  end
  if m.active ~= active then
    if m.active then m.active:set_dirty() end
    if active then active:set_dirty() end
  end
  if m.over ~= over then
    if m.over then m.over:set_dirty() end
    if over then over:set_dirty() end
  end
end

local function remouse(m)
  local last = m.last_mouse_position
  local x, y = 0, 0
  if last then x, y = last[1], last[2] end
  m:mouse(nil, x, y)
end

local function key(m, ascii, keyname, action)
  local focus = m.focus
  if focus then focus:key(ascii, keyname, action) end
end

-- Cursor blink: 255 down to 3 in steps of 4, then 255 again; the cursor
-- shows while the counter is 128 or more.
local function update(m)
  local was = m.throb < 128
  m.throb = m.throb - 4
  if m.throb < 0 then m.throb = 255 end
  local focus = m.focus
  if was ~= (m.throb < 128) and focus and focus.class == "textedit" then
    focus:set_dirty()
  end
  m.meta.update(m)
end

local function layout(m)
  m.meta.layout(m)
  m:remouse()
end

local function draw(m)
  local gl = require("gles").gles1
  if not gl then error("widgets: drawing needs the GL emulation gles.gles1", 2) end
  gl.Disable(gl.CULL_FACE)
  gl.Disable(gl.LIGHTING)
  gl.Disable(gl.DEPTH_TEST)
  gl.PushMatrix()
  m.meta.draw(m)
  gl.PopMatrix()
end

local function msg(m, message)
  if type(message) ~= "table" then
    error("msg: a window message table expected, got " .. type(message), 2)
  end
  local class = message.class
  if class == "key" then
    m:key(message.ascii, message.keyname, message.action)
  elseif class == "mouse" then
    -- A pointer message without a position has nothing to hit.
    local x, y = message.x, message.y
    if type(x) == "number" and type(y) == "number" then
      m:mouse(message.action, x, y, message.keycode)
    end
  end
end

function M.bake(state, tbl)
  function tbl.setup(w, def)
    w.throb = 0
    w.update, w.layout, w.draw, w.msg = update, layout, draw, msg
    w.key, w.remouse, w.mouse = key, remouse, mouse
    return w
  end
  return tbl
end

return M
