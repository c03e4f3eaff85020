-- Font faces over FreeType 2: open a font from a file or from its bytes,
-- set a pixel size, render the glyph of one character code at a time and
-- copy it into an image as one alpha byte per pixel.
--
--   local freetype = require "morvex.freetype"
--   local ft = freetype.create()
--   ft:load_data(bytes)        -- keep `bytes` with the face
--   ft:size(32, 32)
--   ft:render(65):grd(img)     -- img: an image object of morvex.grd
--   print(ft.bitmap_left, ft.bitmap_top, ft.advance)
--
-- A face object holds its box at index 0 and the fields written by info:
-- num_glyphs, family_name, style_name, font_box, bitmap_left, bitmap_top,
-- bitmap_width, bitmap_height, advance, advance_vert and error (FreeType's
-- code of the last call, nil when it succeeded, -1 without a face).  Every
-- method but create and destroy refreshes them.  FreeType's failures are not
-- raised; they show in error.
local core = require "morvex.freetype.core"

local ipairs, setmetatable, type = ipairs, setmetatable, type

local freetype = {}
local meta = { __index = freetype }

local function refresh(ft)
  core.info(ft[0], ft)
end

function freetype.create()
  return setmetatable({ [0] = core.create() }, meta)
end

function freetype.load_file(ft, name)
  core.load_file(ft[0], name)
  refresh(ft)
end

-- The face reads the bytes in place; the module keeps them referenced for
-- as long as the face uses them.
function freetype.load_data(ft, data)
  core.load_data(ft[0], data)
  refresh(ft)
end

function freetype.destroy(ft)
  core.destroy(ft[0])
end

-- size(x, y), glyph(code) and render(code): the native call, then the
-- fields; they return the object.
for _, name in ipairs({ "size", "glyph", "render" }) do
  local fn = core[name]
  freetype[name] = function(ft, ...)
    fn(ft[0], ...)
    refresh(ft)
    return ft
  end
end

-- The object, then the rendered glyph's coverage as a table of numbers
-- 0-255, row after row from the top, bitmap_width a row (nil without a face
-- or a rendered glyph, with the reason as a third result).
function freetype.tab(ft)
  local t, err = core.tab(ft[0])
  refresh(ft)
  return ft, t, err
end

-- Copies the rendered glyph into image g (U8_ALPHA, the bitmap's size) and
-- refreshes both objects.
function freetype.grd(ft, g)
  -- A value that is no object goes to the native call as it is, whose
  -- argument check then names the image box it expected.
  core.grd(ft[0], type(g) == "table" and g[0] or g)
  refresh(ft)
  g:info()
  return ft
end

function freetype.info(ft)
  refresh(ft)
  return ft
end

return freetype
