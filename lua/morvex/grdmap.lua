-- Tile maps: an image cut into a grid of equal tiles, with repeated tiles
-- linked to the earliest tile of their kind (merge), tiles trimmed to their
-- non-empty pixels (shrink), and tiles matched against another map's
-- (keymap).
--
--   local grdmap = require "morvex.grdmap"
--   local m = grdmap.create()
--   m:setup(img)          -- an image object of morvex.grd
--   m:cutup(16, 16)
--   m:merge()
--   local t = m:tile(3)   -- {id, x, y, w, h, hx, hy, master}
--
-- A map object holds its box at index 0 and the fields tw, th, pw, ph and
-- err, refreshed after every method but tile.  The map keeps its image
-- alive; it refuses to read the image once its size or format has changed
-- since cutup (cut it up again then).
local core = require "morvex.grdmap.core"

local setmetatable, type = setmetatable, type

-- The box of an object; any other value goes to the native call as it is,
-- whose argument check then names what was expected.
local function box_of(v)
  if type(v) == "table" then return v[0] end
  return v
end

local grdmap = {}
local meta = { __index = grdmap }

local function refresh(m)
  core.info(m[0], m)
end

-- A new map object, or nil and a message when the map cannot be allocated.
function grdmap.create()
  local box, err = core.create()
  if not box then return nil, err end
  local m = setmetatable({ [0] = box }, meta)
  refresh(m)
  return m
end

-- A method that calls the native function of its name on the box and
-- refreshes the fields; it returns what the native call returned.
local function refreshing(name)
  local fn = core[name]
  return function(m, ...)
    local r = fn(m[0], ...)
    refresh(m)
    return r
  end
end

grdmap.cutup = refreshing "cutup"  -- (m, pw, ph)
grdmap.merge = refreshing "merge"
grdmap.shrink = refreshing "shrink"

function grdmap.setup(m, g)
  local r = core.setup(m[0], box_of(g))
  refresh(m)
  return r
end

-- The tile at an index (from 0), or at column tx and row ty.
function grdmap.tile(m, ...)
  return core.tile(m[0], ...)
end

-- Gives each tile of m the earliest masterless tile of other with the same
-- pixels as its master.
function grdmap.keymap(m, other)
  local r = core.keymap(m[0], box_of(other))
  refresh(m)
  return r
end

return grdmap
