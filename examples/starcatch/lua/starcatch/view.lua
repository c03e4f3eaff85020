-- The game's 2D view: 640 x 360 units with (0, 0) at the top-left corner
-- and y growing downwards, fitted into the window (or the base canvas's
-- layout) keeping its shape, with dark bands where the window's shape
-- differs.
local M = {}

M.W, M.H = 640, 360

-- project23d makes a perspective projection that shows a W x H rectangle
-- whole at the distance H / (2 * FOV) from the eye; DEPTH is how far it
-- sees.  A sprite drawn at z = 0 is drawn at exactly its size in units.
local FOV, DEPTH = 1 / 4, 1920

-- Clears the window and sets up the view for drawing.
function M.begin(state)
  local gl, canvas = state.gl, state.canvas
  gl.ClearColor(0.02, 0.03, 0.08, 1)
  gl.Clear(gl.COLOR_BUFFER_BIT)
  canvas.viewport()
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadMatrix(canvas.project23d(M.W, M.H, FOV, DEPTH))
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  -- Move the view's centre onto the eye's axis, at that distance.
  gl.Translate(-M.W / 2, -M.H / 2, -M.H / (2 * FOV))
  -- Blending for premultiplied alpha, textures on, white.
  canvas.gl_default()
end

-- The view point under window point (x, y): a "mouse" message's xraw, yraw.
function M.xy(state, x, y)
  local vx, vy = state.canvas.xyscale(x, y)
  return vx + M.W / 2, vy + M.H / 2
end

-- Sets the drawing colour from 0xRRGGBB and an alpha, premultiplied as
-- the blending expects.
function M.color(gl, rgb, a)
  a = a or 1
  local r, g, b = math.floor(rgb / 65536) % 256, math.floor(rgb / 256) % 256, rgb % 256
  gl.Color(r / 255 * a, g / 255 * a, b / 255 * a, a)
end

return M
