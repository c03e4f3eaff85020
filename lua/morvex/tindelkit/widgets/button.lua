-- Buttons: widgets that show the text of their data.  The same plain class
-- serves drags (a slide's handle is one), texts, pans and "file" widgets,
-- which differ only in their name, whether they show their data and what
-- else their setup sets; their modules are made here with `class`.
--
-- `forward` holds methods that hand the call to the common method of the
-- widget's method table, for classes that store such methods in their
-- widgets.
local M = {}

local forward = {
  key = function(w, ...) return w.meta.key(w, ...) end,
  mouse = function(w, ...) return w.meta.mouse(w, ...) end,
  update = function(w) return w.meta.update(w) end,
  draw = function(w) return w.meta.draw(w) end,
}
M.forward = forward

-- Shows the data's text, then updates the children.
local function update_shown(w)
  local data = w.data
  if data then
    local text = data:get_string()
    if w.text ~= text then
      w.text = text
      w:set_dirty()
    end
  end
  return w.meta.update(w)
end

-- A class module named `name`: its setup sets `class`, runs `extra(w, def)`
-- when given, and stores key, mouse, update and draw in the widget; with
-- `shows_data` its update first takes the text of the widget's data.
function M.class(name, shows_data, extra)
  local update = shows_data and update_shown or forward.update
  return {
    bake = function(state, tbl)
      tbl.key, tbl.mouse, tbl.update, tbl.draw = forward.key, forward.mouse, update, forward.draw
      function tbl.setup(w, def)
        w.class = name
        if extra then extra(w, def) end
        w.key, w.mouse, w.update, w.draw = tbl.key, tbl.mouse, tbl.update, tbl.draw
        return w
      end
      return tbl
    end,
  }
end

M.bake = M.class("button", true).bake

return M
