-- The mouse mod: a pointer for the Raspberry Pi.
--
-- There the window layer delivers the mouse only as raw Linux input
-- records ("posix_mouse" messages) and nothing draws a pointer.  The mod
-- keeps a pointer position of its own from the relative movements, turns
-- movements and button records into "mouse" messages that it queues back
-- on the window (they come out of the same pass of the state's loop), and
-- draws an arrow every frame where the last "mouse" message of any source
-- put the pointer.  On every other flavour it stays inactive and passes
-- every message on.
--
--   state.require_mod("morvex.tindelkit.mods.mouse")

local error, sqrt, ceil, os_time = error, math.sqrt, math.ceil, os.time
local argb4_pmf4 = require("morvex.pack").argb4_pmf4
local m4_project23d = require("morvex.vaviza").m4_project23d

local M = {}

M.modname = "morvex.tindelkit.mods.mouse"

-- Linux input event types and codes of a mouse.
local EV_KEY, EV_REL = 1, 2
local REL_X, REL_Y = 0, 1
local BTN_LEFT = 272

-- Outline and fill of the arrow in units of the scale s, relative to its
-- tip: four vertices each, drawn as triangle strips.
local OUTLINE = { 14, 13, 5, 13, -1, -2, -1, 19 }
local FILL = { 12, 12, 5, 12, 0, 0, 0, 17 }
-- Fill colour channels per vertex, premultiplied: the tip (the third
-- vertex) opaque white, the rest white at three-quarter opacity.
local FILL_SHADE = { 0.75, 0.75, 1, 0.75 }

-- The arrow's scale on a w x h window: the smallest whole number not
-- below sqrt(w * h) / 1000, so 1 up to a million pixels, 2 up to four.
function M.scale(w, h)
  local s = ceil(sqrt(w * h) / 1000)
  if s < 1 then return 1 end
  return s
end
local scale = M.scale

-- A relative movement arrives as an unsigned 32-bit value.
local function signed32(v)
  if v >= 0x80000000 then return v - 0x100000000 end
  return v
end

local function clamp(v, size)
  if v > size - 1 then v = size - 1 end
  if v < 0 then v = 0 end
  return v
end

function M.bake(state, mouse)
  mouse = mouse or {}
  mouse.modname = mouse.modname or M.modname
  mouse.active = false
  mouse.input = { x = 0, y = 0 }
  mouse.x, mouse.y, mouse.xraw, mouse.yraw = 0, 0, 0, 0

  -- The pointer draws through a child of the state's canvas over the
  -- whole window.  A mod baked before the framework object makes it once
  -- the canvas is there.
  local function make_canvas()
    if not mouse.canvas and state.canvas then
      mouse.canvas = state.canvas.child()
      mouse.canvas.layout = false
    end
    return mouse.canvas
  end
  make_canvas()

  local function push(action, keycode)
    local input = mouse.input
    state.win:push_msg({
      time = os_time(),
      class = "mouse",
      action = action,
      keycode = keycode,
      x = input.x,
      y = input.y,
    })
  end

  -- One raw mouse record; every one is consumed.  A movement record moves
  -- one axis, so a diagonal movement gives two messages.  Wheel and other
  -- axes, and records of other types (synchronisation), give nothing.
  local function translate(m)
    local etype, code, value = m.type, m.code, m.value
    if etype == EV_REL then
      local win, input = state.win, mouse.input
      if code == REL_X then
        input.x = clamp(input.x + signed32(value), win.width)
      elseif code == REL_Y then
        input.y = clamp(input.y + signed32(value), win.height)
      else
        return
      end
      push(0, 0)
    elseif etype == EV_KEY then
      if value == 1 then
        push(1, 1 + code - BTN_LEFT)
      elseif value == 0 then
        push(-1, 1 + code - BTN_LEFT)
      end
    end
  end

  function mouse.setup()
    mouse.input = { x = 0, y = 0 }
    mouse.x, mouse.y, mouse.xraw, mouse.yraw = 0, 0, 0, 0
    local win = state.win
    mouse.active = (win and win.flavour == "raspi") or false
  end

  function mouse.clean() end
  function mouse.update() end

  -- While active raw records are translated and consumed; every "mouse"
  -- message (its own translations come back here through the state's
  -- loop, and so do those of any other source) moves the drawn arrow.  A
  -- "mouse" message without a position leaves the arrow where it was.
  function mouse.msg(m)
    if not mouse.active then return m end
    local class = m.class
    if class == "posix_mouse" then
      translate(m)
      return nil
    end
    if class == "mouse" then
      local x, y = m.xraw or m.x, m.yraw or m.y
      if x and y then mouse.xraw, mouse.yraw = x, y end
      mouse.x, mouse.y = m.x, m.y
    end
    return m
  end

  -- Vertex lists kept from frame to frame.
  local outline, fill = {}, {}

  -- The arrow's two strips with the tip at (X, Y) and scale s: the
  -- outline as "xyz", the fill as "xyzrgba".
  local function shape(X, Y, s)
    for i = 0, 3 do
      local dx, dy = OUTLINE[2 * i + 1], OUTLINE[2 * i + 2]
      outline[3 * i + 1], outline[3 * i + 2], outline[3 * i + 3] = X + dx * s, Y + dy * s, 0
      local c = FILL_SHADE[i + 1]
      local fx, fy = FILL[2 * i + 1], FILL[2 * i + 2]
      local o = 7 * i
      fill[o + 1], fill[o + 2], fill[o + 3] = X + fx * s, Y + fy * s, 0
      fill[o + 4], fill[o + 5], fill[o + 6], fill[o + 7] = c, c, c, c
    end
  end

  function mouse.draw()
    if not mouse.active then return end
    local canvas = make_canvas()
    if not canvas then
      error("mouse mod: the pointer needs the state's canvas "
        .. "(bake the framework object before drawing)", 2)
    end
    local gl, win = canvas.gl, state.win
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
    shape(mouse.xraw, mouse.yraw, scale(w, h))
    gl.Color(argb4_pmf4(0xf000))
    canvas.flat.tristrip("xyz", outline)
    gl.Color(argb4_pmf4(0xffff))
    canvas.flat.tristrip("xyzrgba", fill)
    gl.PopMatrix()
  end

  return mouse
end

return M
