-- Slides: a bar with a handle (a "drag" child, `drag`) whose place on each
-- axis follows a widget data object, `datx` and `daty`.  The pointer moves
-- the handle through the master's drag; each update turns the handle's
-- position into the data's values (quantised by their `step`) and puts the
-- handle where the stored values belong.  An axis whose data has `min`
-- equal to `max` (the default `max` 0) is fixed: the handle fills it.
--
-- Hooks: the master raises "slide" on the handle while it is dragged; the
-- data raise "value" when their values change.
local M = {}

local forward = require("morvex.tindelkit.widgets.button").forward

-- The handle's position from the data, and the data from the handle.
local function snap(w)
  local h = w.drag
  h.px = w.datx:snap(w.hx, h.hx, h.px)
  h.pxd = w.pxd + h.px
  h.py = w.daty:snap(w.hy, h.hy, h.py)
  h.pyd = w.pyd + h.py
end

local function update(w)
  w:snap()
  return w.meta.update(w)
end

-- Sizes the handle and places it by the data's values: a relayout keeps
-- where the user dragged it to.
local function layout(w)
  local h, datx, daty = w.drag, w.datx, w.daty
  h.hx = datx:get_size(w.hx)
  h.hy = daty:get_size(w.hy)
  h.pxf = datx:get_pos()
  h.pyf = daty:get_pos()
  return w.meta.layout(w)
end

function M.bake(state, tbl)
  local kdata = state.rebake("morvex.tindelkit.widgets.data")
  tbl.key, tbl.mouse, tbl.update, tbl.layout, tbl.snap = forward.key, forward.mouse, update, layout, snap
  function tbl.setup(w, def)
    w.class = "slide"
    local datx = def.datx or kdata.new_data({ max = 0 })
    local daty = def.daty or kdata.new_data({ max = 0 })
    w.datx, w.daty = datx, daty
    w.drag = w:add({
      class = "drag", color = w.color, data = w.data,
      hx = datx:get_size(w.hx), hy = daty:get_size(w.hy),
      pxf = datx:get_pos(), pyf = daty:get_pos(),
    })
    w.snap = snap
    w.key, w.mouse, w.update, w.layout = tbl.key, tbl.mouse, tbl.update, tbl.layout
    return w
  end
  return tbl
end

return M
