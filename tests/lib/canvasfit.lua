-- A stand-in for the framework's canvas in tests that need only its fit,
-- with no GL: child canvases whose project23d fits a view into their
-- layout rectangle (the whole window when it is nil or false) keeping its
-- aspect, and whose xyscale maps window pixels back into view units about
-- the view's centre.
--
--   local canvas = require("canvasfit").canvas(win)   -- state.canvas
--   local c = canvas.child()
--   c.layout = false
--   c.project23d(480, 480, 1 / 4, 1920)
--   c.xyscale(960, 540)                               --> 0, 0 on 1920 x 1080
local M = {}

-- A base canvas on window `win` (its width and height are read at each
-- fit) with the layout rectangle `layout` (nil for the whole window).
function M.canvas(win, layout)
  local base = { win = win, layout = layout }
  function base.child()
    local c = setmetatable({}, { __index = base })
    function c.project23d(width, height, fov, depth)
      local l = c.layout or { x = 0, y = 0, w = c.win.width, h = c.win.height }
      local aspect, canvas_aspect = height / width, l.h / l.w
      if canvas_aspect > aspect then
        c.x_scale, c.y_scale = 1, canvas_aspect / aspect
      else
        c.x_scale, c.y_scale = aspect / canvas_aspect, 1
      end
      c.view = { width, height, fov, depth }
      c.x_origin, c.y_origin, c.x_size, c.y_size = l.x + l.w / 2, l.y + l.h / 2, l.w, l.h
      return {}
    end
    function c.xyscale(x, y)
      return c.view[1] * (x - c.x_origin) * c.x_scale / c.x_size,
             c.view[2] * (y - c.y_origin) * c.y_scale / c.y_size
    end
    return c
  end
  return base
end

return M
