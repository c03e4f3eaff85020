-- Pixels of text in the built-in 8x8 font, for drawing tests that read
-- the framebuffer back and compare it with where the glyphs' pixels must
-- be.
--
--   local textpix = require "textpix"
--   local want = textpix.expected("Hi", 2, 3, { width = W, height = H })
--   local got = textpix.snapshot(W, H, { 255, 255, 255, 255 }, { 0, 0, 255, 255 })
--   textpix.same(got, want, W, H)
--
-- A pixel set is a table keyed by y * width + x (from the top-left), true
-- where a glyph pixel is.
--
--   textpix.pixel_view(canvas)   -- view units = window pixels, cleared black

local glyph_8x8 = require("morvex.win.core").glyph_8x8

local M = {}

-- Where a text at (x0, y0) puts glyph pixels, each font pixel s x s units
-- and glyphs `step` units apart (opts.s, opts.step: 1 and 8); it ends at
-- its first zero byte and a byte outside 32..127 is a space.  Pixels
-- outside opts.width x opts.height are left out.
function M.expected(text, x0, y0, opts)
  local s, step = opts.s or 1, opts.step or 8
  local W, H = opts.width, opts.height
  local set = {}
  for k = 1, #text do
    local code = text:byte(k)
    if code == 0 then break end
    if code >= 32 and code <= 127 then
      local bits = glyph_8x8(code)
      local gx = x0 + (k - 1) * step
      for row = 0, 7 do
        for col = 0, 7 do
          if bits:byte((row * 8 + col) * 4 + 1) == 255 then
            for dy = 0, s - 1 do
              for dx = 0, s - 1 do
                local x, y = gx + col * s + dx, y0 + row * s + dy
                if x >= 0 and x < W and y >= 0 and y < H then set[y * W + x] = true end
              end
            end
          end
        end
      end
    end
  end
  return set
end

-- The current framebuffer's W x H pixels from (0, 0) as a pixel set: true
-- where the pixel is `ink`, absent where it is `ground`; any other colour
-- raises, naming the pixel.  `read(x, y, w, h)` gives RGBA bytes bottom row
-- first (glcontext.read_pixels, or a read through gles.core).
function M.snapshot(read, W, H, ink, ground)
  local bytes = read(0, 0, W, H)
  local set = {}
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local at = ((H - 1 - y) * W + x) * 4
      local r, g, b, a = bytes:byte(at + 1, at + 4)
      if r == ink[1] and g == ink[2] and b == ink[3] and a == ink[4] then
        set[y * W + x] = true
      elseif not (r == ground[1] and g == ground[2] and b == ground[3] and a == ground[4]) then
        error(("pixel %d,%d is %d,%d,%d,%d"):format(x, y, r, g, b, a), 2)
      end
    end
  end
  return set
end

-- Raises naming the first pixel where two sets differ.
function M.same(got, want, W, H, label)
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local i = y * W + x
      if (got[i] or false) ~= (want[i] or false) then
        error(("%s: pixel %d,%d is %s, want %s"):format(label or "text", x, y,
          got[i] and "set" or "clear", want[i] and "set" or "clear"), 2)
      end
    end
  end
end

-- Makes a canvas's view units the window's pixels, (0, 0) at the top-left
-- (the projection and translation the framework's users load), restores
-- the default GL state and clears the window to opaque black.
function M.pixel_view(canvas)
  local gl, win = canvas.gl, canvas.win
  canvas.layout = nil
  canvas.viewport()
  local W, H = win.width, win.height
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadMatrix(canvas.project23d(W, H, 0.5, 1000))
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  gl.Translate(-W / 2, -H / 2, -H)
  canvas.gl_default()
  gl.ClearColor(0, 0, 0, 1)
  gl.Clear(gl.COLOR_BUFFER_BIT)
end

-- How many pixels a set holds.
function M.count(set)
  local n = 0
  for _ in pairs(set) do n = n + 1 end
  return n
end

return M
