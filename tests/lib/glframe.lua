-- Drawing in window pixels and reading the framebuffer back, for tests
-- that draw through the framework's gl object.
--
--   local glframe = require "glframe"
--   glframe.begin(gl, 64, 64, { 0, 0, 200 })  -- pixel space, y down, cleared
--   local rows = glframe.rows(64, 64)          -- RGBA bytes, top row first
--   local px = glframe.reader(64, 64)          -- px(x, y) is { r, g, b }
--   glframe.near(px(3, 4), { 255, 0, 0 }, "red corner")  -- within 2 levels
--   local img = glframe.png(path)              -- img(x, y) is { r, g, b, a },
--                                              -- premultiplied
local pack = require "morvex.pack"

local byte = string.byte

local M = {}

-- Window pixels from the top-left corner (the projection scales to the -1
-- to 1 square with y down, then moves the origin), an identity model-view
-- matrix left current, premultiplied blending, and the frame cleared to
-- the background bg = { r, g, b } in 0 to 255.
function M.begin(gl, w, h, bg)
  gl.Viewport(0, 0, w, h)
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadIdentity()
  gl.Scale(2 / w, -2 / h, 1)
  gl.Translate(-1, 1, 0)
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  gl.Enable(gl.BLEND)
  gl.BlendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA)
  gl.ClearColor(bg[1] / 255, bg[2] / 255, bg[3] / 255, 1)
  gl.Clear(gl.COLOR_BUFFER_BIT)
end

-- The w x h framebuffer as RGBA bytes, rows from the top of the window
-- down.
function M.rows(w, h)
  local gles = require "gles"
  local buf = pack.alloc(w * h * 4)
  gles.ReadPixels(0, 0, w, h, gles.RGBA, gles.UNSIGNED_BYTE, buf)
  local bytes = pack.tostring(buf)
  local rows = {}
  for y = 0, h - 1 do rows[h - y] = bytes:sub(y * w * 4 + 1, (y + 1) * w * 4) end
  return table.concat(rows)
end

-- { r, g, b } of pixel (x, y), y down, in rows of width w.
function M.at(rows, w, x, y)
  local i = (y * w + x) * 4
  return { byte(rows, i + 1, i + 3) }
end

-- The framebuffer read once, as a function of (x, y), y down, giving
-- { r, g, b }.
function M.reader(w, h)
  local rows = M.rows(w, h)
  return function(x, y) return M.at(rows, w, x, y) end
end

-- Raises "what: got r,g,b, want r,g,b" (at the caller) unless each of the
-- first three channels of `got` is within `tol` (2 by default) of `want`.
function M.near(got, want, what, tol)
  tol = tol or 2
  for i = 1, 3 do
    if math.abs(got[i] - want[i]) > tol then
      error(("%s: got %d,%d,%d, want %d,%d,%d"):format(what, got[1], got[2], got[3],
        want[1], want[2], want[3]), 2)
    end
  end
end

-- The PNG file at `path` as premultiplied RGBA: a function of (x, y), y
-- down, giving { r, g, b, a }; and the image's width and height.
function M.png(path)
  local grd = require "morvex.grd"
  local g = grd.create(path)
  assert(g:convert("U8_RGBA_PREMULT"), "cannot read " .. path)
  local w, h = g.width, g.height
  local bytes = g:pixels(0, 0, w, h, "")
  g:destroy()
  return function(x, y)
    local i = (y * w + x) * 4
    return { byte(bytes, i + 1, i + 4) }
  end, w, h
end

return M
