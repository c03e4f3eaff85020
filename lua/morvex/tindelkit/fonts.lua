-- The font manager: each font becomes one texture atlas of its glyphs for
-- the codes 32 to 127 and a table of their metrics, mirrored into a native
-- block for the text batcher.  Font 1 is the built-in 8x8 font; a name
-- loads the TrueType file prefix .. name .. postfix, rendered at 32 pixels.
--
--   local fonts = tindel.fonts
--   fonts.load(1, 1)                 -- the built-in font as id 1
--   fonts.load("Vera", "body")       -- "data/fonts/Vera.ttf" as id "body"
--   canvas.font.set(fonts.get("body"))
--
-- A glyph's quad includes a 1-pixel transparent border around its pixels,
-- and its atlas coordinates cover that border too.  A glyph none of whose
-- pixels is set has `ink` false: the batcher gives it no quad.
local kit = require "morvex.tindelkit"
local kgrd = require "morvex.grd"
local kzips = require "morvex.zips"
local core = require "morvex.tindelkit.core"

-- print stays global: the console mod replaces it.
local type, pairs, assert, error, require, setmetatable, floor, min =
      type, pairs, assert, error, require, setmetatable, math.floor, math.min
local fontdata_sync, canvas_font_sync = core.fontdata_sync, core.canvas_font_sync

local M = {}

-- The built-in font: 8 x 8 glyphs, each in the lower-right 8 x 8 pixels of
-- a 16 x 16 cell of a 256 x 256 atlas.  It is drawn at its size or larger,
-- where the mip levels give nothing: the atlas is minified without them,
-- which spares the software rasterizer a second level for every pixel.
local function builtin(images, gl, n)
  print("Loading font 8x8")
  local glyph_8x8 = require("morvex.win.core").glyph_8x8
  local rec = { filename = n, size = 8, chars = {}, images = {} }
  local image = kgrd.create("U8_RGBA_PREMULT", 256, 256, 1)
  for i = 32, 127 do
    local c, r = (i - 32) % 16, floor((i - 32) / 16)
    local tx, ty = 16 * c + 8, 16 * r + 8
    rec.chars[i] = {
      image = 1, add = 8, tx = tx, ty = ty, x = -1, y = -1, w = 10, h = 10,
      u1 = (tx - 1) / 256, u2 = (tx + 9) / 256, v1 = (ty - 1) / 256, v2 = (ty + 9) / 256,
    }
    local bits = glyph_8x8(i)
    image:pixels(tx, ty, 8, 8, bits)
    -- A glyph with no pixel set (the space) is never drawn, only advanced.
    if not bits:find("[^%z]") then rec.chars[i].ink = false end
  end
  -- The quads of the last column reach one texel past the atlas's right
  -- edge; repeating makes that texel the first column's, which is clear.
  rec.images[1] = images.upload_grd({ TEXTURE_MIN_FILTER = gl.LINEAR, TEXTURE_WRAP_S = gl.REPEAT }, image)
  image:destroy()  -- the upload used it up
  return rec
end

-- TrueType glyphs go into 32 x 32 cells (room for 30 x 30 pixels and a
-- border) of a 512 x 512 atlas; the 6 rows of cells fill its top 192
-- pixels.  A glyph too large for its cell goes into the free area below,
-- placed on shelves, and is cut to the atlas when even that is too small.
local ATLAS, CELL, SIZE = 512, 32, 32
local SPARE_TOP = 6 * CELL

local function shelf_placer()
  local x, y, shelf = 0, SPARE_TOP, 0
  return function(w, h)
    w, h = min(w, ATLAS - 2), min(h, ATLAS - SPARE_TOP - 2)
    if x + w + 2 > ATLAS then
      x, y, shelf = 0, y + shelf, 0
    end
    if y + h + 2 > ATLAS then return end
    local tx, ty = x + 1, y + 1
    x = x + w + 2
    if h + 2 > shelf then shelf = h + 2 end
    return tx, ty, w, h
  end
end

local function truetype(fonts, images, name)
  local path = fonts.prefix .. name .. fonts.postfix
  local data = kzips.readfile(path)
  assert(data, "font file not found: " .. path)
  print("Loading font ", path, #data)
  local kfreetype = require "morvex.freetype"
  local rec = { filename = name, size = SIZE, chars = {}, images = {} }
  local face = kfreetype.create()
  rec.font, rec.data = face, data
  face:load_data(data)
  if face.error then
    face:destroy()
    error(("cannot load font %s (FreeType error %d)"):format(path, face.error), 3)
  end
  face:size(SIZE, SIZE)

  local atlas = kgrd.create("U8_RGBA_PREMULT", ATLAS, ATLAS, 1)
  local scratch = kgrd.create()
  local place = shelf_placer()
  for i = 32, 127 do
    local c, r = (i - 32) % 16, floor((i - 32) / 16)
    face:render(i)
    face:grd(scratch)
    local w, h = scratch.width, scratch.height
    local g = {
      image = 1, x = face.bitmap_left or 0, y = SIZE - (face.bitmap_top or 0),
      add = face.advance or 0, w = w, h = h, tx = CELL * c + 1, ty = CELL * r + 1,
    }
    local pw, ph = w, h -- the pixels that go into the atlas
    if w >= 1 and h >= 1 then
      if w > CELL - 2 or h > CELL - 2 then
        local tx, ty, cw, ch = place(w, h)
        if tx then
          g.tx, g.ty, pw, ph = tx, ty, cw, ch
        else
          pw, ph = min(w, CELL - 2), min(h, CELL - 2)
        end
        g.w, g.h = pw, ph
      end
      scratch:convert("U8_RGBA_PREMULT")
      local bytes = scratch:pixels(0, 0, pw, ph, "")
      atlas:pixels(g.tx, g.ty, pw, ph, bytes)
      if not bytes:find("[^%z]") then g.ink = false end
    end
    g.u1, g.u2 = (g.tx - 1) / ATLAS, (g.tx + g.w + 1) / ATLAS
    g.v1, g.v2 = (g.ty - 1) / ATLAS, (g.ty + g.h + 1) / ATLAS
    if pw >= 1 and ph >= 1 then
      -- The quad covers the border the texture coordinates include.
      g.x, g.y, g.w, g.h = g.x - 1, g.y - 1, g.w + 2, g.h + 2
    end
    rec.chars[i] = g
  end
  scratch:destroy()
  rec.images[1] = images.upload_grd(nil, atlas)
  atlas:destroy()
  return rec
end

function M.bake(opts)
  local fonts = kit.store({
    opts = opts,
    prefix = opts.fontprefix or "data/fonts/",
    postfix = opts.fontpostfix or ".ttf",
    zip = opts.zip,
  })
  local data = fonts.data

  -- The record under `id` (by default the file name) when there is one;
  -- else a number builds the built-in font and a name the TrueType font
  -- prefix .. name .. postfix.  The record is stored once it is built, so
  -- a load that fails leaves nothing under the id.
  function fonts.load(filename, id)
    if id == nil then id = filename end
    local rec = data[id]
    if rec then return rec end
    local kind = type(filename)
    if kind ~= "number" and kind ~= "string" then
      error("load: a font number or name expected, got " .. kind, 2)
    end
    -- The atlas is a texture: without a gl object there is nothing to load.
    if not opts.gl then error("fonts: no gl object (opts.gl, or a state with gl)", 2) end
    -- The image manager is baked before this one: it is looked up here.
    local images = opts.tindel.images
    if kind == "number" then
      rec = builtin(images, opts.gl, filename)
    else
      rec = truetype(fonts, images, filename)
    end
    fontdata_sync(rec)
    data[id] = rec
    return rec
  end

  -- Deletes the atlas textures of the record under `id` and removes it;
  -- between stop and start the id is not loaded again.
  function fonts.unload(id)
    kit.forget(fonts, id)
    local rec = data[id]
    if not rec then return end
    for _, t in pairs(rec.images) do
      if t.id then
        opts.gl.DeleteTexture(t.id)
        t.id = nil
      end
    end
    if rec.font then rec.font:destroy() end
    data[id] = nil
  end

  -- Font cursors follow their font across stop and start: a cursor whose
  -- font was freed by stop takes the record that start builds under the
  -- same id, keeping its size and place, and its native copy is mirrored
  -- again (the old glyph block goes with the old record).  The canvas
  -- hands its cursor to `follow`; the set is weak, so a cursor that is gone
  -- drops out.  `gone` maps each record freed by stop to its id until the
  -- fonts are back.
  local cursors = setmetatable({}, { __mode = "k" })
  local gone = {}

  function fonts.follow(cursor)
    if type(cursor) ~= "table" then
      error("follow: a font cursor expected, got " .. type(cursor), 2)
    end
    cursors[cursor] = true
  end

  function fonts.stop()
    for id, rec in pairs(data) do gone[rec] = id end
    kit.unload_all(fonts)
  end

  function fonts.start()
    kit.reload_all(fonts)
    for cursor in pairs(cursors) do
      local id = cursor.dat ~= nil and gone[cursor.dat]
      local rec = id ~= nil and id ~= false and data[id]
      if rec then
        cursor.dat = rec
        canvas_font_sync(cursor)
      end
    end
    gone = {}
  end

  return fonts
end

return M
