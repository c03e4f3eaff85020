-- Scroll areas: a pan (`pan`) with a vertical slide (`slidey`) at the right
-- and a horizontal one (`slidex`) at the bottom.  The application puts the
-- scrolled widgets into `pan`.  The bars' values `datx`, `daty` are how far
-- the content is scrolled, in pixels: scrolled by (n, m) the pan's offsets
-- are (-n, -m), so content drawn moved by the offsets and limited to the
-- pan's visible rectangle (its `sx` x `sy` at its place) is what the
-- pointer hits there.  A pointer outside that rectangle reaches none of the
-- content.
local huge = math.huge

local M = {}

local forward = require("morvex.tindelkit.widgets.button").forward
local kmeta = require("morvex.tindelkit.widgets.meta")
local hit = kmeta.hit

-- The common hit test, but the pan's content sees the pointer only inside
-- the pan's visible rectangle.
local function mouse(w, action, x, y, button)
  x, y = hit(w, action, x, y)
  local pan = w.pan
  local list = {}
  for i = 1, #w do list[i] = w[i] end
  for i = 1, #list do
    local c = list[i]
    if c.parent == w then
      if c == pan and not (pan.pxd <= x and x < pan.pxd + pan.sx
                           and pan.pyd <= y and y < pan.pyd + pan.sy) then
        c:mouse(action, -huge, -huge, button)
      else
        c:mouse(action, x, y, button)
      end
    end
  end
end

-- The bars' limits from the content's size: as far as the content is larger
-- than the visible part, with handles as long as the visible share.  A
-- value beyond a limit that shrank comes back to it.
local function bar(d, content, visible)
  local max = content - visible
  if max < 0 then max = 0 end
  d.max = max
  d.size = visible / content
  if d.num > max then d:value(max) end
end

local function layout(w)
  local pan = w.pan
  w.meta.layout(pan)
  bar(w.datx, pan.hx, pan.sx)
  bar(w.daty, pan.hy, pan.sy)
  w.meta.layout(w)
end

local function update(w)
  local pan = w.pan
  local px, py = -w.datx.num, -w.daty.num
  if pan.pan_px ~= px or pan.pan_py ~= py then
    pan.pan_px, pan.pan_py = px, py
    pan:set_dirty()
  end
  return w.meta.update(w)
end

function M.bake(state, tbl)
  local kdata = state.rebake("morvex.tindelkit.widgets.data")
  tbl.key, tbl.mouse, tbl.update, tbl.layout, tbl.draw =
    forward.key, mouse, update, layout, forward.draw
  function tbl.setup(w, def)
    w.class = "scroll"
    local hx, hy = w.hx, w.hy
    local t = 16
    if hx < 32 then t = hx / 2 end
    if hy < 32 then t = hy / 2 end
    w.datx = kdata.new_data({ max = 1 })
    w.daty = kdata.new_data({ max = 1 })
    w.pan = w:add({ class = "pan", hx = hx - t, hy = hy - t })
    w.slidey = w:add({
      class = "slide", hx = t, hy = hy - t, px = hx - t, py = 0,
      datx = kdata.new_data({ max = 0 }), daty = w.daty, color = 0xffffffff,
    })
    w.slidex = w:add({
      class = "slide", hx = hx - t, hy = t, px = 0, py = hy - t,
      datx = w.datx, daty = kdata.new_data({ max = 0 }), color = 0xffffffff,
    })
    w.key, w.mouse, w.update, w.layout, w.draw = tbl.key, tbl.mouse, tbl.update, tbl.layout, tbl.draw
    return w
  end
  return tbl
end

return M
