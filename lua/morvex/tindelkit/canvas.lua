-- The canvas: the drawing context through which the framework, its mods and
-- the widgets put pixels on the screen.  It fits a virtual view of a chosen
-- size into a rectangle of the window keeping its aspect (project23d), maps
-- window coordinates back into that view (xyscale), sets the matching GL
-- viewport, and draws textured rectangles (blit), flat quads and triangle
-- strips (flat) and text (the font cursor, font).
--
--   local canvas = tindel.canvas
--   gl.MatrixMode(gl.PROJECTION)
--   gl.LoadMatrix(canvas.project23d(640, 480, 1 / 4, 1920))
--   gl.MatrixMode(gl.MODELVIEW)
--   gl.LoadIdentity()
--   gl.Translate(-320, -240, -960)      -- view (0, 0) at the top-left
--   canvas.viewport()
--   canvas.gl_default()
--   canvas.blit(tindel.images.get("hero"), 10, 20)
--   canvas.font.set(tindel.fonts.get(1))
--   canvas.font.set_size(8)
--   canvas.font.set_xy(10, 40)
--   canvas.font.draw("score 100")
--
-- Operations are closures over their canvas, called with a dot.  A child
-- canvas (child()) reads every field and operation of its parent and has
-- its own layout, projection and fit; it draws through the parent's buffer
-- and font cursor.  The cursor does not move when text is drawn: place
-- every text with set_xy.
local pack = require "morvex.pack"
local core = require "morvex.tindelkit.core"

local type, tostring, tonumber, error, setmetatable, floor, byte =
      type, tostring, tonumber, error, setmetatable, math.floor, string.byte
local save_array, alloc = pack.save_array, pack.alloc
local canvas_font_sync, canvas_font_draw = core.canvas_font_sync, core.canvas_font_draw
local canvas_font_batched = core.canvas_font_batched

-- The batcher's per-text calls through the engine's ffi, which the engine
-- compiles into a drawing loop's trace; without the ffi (a state that did
-- not open it) the module's functions serve.
local fast
do
  local ok, ffi = pcall(require, "ffi")
  if ok then
    pcall(ffi.cdef, [[
      void morvex_tindelkit_font_xy(void *cursor, double x, double y);
      int morvex_tindelkit_font_draw(const void *cursor, const char *text, size_t len,
                                     int32_t a_vertex, int32_t a_texcoord, double key);
      int morvex_tindelkit_batched(double key);
    ]])
    local C = ffi.C
    if pcall(function() return C.morvex_tindelkit_batched end) then fast = C end
  end
end

local function batched(key)
  if fast then return fast.morvex_tindelkit_batched(key) ~= 0 end
  return canvas_font_batched(key)
end

local M = {}

-- Vertex formats of flat.tristrip: bytes per vertex and where the texture
-- coordinates and the colour sit.
local formats = {
  xyz = { stride = 12 },
  xyzuv = { stride = 20, uv = 12 },
  xyzrgba = { stride = 28, rgba = 12 },
  xyzuvrgba = { stride = 36, uv = 12, rgba = 20 },
}

-- The rectangle a canvas draws into: its layout, or the whole window.
local function rect(c)
  local l = c.layout
  if l then return l.x, l.y, l.w, l.h end
  local win = c.win
  return 0, 0, win.width, win.height
end

-- project23d, xyscale and viewport of canvas c, reading and writing c's
-- own fields (a child gets its own set).
local function fit_ops(c)
  function c.project23d(width, height, fov, depth)
    local lx, ly, lw, lh = rect(c)
    c.view_width, c.view_height, c.view_fov, c.view_depth = width, height, fov, depth
    local m = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }
    c.pmtx = m
    local aspect, canvas_aspect = height / width, lh / lw
    if canvas_aspect > aspect then
      -- The rectangle is relatively taller: fit the width.
      m[1] = aspect / fov
      m[6] = -(aspect / canvas_aspect) / fov
      c.x_scale, c.y_scale = 1, canvas_aspect / aspect
    else
      m[1] = canvas_aspect / fov
      m[6] = -1 / fov
      c.x_scale, c.y_scale = aspect / canvas_aspect, 1
    end
    local n, f = 1, depth
    m[11] = -(f + n) / (f - n)
    m[12] = -1
    m[15] = -2 * f * n / (f - n)
    c.x_origin, c.y_origin = lx + lw / 2, ly + lh / 2
    c.x_size, c.y_size = lw, lh
    return m
  end

  -- View coordinates of window point (x, y), (0, 0) at the view's centre.
  function c.xyscale(x, y)
    local vw = c.view_width
    if not vw then error("xyscale needs a view: call project23d first", 2) end
    return vw * (x - c.x_origin) * c.x_scale / c.x_size,
           c.view_height * (y - c.y_origin) * c.y_scale / c.y_size
  end

  -- GL counts y from the bottom of the window.
  function c.viewport()
    local win = c.win
    win:info()
    local lx, ly, lw, lh = rect(c)
    c.gl.Viewport(lx, win.height - (ly + lh), lw, lh)
  end

  function c.child()
    local child = setmetatable({}, { __index = c })
    fit_ops(child)
    return child
  end
end

-- draw's text: a string, or a number written as Lua writes it; anything
-- else is the caller's bad argument.
local function text_arg(text)
  local t = type(text)
  if t == "string" then return text end
  if t == "number" then return tostring(text) end
  error("bad argument #1 to 'draw' (string expected, got " .. t .. ")", 3)
end

-- The text draw through the emulation: the program "pos_tex" made current
-- here, its uniforms set, and the text handed to the native batcher, which
-- gathers the glyphs of texts drawn one after another into one draw.
--
-- The program is selected through the emulation (fix_use_program), which
-- keeps its record of the current program, colour and clean matrices true
-- and makes a GL call only for what changed.  Any GL call draws the batch
-- first; so when no call was needed and the batch is still open under this
-- font's atlas, the texture and the canvas's buffer it was begun with are
-- current yet, and the text only adds its quads.  Once drawn (from the
-- batcher's own memory), the batch leaves its arrays pointing into that
-- buffer, which GL reads only within its store, so a later draw that gives
-- no arrays of its own reads nothing outside GL; and it leaves no buffer
-- bound.
local function emulated_draw(canvas, font, gl, block, own_block)
  local ARRAY_BUFFER = gl.ARRAY_BUFFER
  local fix = gl.fix
  local images = canvas.tindel.images
  local white -- the last text went in opaque white, not in a colour table
  return function(text)
    text = text_arg(text)
    own_block("draw")
    local dat = font.dat
    if not dat then error("the font cursor has no font: set one with font.set", 2) end
    local p = gl.fix_use_program("pos_tex")
    local color = fix.color
    if color then
      gl.fix_send_color(p, color)
    elseif not (white and batched(white)) then
      -- Opaque white until a colour is set.  The emulation's record is
      -- left saying no colour was sent: it holds no colour to compare a
      -- later draw's with.
      fix.cache.color = nil
      gl.Uniform4f(p:uniform("color"), 1, 1, 1, 1)
    end
    local atlas = dat.images[1]
    local key = atlas.id or -1
    if not batched(key) then
      images.bind(atlas)
      gl.BindBuffer(ARRAY_BUFFER, canvas.vbuf[0])
    end
    local a_vertex, a_texcoord = p:attrib("a_vertex"), p:attrib("a_texcoord")
    if fast then
      if fast.morvex_tindelkit_font_draw(block, text, #text, a_vertex, a_texcoord, key) ~= 0 then
        error("font cursor holds no synced font record", 2)
      end
    else
      canvas_font_draw(font, text, a_vertex, a_texcoord, key)
    end
    white = not color and key or nil
  end
end

-- The text draw on a true fixed-function pipeline: the same vertices in a
-- script list, drawn as a strip; the cursor then moves past the text.
local function fixed_draw(canvas, font)
  return function(text)
    text = text_arg(text)
    local dat = font.dat
    if not dat then error("the font cursor has no font: set one with font.set", 2) end
    local chars = dat.chars
    local space = chars[32]
    local s, add = font.size / dat.size, font.add
    local x, y = font.x, font.y
    local list, n = {}, 0
    for i = 1, #text do
      local code = byte(text, i)
      if code == 0 then break end
      local g = chars[code] or space
      local vx, vy = x + s * g.x, y + s * g.y
      local vxw, vyh = vx + s * g.w, vy + s * g.h
      local u1, v1, u2, v2 = g.u1, g.v1, g.u2, g.v2
      list[n + 1], list[n + 2], list[n + 3], list[n + 4], list[n + 5] = vx, vy, 0, u1, v1
      list[n + 6], list[n + 7], list[n + 8], list[n + 9], list[n + 10] = vx, vy, 0, u1, v1
      list[n + 11], list[n + 12], list[n + 13], list[n + 14], list[n + 15] = vxw, vy, 0, u2, v1
      list[n + 16], list[n + 17], list[n + 18], list[n + 19], list[n + 20] = vx, vyh, 0, u1, v2
      list[n + 21], list[n + 22], list[n + 23], list[n + 24], list[n + 25] = vxw, vyh, 0, u2, v2
      list[n + 26], list[n + 27], list[n + 28], list[n + 29], list[n + 30] = vxw, vyh, 0, u2, v2
      n = n + 30
      x = x + s * g.add + add
    end
    canvas.tindel.images.bind(dat.images[1])
    canvas.flat.tristrip("xyzuv", list)
    font.x = font.x + font.width(text)
  end
end

function M.bake(opts)
  local tindel = opts.tindel
  local canvas, font, flat = {}, {}, {}
  canvas.font, canvas.flat = font, flat
  font.canvas, flat.canvas = canvas, canvas
  canvas.tindel = tindel
  canvas.win = tindel.win
  local gl = opts.gl or tindel.gl
  canvas.gl = gl

  local ARRAY_BUFFER, DYNAMIC_DRAW, FLOAT, TEXTURE_2D, TRIANGLE_STRIP
  local TEXTURE_COORD_ARRAY, COLOR_ARRAY
  if gl then
    ARRAY_BUFFER, DYNAMIC_DRAW, FLOAT = gl.ARRAY_BUFFER, gl.DYNAMIC_DRAW, gl.FLOAT
    TEXTURE_2D, TRIANGLE_STRIP = gl.TEXTURE_2D, gl.TRIANGLE_STRIP
    TEXTURE_COORD_ARRAY, COLOR_ARRAY = gl.TEXTURE_COORD_ARRAY, gl.COLOR_ARRAY
  end

  fit_ops(canvas)

  -- The scratch block never shrinks; its old contents are not kept.
  function canvas.vdat_check(size)
    if canvas.vdat_size < size then
      canvas.vdat_size = size
      canvas.vdat = alloc(size)
    end
  end

  function canvas.gl_default()
    if not gl then return end
    gl.Disable(gl.LIGHTING)
    gl.EnableClientState(gl.VERTEX_ARRAY)
    gl.EnableClientState(TEXTURE_COORD_ARRAY)
    gl.DisableClientState(COLOR_ARRAY)
    gl.DisableClientState(gl.NORMAL_ARRAY)
    gl.Disable(gl.DEPTH_TEST)
    gl.Disable(gl.CULL_FACE)
    gl.Enable(TEXTURE_2D)
    gl.Color(1, 1, 1, 1)
    gl.BlendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA) -- premultiplied alpha
    gl.Enable(gl.BLEND)
  end

  -- Four x, y, z, u, v vertices from the start of vdat, as one strip.
  local function upload_quad(values)
    save_array(values, "f32", 0, nil, canvas.vdat)
    gl.BindBuffer(ARRAY_BUFFER, canvas.vbuf[0])
    gl.BufferData(ARRAY_BUFFER, 80, canvas.vdat, DYNAMIC_DRAW)
    gl.VertexPointer(3, FLOAT, 20, 0)
    gl.TexCoordPointer(2, FLOAT, 20, 12)
  end

  -- The texture is modulated by the current colour.
  function canvas.blit(t, cx, cy, ix, iy, w, h, cw, ch)
    if type(t) ~= "table" or not t.texture_width or not t.texture_height then
      error("blit: a texture record expected, got "
        .. (type(t) == "table" and "a table without texture_width and texture_height" or type(t)), 2)
    end
    ix, iy = ix or 0, iy or 0
    w, h = w or t.width, h or t.height
    cw, ch = cw or w, ch or h
    if not (tonumber(cx) and tonumber(cy)) then
      error("blit: a position (cx, cy) expected, got " .. type(cx) .. ", " .. type(cy), 2)
    end
    if cw == 0 or ch == 0 then return end
    local tw, th = t.texture_width, t.texture_height
    local u1, v1, u2, v2 = ix / tw, iy / th, (ix + w) / tw, (iy + h) / th
    local x2, y2 = cx + cw, cy + ch
    upload_quad { cx, cy, 0, u1, v1, x2, cy, 0, u2, v1, cx, y2, 0, u1, v2, x2, y2, 0, u2, v2 }
    gl.BindTexture(TEXTURE_2D, t.id)
    gl.DrawArrays(TRIANGLE_STRIP, 0, 4)
    gl.BindBuffer(ARRAY_BUFFER, 0)
  end

  -- A quad in the current colour: the rectangle from (x1, y1) to (x2, y2),
  -- or four corners in order around it.
  function flat.quad(x1, y1, x2, y2, x3, y3, x4, y4)
    if not (tonumber(x1) and tonumber(y1) and tonumber(x2) and tonumber(y2))
        or (x3 ~= nil and not (tonumber(x3) and tonumber(y3) and tonumber(x4) and tonumber(y4))) then
      error("flat.quad: two corners or four expected (4 or 8 numbers)", 2)
    end
    if x3 then
      upload_quad { x1, y1, 0, 0, 0, x2, y2, 0, 1, 0, x4, y4, 0, 0, 1, x3, y3, 0, 1, 1 }
    else
      upload_quad { x1, y1, 0, 0, 0, x2, y1, 0, 1, 0, x1, y2, 0, 0, 1, x2, y2, 0, 1, 1 }
    end
    gl.DisableClientState(TEXTURE_COORD_ARRAY)
    gl.Disable(TEXTURE_2D)
    gl.DrawArrays(TRIANGLE_STRIP, 0, 4)
    gl.BindBuffer(ARRAY_BUFFER, 0)
    gl.Enable(TEXTURE_2D)
    gl.EnableClientState(TEXTURE_COORD_ARRAY)
  end

  function flat.tristrip(fmt, data)
    local f = formats[fmt]
    if not f then
      error("unknown vertex format " .. tostring(fmt)
        .. " (xyz, xyzuv, xyzrgba or xyzuvrgba)", 2)
    end
    if type(data) ~= "table" then
      error("flat.tristrip: a list of numbers expected, got " .. type(data), 2)
    end
    local stride = f.stride
    local size = 4 * #data
    canvas.vdat_check(size)
    if size > 0 then save_array(data, "f32", 0, nil, canvas.vdat) end
    gl.BindBuffer(ARRAY_BUFFER, canvas.vbuf[0])
    gl.BufferData(ARRAY_BUFFER, size, canvas.vdat, DYNAMIC_DRAW)
    gl.VertexPointer(3, FLOAT, stride, 0)
    if f.uv then
      gl.TexCoordPointer(2, FLOAT, stride, f.uv)
    else
      gl.DisableClientState(TEXTURE_COORD_ARRAY)
      gl.Disable(TEXTURE_2D)
    end
    if f.rgba then
      gl.ColorPointer(4, FLOAT, stride, f.rgba)
      gl.EnableClientState(COLOR_ARRAY)
    end
    gl.DrawArrays(TRIANGLE_STRIP, 0, floor(size / stride))
    gl.BindBuffer(ARRAY_BUFFER, 0)
    if not f.uv then
      gl.EnableClientState(TEXTURE_COORD_ARRAY)
      gl.Enable(TEXTURE_2D)
    end
    if f.rgba then gl.DisableClientState(COLOR_ARRAY) end
  end

  -- The font cursor; each change is mirrored into its native copy.  The
  -- copy is made now, before any script holds the cursor, and the
  -- batcher's ffi calls take its address from here, never from the
  -- cursor's [0], which a script can write: [0] must go on holding this
  -- very block, and each operation refuses a cursor where it does not.
  canvas_font_sync(font)
  local block = font[0]
  local function own_block(op)
    local b = font[0]
    if not rawequal(b, block) then
      error(op .. ": the font cursor's [0] holds " .. (b == nil and "nothing" or "a " .. type(b))
        .. ", not its native copy", 3)
    end
  end

  function font.set(dat)
    if dat ~= nil and type(dat) ~= "table" then
      error("set: a font record (fonts.get(id)) expected, got " .. type(dat), 2)
    end
    own_block("set")
    if dat then font.dat = dat end
    font.size, font.add, font.x, font.y = 16, 0, 0, 0
    canvas_font_sync(font)
  end

  function font.set_size(size, add)
    if not tonumber(size) or (add ~= nil and not tonumber(add)) then
      error("set_size: a size and an optional extra advance (numbers) expected, got "
        .. type(size) .. ", " .. type(add), 2)
    end
    own_block("set_size")
    font.size, font.add = size, add or 0
    canvas_font_sync(font)
  end

  function font.set_xy(x, y)
    if (x ~= nil and not tonumber(x)) or (y ~= nil and not tonumber(y)) then
      error("set_xy: numbers (or nil to keep a coordinate) expected, got "
        .. type(x) .. ", " .. type(y), 2)
    end
    own_block("set_xy")
    if x then font.x = x end
    if y then font.y = y end
    if fast then
      fast.morvex_tindelkit_font_xy(block, tonumber(font.x) or 0, tonumber(font.y) or 0)
    else
      canvas_font_sync(font)
    end
  end

  -- A byte without a glyph counts as the space.
  function font.width(text)
    local dat = font.dat
    if not dat then error("the font cursor has no font: set one with font.set", 2) end
    if type(text) == "number" then
      text = tostring(text)
    elseif type(text) ~= "string" then
      error("width: a text expected, got " .. type(text), 2)
    end
    local chars = dat.chars
    local space = chars[32]
    local s, add = font.size / dat.size, font.add
    local w = 0
    for i = 1, #text do
      local g = chars[byte(text, i)] or space
      w = w + g.add * s + add
    end
    return w
  end

  if gl and gl.fix then
    font.draw = emulated_draw(canvas, font, gl, block, own_block)
  else
    font.draw = fixed_draw(canvas, font)
  end

  canvas.vdat_size = 0
  canvas.vdat_check(1024)
  -- With no gl object (a framework baked without a window) there is
  -- nothing to draw with: no buffer and no font atlas are made.
  if gl then
    canvas.vbuf = tindel.buffers.create()
    font.set(tindel.fonts.load(1, 1))
  end
  -- The cursor follows its font across the framework's stop and start.
  if tindel.fonts and tindel.fonts.follow then tindel.fonts.follow(font) end
  return canvas
end

return M
