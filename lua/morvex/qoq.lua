-- Triangle meshes in script-side number buffers, read from COLLADA (.dae)
-- documents and drawn through a framework canvas.
local kxml = require("morvex.simpxml")
local kzips = require("morvex.zips")

local M = { name = "morvex.qoq" }
package.loaded["morvex.qoq"] = M

local tonumber, type, error, print, setmetatable, ipairs =
  tonumber, type, error, print, setmetatable, ipairs
local gmatch, sub, tostring = string.gmatch, string.sub, tostring

-- Number buffers ---------------------------------------------------------------

local buff_meta = {}
buff_meta.__index = buff_meta

function buff_meta.get(buff, idx, tab)
  if type(idx) ~= "number" then return end
  tab = tab or {}
  local base = (idx - 1) * buff.stride
  for i = 1, buff.stride do tab[i] = buff.list[base + i] end
  return tab
end

function buff_meta.set(buff, idx, tab)
  if type(idx) ~= "number" then return end
  local base = (idx - 1) * buff.stride
  for i = 1, buff.stride do buff.list[base + i] = tab[i] end
  if idx > buff.count then buff.count = idx end
  return idx
end

function buff_meta.push(buff, tab)
  return buff:set(buff.count + 1, tab)
end

function buff_meta.iter(buff)
  local idx, last = 0, buff.count
  return function()
    if idx >= last then return end
    idx = idx + 1
    return idx, buff:get(idx)
  end
end

function M.create_buff(opts)
  local buff = opts.buff or {}
  buff.list = {}
  buff.stride = opts.stride or 1
  buff.count = opts.count or 0
  return setmetatable(buff, buff_meta)
end

function M.create_verts(opts)
  local verts = opts and opts.verts or {}
  verts.buff = M.create_buff({ stride = 3 })
  return verts
end

function M.create_tris(opts)
  local tris = opts and opts.tris or {}
  tris.buff = M.create_buff({ stride = 4 })
  return tris
end

function M.create_edges(opts)
  local edges = opts and opts.edges or {}
  edges.buff = M.create_buff({ stride = 3 })
  return edges
end

function M.create_mats(opts)
  local mats = opts and opts.mats or {}
  mats.list = {}
  return mats
end

local qoq_meta = {}
qoq_meta.__index = qoq_meta

function M.create_qoq(opts)
  local qoq = opts and opts.qoq or {}
  qoq.verts = M.create_verts()
  qoq.tris = M.create_tris()
  qoq.mats = M.create_mats()
  return setmetatable(qoq, qoq_meta)
end

-- COLLADA ----------------------------------------------------------------------

local function numbers(text)
  local list = {}
  for word in gmatch(text or "", "%S+") do
    local n = tonumber(word)
    if n then list[#list + 1] = n end
  end
  return list
end

local function first_text(e)
  for _, v in ipairs(e) do
    if type(v) == "string" then return v end
  end
end

local function index_ids(e, ids)
  for _, v in ipairs(e) do
    if type(v) == "table" then
      if v.id then ids[v.id] = v end
      index_ids(v, ids)
    end
  end
  return ids
end

function M.load_dae(qoq, fname)
  local text = kzips.readfile(fname)
  if not text then error("cannot read " .. tostring(fname), 2) end
  print("loaded ", #text, "bytes")
  local tree = kxml.parse(text)
  local ids = index_ids(tree, {})

  -- `seen` holds the ids already passed on this chain of inputs: a chain
  -- that comes back to one of them has no end.
  local function resolve(ref, what, seen)
    if type(ref) ~= "string" then error(what .. " without a source in " .. fname) end
    if sub(ref, 1, 1) == "#" then ref = sub(ref, 2) end
    local e = ids[ref]
    if not e then error("no element with the id " .. ref) end
    if e[0] == "source" or e[0] == "float_array" then return e end
    seen = seen or {}
    if seen[ref] then error("the inputs of element " .. ref .. " lead back to it in " .. fname) end
    seen[ref] = true
    local input = kxml.descendent(e, "input")
    if not input or not input.source then error("element " .. ref .. " holds no source") end
    return resolve(input.source, "an input", seen)
  end

  local sources = {}
  local function read_source(ref)
    if sources[ref] then return sources[ref] end
    local e = resolve(ref, "an input")
    local accessor = kxml.descendent(e, "accessor")
    if not accessor then error("source " .. ref .. " has no accessor") end
    local src = { stride = tonumber(accessor.stride) or 1, names = {} }
    for _, param in ipairs(kxml.descendents(accessor, "param")) do
      src.names[#src.names + 1] = param.name
    end
    src.data = numbers(first_text(resolve(accessor.source, "an accessor")))
    sources[ref] = src
    return src
  end

  local geos = kxml.descendent(tree, "library_geometries")
  if not geos then error("no library_geometries in " .. fname) end
  local geo = kxml.child(geos, "geometry")
  if not geo then error("no geometry in " .. fname) end
  local mesh = kxml.descendent(geo, "mesh")
  if not mesh then error("no mesh in " .. fname) end

  local polys = {}
  for _, pl in ipairs(kxml.descendents(mesh, "polylist")) do
    local poly = { inputs = {}, stride = 0 }
    for _, input in ipairs(kxml.descendents(pl, "input")) do
      local offset = tonumber(input.offset) or 0
      poly.inputs[#poly.inputs + 1] = {
        semantic = input.semantic, offset = offset, source = read_source(input.source),
      }
      if offset + 1 > poly.stride then poly.stride = offset + 1 end
    end
    local vcount, p = kxml.descendent(pl, "vcount"), kxml.descendent(pl, "p")
    if not vcount or not p then error("polylist without vcount or p in " .. fname) end
    poly.vcount = numbers(first_text(vcount))
    poly.p = numbers(first_text(p))
    polys[#polys + 1] = poly
  end
  print('found poly list count "' .. #polys .. '"')

  local corners = { [3] = { 1, 2, 3 }, [4] = { 1, 2, 4, 4, 2, 3 } }
  local verts, tris = qoq.verts.buff, qoq.tris.buff
  for _, poly in ipairs(polys) do
    local pos, stride = 1, poly.stride
    for _, c in ipairs(poly.vcount) do
      local order = corners[c]
      if not order then error("polygon with " .. c .. " corners in " .. fname) end
      local xyz = {}
      -- Only the first #poly.inputs index slots of a corner have an input;
      -- the offsets alone (which the file gives) must not set the work.
      local slots = stride < #poly.inputs and stride or #poly.inputs
      for _, k in ipairs(order) do
        for j = 1, slots do
          local input = poly.inputs[j]
          if input and input.semantic == "VERTEX" then
            local at = pos + stride * (k - 1) + (j - 1)
            local idx = poly.p[at]
            if not idx then error("corner index " .. at .. " is past the end of p in " .. fname) end
            local src = input.source
            local base = idx * src.stride
            local x, y, z = src.data[base + 1], src.data[base + 2], src.data[base + 3]
            if not (x and y and z) then
              error("vertex index " .. idx .. " is outside its source in " .. fname)
            end
            xyz[#xyz + 1], xyz[#xyz + 2], xyz[#xyz + 3] = x, y, z
          end
        end
      end
      for t = 1, #xyz - 8, 9 do
        local a = verts:push({ xyz[t], xyz[t + 1], xyz[t + 2] })
        local b = verts:push({ xyz[t + 3], xyz[t + 4], xyz[t + 5] })
        local c3 = verts:push({ xyz[t + 6], xyz[t + 7], xyz[t + 8] })
        tris:push({ a, b, c3, 1 })
      end
      pos = pos + stride * c
    end
  end
  return qoq
end
qoq_meta.load_dae = M.load_dae

function M.draw_canvas(qoq, canvas)
  local verts, tri, a, b, c = qoq.verts.buff, {}, {}, {}, {}
  for i = 1, qoq.tris.buff.count do
    qoq.tris.buff:get(i, tri)
    verts:get(tri[1], a)
    verts:get(tri[2], b)
    verts:get(tri[3], c)
    canvas.flat.tristrip("xyz", { a[1], a[2], a[3], b[1], b[2], b[3], c[1], c[2], c[3] })
  end
  return qoq
end
qoq_meta.draw_canvas = M.draw_canvas

return M
