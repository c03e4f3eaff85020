-- The sheet manager `tindel.sheets`: sprite sheets cut from loaded
-- textures into a grid of equal sprites, each a quad with its own handle
-- point, all of a sheet's quads in one GL vertex buffer, so that drawing a
-- sprite is one draw of four vertices.
--
--   tindel.images.load("ships")                  -- data/ships.png
--   local ships = tindel.sheets.createimg("ships")
--   ships:chop(1/4, 1/2, 1/8, 1/4)               -- 4 x 2 sprites, handle at the centre
--   ships:draw(3, 100, 80, 45, 32)               -- sprite 3 at (100, 80), 45 degrees, 32 wide
--   tindel.sheets.loads_and_chops { { "ships", 1/4, 1/2, 1/8, 1/4 } }
--
-- All four chop arguments are fractions of the image's size, so the same
-- call fits a bigger or smaller version of the art.
--
-- A sheet record: `sheets` (this manager), `img_id` and `img` (the id and
-- the texture record in the image manager; `img` is nil while stopped),
-- `cx`, `cy`, `cc` (sprites across, down and in all), the sprites at 1 to
-- cc, row by row, `vdat` (a raw buffer of the vertex data) and `vbuf` (the
-- GL buffer holding it).  A sprite: `sheet`, `px`, `py` (its top-left
-- corner in image pixels), `hx`, `hy` (its size in pixels), `ox`, `oy` (its
-- handle, in pixels from its top-left corner).
--
-- Every sprite is four vertices of x, y, z, u, v as 32-bit floats, in
-- triangle-strip order, with the handle at the origin: a sprite drawn at a
-- point has its handle on that point.
--
-- On stop every sheet drops its texture record and vertex buffer; the
-- image manager notes and reloads its textures by id, and on start every
-- sheet takes its texture again by `img_id` and rebuilds its buffer from
-- the sprites, which stay.
local kit = require "morvex.tindelkit"
local pack = require "morvex.pack"

local type, pairs, ipairs, error, tostring, setmetatable =
      type, pairs, ipairs, error, tostring, setmetatable
local floor, huge = math.floor, math.huge
local save = pack.save_array

local M = {}

local FLOATS_PER_SPRITE = 20
local BYTES_PER_SPRITE = 4 * FLOATS_PER_SPRITE

-- The colour a sprite is drawn in before any gl.Color.
local WHITE = { 1, 1, 1, 1 }

local function finite(x)
  return type(x) == "number" and x == x and x > -huge and x < huge
end

local function id_text(id)
  return type(id) == "string" and ("'" .. id .. "'") or tostring(id)
end

--------------------------------------------------------------------------------
-- Sheet operations (each returns the sheet)

local sheet = {}
local meta = { __index = sheet }

local function need_gl(self, level)
  local gl = self.sheets.gl
  if not gl then error("sheets: no gl object (opts.gl, or a state with gl)", level + 1) end
  return gl
end

-- The texture record, or a clear error naming what is missing.
local function need_img(self, what, level)
  local img = self.img
  if img then return img end
  if self.img_id == nil then
    error(what .. ": the sheet has no image (setimg first)", level + 1)
  end
  error(what .. ": no texture loaded under image id " .. id_text(self.img_id), level + 1)
end

-- Links the sheet to the texture record now stored under `img_id` (nil
-- when none is; chop and build_vbuf then refuse).
function sheet.setimg(self, img_id)
  local images = self.sheets.images
  if not images then error("setimg: the sheet manager has no image manager", 2) end
  self.img_id = img_id
  self.img = images.get(img_id)
  return self
end

-- Cuts the image into a grid of sprites of hx x hy of its size (default
-- the whole image), each with its handle at ox, oy of the image's size
-- from its top-left corner (default the top left), and builds the vertex
-- buffer.  A sprite width that does not divide the image leaves the rest
-- of the image outside every sprite.
function sheet.chop(self, hx, hy, ox, oy)
  if hx == nil then hx = 1 end
  if hy == nil then hy = 1 end
  if ox == nil then ox = 0 end
  if oy == nil then oy = 0 end
  local img = need_img(self, "chop", 2)
  local names = { "sprite width", "sprite height", "handle x", "handle y" }
  local args = { hx, hy, ox, oy }
  for k = 1, 4 do
    if not finite(args[k]) then
      error(("chop: the %s must be a finite fraction of the image, got %s")
        :format(names[k], tostring(args[k])), 2)
    end
  end
  if hx <= 0 or hy <= 0 then
    error(("chop: the sprite size must be a fraction of the image above 0, got %s x %s")
      :format(tostring(hx), tostring(hy)), 2)
  end
  local width, height = img.width, img.height
  if not (finite(width) and finite(height) and width > 0 and height > 0) then
    error(("chop: image %s has no pixels to cut (%s x %s)")
      :format(id_text(self.img_id), tostring(width), tostring(height)), 2)
  end
  local sw, sh = hx * width, hy * height
  if sw < 1 or sh < 1 then
    error(("chop: a sprite of %.14g x %.14g pixels is less than a pixel on a side")
      :format(sw, sh), 2)
  end
  -- The fractions come from divisions such as 1/5; a count that is a
  -- whole number to within rounding counts as that whole number.
  local cx, cy = floor(width / sw + 1e-9), floor(height / sh + 1e-9)
  if cx < 1 or cy < 1 then
    error(("chop: a sprite of %.14g x %.14g pixels does not fit image %s of %d x %d pixels")
      :format(sw, sh, id_text(self.img_id), width, height), 2)
  end
  local hox, hoy = ox * width, oy * height
  local old = self.cc or 0
  local cc = cx * cy
  local i = 0
  for iy = 1, cy do
    for ix = 1, cx do
      i = i + 1
      self[i] = { sheet = self, px = (ix - 1) * sw, py = (iy - 1) * sh,
                  hx = sw, hy = sh, ox = hox, oy = hoy }
    end
  end
  for k = cc + 1, old do self[k] = nil end
  self.cx, self.cy, self.cc = cx, cy, cc
  return self:build_vbuf()
end

-- Frees any old buffer, writes every sprite's four vertices into `vdat`
-- and uploads them into a new GL buffer.  A sheet without sprites gets no
-- buffer.
function sheet.build_vbuf(self)
  local img = need_img(self, "build_vbuf", 2)
  local gl = need_gl(self, 2)
  self:free_vbuf()
  local cc = self.cc or 0
  if cc < 1 then return self end
  local tw, th = img.texture_width, img.texture_height
  local v, n = {}, 0
  for i = 1, cc do
    local s = self[i]
    local x1, y1 = -s.ox, -s.oy
    local x2, y2 = s.hx - s.ox, s.hy - s.oy
    local u1, v1 = s.px / tw, s.py / th
    local u2, v2 = (s.px + s.hx) / tw, (s.py + s.hy) / th
    v[n + 1], v[n + 2], v[n + 3], v[n + 4], v[n + 5] = x1, y1, 0, u1, v1
    v[n + 6], v[n + 7], v[n + 8], v[n + 9], v[n + 10] = x2, y1, 0, u2, v1
    v[n + 11], v[n + 12], v[n + 13], v[n + 14], v[n + 15] = x1, y2, 0, u1, v2
    v[n + 16], v[n + 17], v[n + 18], v[n + 19], v[n + 20] = x2, y2, 0, u2, v2
    n = n + FLOATS_PER_SPRITE
  end
  local size = cc * BYTES_PER_SPRITE
  local vdat = pack.alloc(size)
  save(v, "f32", 0, nil, vdat)
  local name = gl.GenBuffer()
  if type(name) ~= "number" or name == 0 then
    error("build_vbuf: could not make a GL buffer", 2)
  end
  local ARRAY_BUFFER = gl.ARRAY_BUFFER
  gl.BindBuffer(ARRAY_BUFFER, name)
  gl.BufferData(ARRAY_BUFFER, size, vdat, gl.STATIC_DRAW)
  gl.BindBuffer(ARRAY_BUFFER, 0)
  self.vdat, self.vbuf = vdat, name
  return self
end

-- Deletes the GL buffer when there is one.
function sheet.free_vbuf(self)
  local name = self.vbuf
  if name then need_gl(self, 2).DeleteBuffer(name) end
  self.vdat, self.vbuf = nil, nil
  return self
end

local function check_number(x, what, level)
  if type(x) ~= "number" then
    error(("draw: the %s must be a number, got %s"):format(what, type(x)), level + 1)
  end
end

-- Draws sprite i (1 to cc).  With a position the sprite is drawn with its
-- handle on (px, py), turned by rz degrees about z and sized sx x sy units
-- (sy defaults to sx), the model-view stack pushed and popped around it;
-- without one it is drawn with the current model-view matrix.
function sheet.draw(self, i, px, py, rz, sx, sy)
  local cc = self.cc or 0
  if type(i) ~= "number" or i < 1 or i > cc or i % 1 ~= 0 then
    error(("draw: sprite index %s outside 1 to %d"):format(tostring(i), cc), 2)
  end
  local img = need_img(self, "draw", 2)
  local vbuf = self.vbuf
  if not vbuf then error("draw: the sheet has no vertex buffer (chop it first)", 2) end
  if not img.id then
    error("draw: the texture under image id " .. id_text(self.img_id) .. " was unloaded", 2)
  end
  -- Every argument is checked before the stack is pushed, so a bad one
  -- leaves the stack as it was.
  if px ~= nil then
    check_number(px, "x position", 2)
    check_number(py, "y position", 2)
    if rz ~= nil then check_number(rz, "rotation", 2) end
    if sx ~= nil then
      check_number(sx, "width", 2)
      if sy == nil then sy = sx end
      check_number(sy, "height", 2)
    end
  end
  local gl = need_gl(self, 2)
  local MODELVIEW = gl.MODELVIEW
  if px ~= nil then
    local s = self[i]
    gl.MatrixMode(MODELVIEW)
    gl.PushMatrix()
    gl.Translate(px, py, 0)
    if rz ~= nil then gl.Rotate(rz, 0, 0, 1) end
    if sx ~= nil then gl.Scale(sx / s.hx, sy / s.hy, 1) end
  end
  local ARRAY_BUFFER, TEXTURE_2D, FLOAT = gl.ARRAY_BUFFER, gl.TEXTURE_2D, gl.FLOAT
  local fix = gl.fix
  if fix then
    gl.BindTexture(TEXTURE_2D, img.id)
    gl.BindBuffer(ARRAY_BUFFER, vbuf)
    local p = gl.program("pos_tex")
    gl.UseProgram(p[0])
    -- The emulation's next draw selects its own program again and sends
    -- its matrices and colour.
    gl.fix_program_changed()
    gl.UniformMatrix4f(p:uniform("modelview"), gl.matrix(MODELVIEW))
    gl.UniformMatrix4f(p:uniform("projection"), gl.matrix(gl.PROJECTION))
    local FALSE = gl.FALSE
    local a_vertex, a_texcoord = p:attrib("a_vertex"), p:attrib("a_texcoord")
    gl.VertexAttribPointer(a_vertex, 3, FLOAT, FALSE, 20, 0)
    gl.EnableVertexAttribArray(a_vertex)
    gl.VertexAttribPointer(a_texcoord, 2, FLOAT, FALSE, 20, 12)
    gl.EnableVertexAttribArray(a_texcoord)
    local color = fix.color or WHITE
    gl.Uniform4f(p:uniform("color"), color[1], color[2], color[3], color[4])
    gl.core.DrawArrays(gl.TRIANGLE_STRIP, (i - 1) * 4, 4)
  else
    -- A true fixed-function pipeline.
    gl.BindBuffer(ARRAY_BUFFER, vbuf)
    gl.VertexPointer(3, FLOAT, 20, 0)
    gl.TexCoordPointer(2, FLOAT, 20, 12)
    gl.BindTexture(TEXTURE_2D, img.id)
    gl.DrawArrays(gl.TRIANGLE_STRIP, (i - 1) * 4, 4)
  end
  gl.BindBuffer(ARRAY_BUFFER, 0)
  if px ~= nil then gl.PopMatrix() end
  return self
end

--------------------------------------------------------------------------------
-- The manager

function M.bake(opts)
  opts = opts or {}
  local tindel = opts.tindel
  local sheets = kit.records({
    opts = opts,
    gl = opts.gl,
    images = type(tindel) == "table" and tindel.images or nil,
  })
  local data = sheets.data

  -- The sheet under `id`, or a new empty one stored under it.
  function sheets.create(id)
    if id == nil then error("create: no id given", 2) end
    local s = data[id]
    if s then return s end
    s = setmetatable({ sheets = sheets }, meta)
    data[id] = s
    return s
  end

  -- A sheet named after its texture.
  function sheets.createimg(id)
    if id == nil then error("createimg: no id given", 2) end
    return sheets.create(id):setimg(id)
  end

  -- For each entry { name, hx, hy, ox, oy }, in order: the image `name`
  -- loaded under its own name, a sheet of the same name, chopped.
  function sheets.loads_and_chops(list)
    if type(list) ~= "table" then
      error("loads_and_chops: a list of { name, hx, hy, ox, oy } expected, got " .. type(list), 2)
    end
    local images = sheets.images
    if not images then error("loads_and_chops: the sheet manager has no image manager", 2) end
    for k, entry in ipairs(list) do
      if type(entry) ~= "table" or entry[1] == nil then
        error("loads_and_chops: entry " .. k .. " is not a list { name, hx, hy, ox, oy }", 2)
      end
      local name = entry[1]
      images.load(name, name)
      sheets.createimg(name):chop(entry[2], entry[3], entry[4], entry[5])
    end
  end

  -- Every sheet linked to an image takes its texture record again and
  -- rebuilds its buffer.  A sheet whose image is not back (it was
  -- unloaded, or was never loaded from a file) stays unlinked, and drawing
  -- it says so.
  function sheets.start()
    local images = sheets.images
    for _, s in pairs(data) do
      if s.img_id ~= nil and not s.img and images then
        s.img = images.get(s.img_id)
        if s.img then s:build_vbuf() end
      end
    end
  end

  function sheets.stop()
    for _, s in pairs(data) do
      s.img = nil
      s:free_vbuf()
    end
  end

  return sheets
end

return M
