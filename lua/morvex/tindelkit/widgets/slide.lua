-- Slides: a bar with a handle (a "drag" child, `drag`) whose place on each
-- axis follows a widget data object, `datx` and `daty`.  An axis whose data
-- has `min` equal to `max` (the default `max` 0) is fixed: the handle
-- fills it.
--
-- The handle and the data follow each other, and neither undoes the other.
-- Each axis notes what it held when the two last agreed (`synced`): the
-- value, where that value put the handle, and the handle's place.  When
-- the data moved since (the application's `value`, a data object shared
-- with another widget, new limits), the handle goes where the value
-- belongs; when the handle moved (the pointer's drag, `set("slide", ...)`),
-- its place becomes the value, quantised by the data's `step`.  A drag
-- does that at once, while the handle moves; an update does it for
-- whatever moved since.  An axis where nothing moved is left alone, so an
-- idle slide never changes its value.
--
-- Hooks: the master raises "slide" on the handle while it is dragged; the
-- data raise "value" when their values change.
local abs = math.abs

local M = {}

local forward = require("morvex.tindelkit.widgets.button").forward

-- The value's share of the handle's room, 0 to 1 (0 for NaN).
local function share(d)
  local f = d:get_pos()
  if not (f > 0) then return 0 end
  if f > 1 then return 1 end
  return f
end

-- Where the handle belongs on an axis for the data's value.
local function place(d, bar, handle)
  local room = bar - handle
  if not (room > 0) then return 0 end
  return room * share(d)
end

-- One axis: the handle's new place.  With `dragged` the handle wins when
-- both moved (the pointer acts last); else the data does.
local function sync_axis(seen, d, bar, handle, pos, dragged)
  local at = place(d, bar, handle)
  local data_moved = d.num ~= seen.num or at ~= seen.at
  if pos ~= seen.pos and (dragged or not data_moved) then
    pos = d:snap(bar, handle, pos)
    at = place(d, bar, handle)
    -- The value kept may not be the one the handle asked for (a limit, a
    -- value hook): the handle then shows the value kept.
    if not (abs(pos - at) < 1) then pos = at end
  elseif data_moved then
    pos = at
  end
  seen.num, seen.at, seen.pos = d.num, at, pos
  return pos
end

local function snap(w, dragged)
  local h, seen = w.drag, w.synced
  local px = sync_axis(seen[1], w.datx, w.hx, h.hx, h.px, dragged)
  local py = sync_axis(seen[2], w.daty, w.hy, h.hy, h.py, dragged)
  if px ~= h.px or py ~= h.py then h:set_dirty() end
  h.px, h.py = px, py
  h.pxd, h.pyd = w.pxd + px, w.pyd + py
end

local function update(w)
  w:snap()
  return w.meta.update(w)
end

-- Sizes the handle and places it by the data's values, after turning a
-- handle moved since the last sync into its value: a relayout keeps where
-- the user dragged it to.
local function layout(w)
  w:snap()
  local h, datx, daty, seen = w.drag, w.datx, w.daty, w.synced
  h.hx = datx:get_size(w.hx)
  h.hy = daty:get_size(w.hy)
  h.pxf = share(datx)
  h.pyf = share(daty)
  w.meta.layout(w)
  local sx, sy = seen[1], seen[2]
  sx.num, sx.at, sx.pos = datx.num, place(datx, w.hx, h.hx), h.px
  sy.num, sy.at, sy.pos = daty.num, place(daty, w.hy, h.hy), h.py
end

function M.bake(state, tbl)
  local kdata = state.rebake("morvex.tindelkit.widgets.data")
  tbl.key, tbl.mouse, tbl.update, tbl.layout, tbl.snap = forward.key, forward.mouse, update, layout, snap
  function tbl.setup(w, def)
    w.class = "slide"
    local datx = def.datx or kdata.new_data({ max = 0 })
    local daty = def.daty or kdata.new_data({ max = 0 })
    w.datx, w.daty = datx, daty
    w.synced = { {}, {} }
    w.drag = w:add({
      class = "drag", color = w.color, data = w.data,
      hx = datx:get_size(w.hx), hy = daty:get_size(w.hy),
      pxf = share(datx), pyf = share(daty),
    })
    w.snap = snap
    w.key, w.mouse, w.update, w.layout = tbl.key, tbl.mouse, tbl.update, tbl.layout
    return w
  end
  return tbl
end

return M
