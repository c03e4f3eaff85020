-- The image manager `tindel.images`: textures loaded from PNG and JPEG
-- files (read through the archive registry) and kept by id, by default the
-- file name.
--
--   local images = tindel.images
--   local t = images.load("hero")          -- data/hero.png, id "hero"
--   images.loads({ "wall", sky = "sky_night" })
--   images.bind(t)
--
-- A texture record: `id` (the GL texture name; nil once unloaded), `x`, `y`
-- (0), `width`, `height` (the image's size), `texture_width`,
-- `texture_height` (each edge raised to a power of two from 16 to 4096; the
-- image fills the top-left width x height pixels, the rest is transparent
-- black), `filename` (the name it was loaded by) and optionally
-- `TEXTURE_MIN_FILTER`, which overrides the manager's, and
-- `TEXTURE_WRAP_S` (else CLAMP_TO_EDGE).  Image pixel (x, y)
-- is at texture coordinates x / texture_width, y / texture_height.
--
-- Textures hold premultiplied RGBA with a mip chain made on the CPU with
-- the image library's box filter, when their minifying filter reads mip
-- levels: a texture filtered NEAREST or LINEAR gets level 0 alone, which
-- is all such a filter samples (set a mipmapped filter on it later and it
-- has no complete chain: give the record that filter before loading).  On
-- stop every texture is freed and the file of each id noted; start loads
-- them all again under their ids, each with the filter it was loaded with.
local kit = require "morvex.tindelkit"
local grd = require "morvex.grd"
local zips = require "morvex.zips"

-- print stays global: the console mod replaces it.
local type, error, pcall, tostring, ceil = type, error, pcall, tostring, math.ceil

local M = {}

-- The texture edges, smallest first.
local EDGES = { 16, 32, 64, 128, 256, 512, 1024, 2048, 4096 }
local MAX_EDGE = EDGES[#EDGES]

-- The texture edge for an image edge n: 0 for an empty edge, else the
-- first of EDGES not smaller than n, or nil when n is too big for all.
local function uptwopow(n)
  if n < 1 then return 0 end
  for i = 1, #EDGES do
    if EDGES[i] >= n then return EDGES[i] end
  end
  return nil
end
M.uptwopow = uptwopow

local function texture_edges(image)
  local tw, th = uptwopow(image.width), uptwopow(image.height)
  if not tw or not th then
    error(("image of %d x %d pixels: a texture is at most %d pixels on a side")
      :format(image.width, image.height, MAX_EDGE), 3)
  end
  return tw, th
end

-- An image operation that changes the size reports nothing when the image
-- library refuses it; uploading the old block under the new size would
-- read past its end.
local function sized(image, w, h, what)
  if image.width ~= w or image.height ~= h then
    error(("could not %s the image to %d x %d pixels"):format(what, w, h), 3)
  end
end

function M.bake(opts)
  opts = opts or {}
  local images = kit.store({
    opts = opts,
    gl = opts.gl,
    prefix = opts.grdprefix or "data/",
    postfix = opts.grdpostfix or ".png",
    zip = opts.zip,
  })
  local data = images.data

  local function need_gl()
    local gl = images.gl
    if not gl then error("images: no gl object (opts.gl, or a state with gl)", 3) end
    return gl
  end

  -- Uploads `image` (a morvex.grd image) into the texture of `record`,
  -- making the record when nil and its texture when it has none, and
  -- returns the record.  The image is used up: converted, padded and,
  -- for a mipmapped filter, scaled down to 1 x 1 on the way.
  function images.upload_grd(record, image)
    local gl = need_gl()
    if type(image) ~= "table" or image[0] == nil then
      error("upload_grd: an image expected, got " .. type(image), 2)
    end
    local tw, th = texture_edges(image)
    record = record or {}
    if not record.id then
      local id = gl.GenTexture()
      if type(id) ~= "number" or id == 0 then
        error("upload_grd: could not make a GL texture", 2)
      end
      record.id = id
    end
    record.x, record.y = 0, 0
    record.width, record.height = image.width, image.height
    record.texture_width, record.texture_height = tw, th

    local TEXTURE_2D = gl.TEXTURE_2D
    local filter = record.TEXTURE_MIN_FILTER or images.TEXTURE_MIN_FILTER or gl.LINEAR_MIPMAP_LINEAR
    gl.BindTexture(TEXTURE_2D, record.id)
    gl.TexParameter(TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR)
    gl.TexParameter(TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR)
    gl.TexParameter(TEXTURE_2D, gl.TEXTURE_WRAP_S, record.TEXTURE_WRAP_S or gl.CLAMP_TO_EDGE)
    gl.TexParameter(TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE)
    gl.TexParameter(TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter)

    -- An image with an empty edge gives a named texture with no contents.
    if image.width == 0 or image.height == 0 then return record end

    if not image:convert(grd.FMT_U8_RGBA_PREMULT) then
      error("upload_grd: could not convert the image to premultiplied RGBA", 2)
    end
    if tw ~= image.width or th ~= image.height then
      image:resize(tw, th, 1)
      sized(image, tw, th, "pad")
    end
    local RGBA, UNSIGNED_BYTE = gl.RGBA, gl.UNSIGNED_BYTE
    gl.TexImage2D(TEXTURE_2D, 0, RGBA, tw, th, 0, RGBA, UNSIGNED_BYTE, image.data)

    -- Only a mipmapped filter reads the levels below 0; any filter but
    -- the two plain ones gets them, so a value GL refused changes nothing.
    if filter == gl.LINEAR or filter == gl.NEAREST then return record end

    -- Each level is the previous one box-filtered to half its size (an
    -- edge of 1 stays 1), down to 1 x 1.
    local w, h, level = tw, th, 0
    while w >= 2 or h >= 2 do
      w, h, level = ceil(w / 2), ceil(h / 2), level + 1
      image:scale(w, h, 1)
      sized(image, w, h, "scale")
      gl.TexImage2D(TEXTURE_2D, level, RGBA, w, h, 0, RGBA, UNSIGNED_BYTE, image.data)
      gl.CheckError()
    end
    return record
  end

  function images.bind(record)
    local gl = need_gl()
    if type(record) ~= "table" then
      error("bind: a texture record expected, got " .. type(record), 2)
    end
    gl.BindTexture(gl.TEXTURE_2D, record.id or 0)
  end

  -- The record under `id` (by default the file name) when there is one,
  -- whatever the file name; else the file prefix .. filename .. postfix
  -- read, decoded and uploaded, and its record stored under `id`.
  function images.load(filename, id)
    local record
    record, id = kit.lookup(images, filename, id)
    if record then return record end
    print("loading", filename, id)
    local path = images.prefix .. filename .. images.postfix
    local image = grd.create()
    local bytes = zips.readfile(path)
    if not bytes then
      image:destroy()
      error("cannot read image file " .. path, 2)
    end
    if not image:load_data(bytes, "png") then
      image:destroy()
      error("cannot decode image file " .. path .. " (not a readable PNG or JPEG)", 2)
    end
    -- The filter in force now is the record's, so the texture gets it back
    -- when it is loaded again after a lost context.
    record = { TEXTURE_MIN_FILTER = images.TEXTURE_MIN_FILTER }
    local ok, err = pcall(images.upload_grd, record, image)
    image:destroy()
    if not ok then
      -- Nothing is stored under the id, and the texture made for it goes.
      if record.id and images.gl then images.gl.DeleteTexture(record.id) end
      error(path .. ": " .. tostring(err), 2)
    end
    record.filename = filename
    data[id] = record
    return record
  end

  -- Deletes the texture of the record under `id` and removes the record;
  -- between stop and start the id is not loaded again.
  function images.unload(id)
    kit.forget(images, id)
    local record = data[id]
    if record == nil then return end
    if record.id then
      need_gl().DeleteTexture(record.id)
      record.id = nil
    end
    data[id] = nil
  end

  -- Filters of the loaded records, kept by id across stop and start.
  local filters = {}

  function images.stop()
    for id, record in pairs(data) do
      if record.filename ~= nil then filters[id] = record.TEXTURE_MIN_FILTER end
    end
    kit.unload_all(images)
  end

  function images.start()
    kit.reload_all(images, function(filename, id)
      local default = images.TEXTURE_MIN_FILTER
      images.TEXTURE_MIN_FILTER = filters[id] or default
      local ok, err = pcall(images.load, filename, id)
      images.TEXTURE_MIN_FILTER = default
      if not ok then error(err, 0) end
      filters[id] = nil
    end)
  end

  return images
end

return M
