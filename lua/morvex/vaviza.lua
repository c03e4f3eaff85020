-- Vectors, a quaternion, 2x2, 3x3 and 4x4 matrices, a line and a plane for
-- 2D and 3D drawing.
--
-- Every value is a flat list of numbers (1-based) with its class table as
-- metatable.  An n x n matrix stores its columns one after another, the
-- order glLoadMatrix takes: the entry in row i, column j is element
-- (j-1)*n+i, so an m4's translation is in elements 13 to 15.
--
-- An operation that produces a value takes an optional last argument r to
-- write the result into and returns what it wrote.  Every result is worked
-- out in full before anything is written, so r may be one of the inputs.
-- Inputs are read by list position only, so plain lists of numbers serve as
-- inputs.  The operations the GL matrix stacks run every frame (set,
-- identity, translate, scale_v3, rotate, m4_product_m4) allocate nothing
-- when given r.

local type, getmetatable, setmetatable, pairs, select, error, tostring =
      type, getmetatable, setmetatable, pairs, select, error, tostring
local sqrt, cos, sin, pi, huge = math.sqrt, math.cos, math.sin, math.pi, math.huge
local concat = table.concat
local loaded = package.loaded

-- Named explicitly (not from the chunk's arguments) so that the reload helper
-- can run this file again: it refills the same module and class tables, and
-- values made before a reload see the new operations.
module("morvex.vaviza")
local M = loaded["morvex.vaviza"]

mtype_lookup = mtype_lookup or {}
local mtype_lookup = mtype_lookup

-- Element counts by class table, for set.
local sizes = {}

-- A class starts as a copy of every field its base has at this moment, then
-- gets its own operations; it is its own __index.
local function class(name, size, base)
  local c = M[name] or {}
  if base then
    for k, v in pairs(base) do c[k] = v end
  end
  c.__index = c
  M[name] = c
  mtype_lookup[name] = c
  mtype_lookup[c] = name
  sizes[c] = size
  return c
end

function mtype(it)
  local mt = getmetatable(it)
  local name = mt ~= nil and mtype_lookup[mt]
  if type(name) == "string" then return name end
  return type(it)
end
local mtype = mtype

-------------------------------------------------------------------------------
-- array: what every class has

local array = class("array", nil)

-- Fills elements from position 1: each number fills one, each table one per
-- entry of its list part, up to the first nil argument or until the object
-- is full.  A plain list (no class) takes everything it is given.
local function set(it, ...)
  local size = sizes[getmetatable(it)] or huge
  local i = 0
  for a = 1, select("#", ...) do
    if i >= size then break end
    local v = select(a, ...)
    if v == nil then break end
    local tv = type(v)
    if tv == "number" then
      i = i + 1
      it[i] = v
    elseif tv == "table" then
      local k = 1
      local e = v[1]
      while e ~= nil and i < size do
        i = i + 1
        it[i] = e
        k = k + 1
        e = v[k]
      end
    else
      error("vaviza : cannot set an element from a " .. tv, 2)
    end
  end
  return it
end
array.set = set

-- Elements in the interpreter's own number form ("%.14g", "inf", "-inf",
-- "nan"), which is what tostring gives.
function array.__tostring(it)
  local parts = {}
  for i = 1, sizes[getmetatable(it)] or #it do parts[i] = tostring(it[i]) end
  return mtype(it) .. "={" .. concat(parts, ", ") .. "}"
end

-- Filled in below, once the m4 products exist.
local product_of

function array.product(a, b, r)
  local f = product_of(mtype(a), mtype(b))
  if not f then
    error("vaviza : " .. mtype(a) .. " product " .. mtype(b) .. " not supported", 2)
  end
  return f(a, b, r)
end

local function constructor(c)
  local size = sizes[c]
  return function(...)
    local it = {}
    for i = 1, size do it[i] = 0 end
    setmetatable(it, c)
    return set(it, ...)
  end
end

-------------------------------------------------------------------------------
-- Matrices

local function det2(it)
  return it[1] * it[4] - it[2] * it[3]
end

local function det3(it)
  local e1, e2, e3, e4, e5, e6, e7, e8, e9 =
        it[1], it[2], it[3], it[4], it[5], it[6], it[7], it[8], it[9]
  return e1 * e5 * e9 + e2 * e6 * e7 + e3 * e4 * e8
       - e1 * e6 * e8 - e2 * e4 * e9 - e3 * e5 * e7
end

-- The Leibniz expansion over the 24 permutations, grouped by the first
-- column's elements.
local function det4(it)
  local a, e, i, m = it[1], it[2], it[3], it[4]
  local b, f, j, n = it[5], it[6], it[7], it[8]
  local c, g, k, o = it[9], it[10], it[11], it[12]
  local d, h, l, p = it[13], it[14], it[15], it[16]
  return a * (f * k * p - f * l * o - g * j * p + g * l * n + h * j * o - h * k * n)
       - b * (e * k * p - e * l * o - g * i * p + g * l * m + h * i * o - h * k * m)
       + c * (e * j * p - e * l * n - f * i * p + f * l * m + h * i * n - h * j * m)
       - d * (e * j * o - e * k * n - f * i * o + f * k * m + g * i * n - g * j * m)
end

-- The determinant of what is left of the n x n matrix `it` without row x
-- (position x in each column) and column y.
local function minor(it, n, x, y, det)
  local t, k = {}, 0
  for g = 1, n do
    if g ~= y then
      local base = (g - 1) * n
      for p = 1, n do
        if p ~= x then
          k = k + 1
          t[k] = it[base + p]
        end
      end
    end
  end
  return det(t)
end

local function cofactor(it, n, minor_xy, r)
  local t = {}
  for y = 1, n do
    for x = 1, n do
      local v = minor_xy(it, x, y)
      if (x + y) % 2 == 1 then v = -v end
      t[(y - 1) * n + x] = v
    end
  end
  return set(r or it, t)
end

-- The operations every matrix class has, built on its own size, determinant,
-- transpose and scale.
local function matrix_ops(c, n, det, minor_xy, transpose, scale)
  c.new = constructor(c)
  c.determinant = det
  c.minor_xy = minor_xy
  c.transpose = transpose
  c.scale = scale
  function c.cofactor(it, r)
    return cofactor(it, n, minor_xy, r)
  end
  function c.adjugate(it, r)
    local t = transpose(it, c.new())
    return cofactor(t, n, minor_xy, r or it)
  end
  function c.inverse(it, r)
    local d = det(it)
    local t = transpose(it, c.new())
    cofactor(t, n, minor_xy, t)
    return scale(t, 1 / d, r or it)
  end
end

local m2 = class("m2", 4, array)
matrix_ops(m2, 2, det2,
  function(it, x, y) return it[(3 - x) + (2 - y) * 2] end,
  function(it, r) return set(r or it, it[1], it[3], it[2], it[4]) end,
  function(it, s, r) return set(r or it, it[1] * s, it[2] * s, it[3] * s, it[4] * s) end)

local m3 = class("m3", 9, m2)
matrix_ops(m3, 3, det3,
  function(it, x, y) return minor(it, 3, x, y, det2) end,
  function(it, r)
    return set(r or it, it[1], it[4], it[7], it[2], it[5], it[8], it[3], it[6], it[9])
  end,
  function(it, s, r)
    return set(r or it, it[1] * s, it[2] * s, it[3] * s, it[4] * s, it[5] * s,
               it[6] * s, it[7] * s, it[8] * s, it[9] * s)
  end)

local m4 = class("m4", 16, m3)
matrix_ops(m4, 4, det4,
  function(it, x, y) return minor(it, 4, x, y, det3) end,
  function(it, r)
    return set(r or it, it[1], it[5], it[9], it[13], it[2], it[6], it[10], it[14],
               it[3], it[7], it[11], it[15], it[4], it[8], it[12], it[16])
  end,
  function(it, s, r)
    return set(r or it, it[1] * s, it[2] * s, it[3] * s, it[4] * s, it[5] * s,
               it[6] * s, it[7] * s, it[8] * s, it[9] * s, it[10] * s, it[11] * s,
               it[12] * s, it[13] * s, it[14] * s, it[15] * s, it[16] * s)
  end)

function m4.identity(it)
  return set(it, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
end

-- Adds v to the translation only: a move in the outer frame that the
-- matrix's rotation and scale do not affect.
function m4.translate(it, v, r)
  return set(r or it, it[1], it[2], it[3], it[4], it[5], it[6], it[7], it[8],
             it[9], it[10], it[11], it[12],
             it[13] + v[1], it[14] + v[2], it[15] + v[3], it[16])
end

-- `it` times diag(v[1], v[2], v[3], 1), as glScale.
function m4.scale_v3(it, v, r)
  local x, y, z = v[1], v[2], v[3]
  return set(r or it, it[1] * x, it[2] * x, it[3] * x, it[4] * x,
             it[5] * y, it[6] * y, it[7] * y, it[8] * y,
             it[9] * z, it[10] * z, it[11] * z, it[12] * z,
             it[13], it[14], it[15], it[16])
end

-- b times a in column-vector terms: a is applied first, then b.
function m4_product_m4(a, b, r)
  local a1, a2, a3, a4, a5, a6, a7, a8 = a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]
  local a9, a10, a11, a12, a13, a14, a15, a16 =
        a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16]
  local b1, b2, b3, b4, b5, b6, b7, b8 = b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]
  local b9, b10, b11, b12, b13, b14, b15, b16 =
        b[9], b[10], b[11], b[12], b[13], b[14], b[15], b[16]
  return set(r or b,
    a1 * b1 + a2 * b5 + a3 * b9 + a4 * b13,
    a1 * b2 + a2 * b6 + a3 * b10 + a4 * b14,
    a1 * b3 + a2 * b7 + a3 * b11 + a4 * b15,
    a1 * b4 + a2 * b8 + a3 * b12 + a4 * b16,
    a5 * b1 + a6 * b5 + a7 * b9 + a8 * b13,
    a5 * b2 + a6 * b6 + a7 * b10 + a8 * b14,
    a5 * b3 + a6 * b7 + a7 * b11 + a8 * b15,
    a5 * b4 + a6 * b8 + a7 * b12 + a8 * b16,
    a9 * b1 + a10 * b5 + a11 * b9 + a12 * b13,
    a9 * b2 + a10 * b6 + a11 * b10 + a12 * b14,
    a9 * b3 + a10 * b7 + a11 * b11 + a12 * b15,
    a9 * b4 + a10 * b8 + a11 * b12 + a12 * b16,
    a13 * b1 + a14 * b5 + a15 * b9 + a16 * b13,
    a13 * b2 + a14 * b6 + a15 * b10 + a16 * b14,
    a13 * b3 + a14 * b7 + a15 * b11 + a16 * b15,
    a13 * b4 + a14 * b8 + a15 * b12 + a16 * b16)
end
local m4_product_m4 = m4_product_m4

-- The column vector v multiplied by the matrix.
function m4_product_v4(m, v, r)
  local x, y, z, w = v[1], v[2], v[3], v[4]
  return set(r or v,
    m[1] * x + m[5] * y + m[9] * z + m[13] * w,
    m[2] * x + m[6] * y + m[10] * z + m[14] * w,
    m[3] * x + m[7] * y + m[11] * z + m[15] * w,
    m[4] * x + m[8] * y + m[12] * z + m[16] * w)
end
local m4_product_v4 = m4_product_v4

-- The point (v, 1) transformed and divided by its w.
function m4_product_v3(m, v, r)
  local x, y, z = v[1], v[2], v[3]
  local inv = 1 / (m[4] * x + m[8] * y + m[12] * z + m[16])
  return set(r or v,
    (m[1] * x + m[5] * y + m[9] * z + m[13]) * inv,
    (m[2] * x + m[6] * y + m[10] * z + m[14]) * inv,
    (m[3] * x + m[7] * y + m[11] * z + m[15]) * inv)
end
local m4_product_v3 = m4_product_v3

local products = { v3 = m4_product_v3, v4 = m4_product_v4, m4 = m4_product_m4 }
product_of = function(ta, tb)
  return ta == "m4" and products[tb] or nil
end

-- Scratch for rotate's matrix; it never escapes and nothing runs between
-- filling and reading it.
local rot = {}

-- `it` times the glRotate matrix for (degrees, v): the same post-multiply.
function m4.rotate(it, degrees, v, r)
  local a = -pi * degrees / 180
  local c, s = cos(a), sin(a)
  local C = 1 - c
  local x, y, z = v[1], v[2], v[3]
  local ll = x * x + y * y + z * z
  if ll < 0.999 or ll > 1.001 then
    local inv = 1 / sqrt(ll)
    x, y, z = x * inv, y * inv, z * inv
  end
  rot[1], rot[2], rot[3], rot[4] = x * x * C + c, x * y * C - z * s, x * z * C + y * s, 0
  rot[5], rot[6], rot[7], rot[8] = x * y * C + z * s, y * y * C + c, y * z * C - x * s, 0
  rot[9], rot[10], rot[11], rot[12] = x * z * C - y * s, y * z * C + x * s, z * z * C + c, 0
  rot[13], rot[14], rot[15], rot[16] = 0, 0, 0, 1
  return m4_product_m4(rot, it, r or it)
end

-- A projection showing a view of width x height units centred in a window of
-- win_width x win_height pixels, keeping the view's aspect, with y pointing
-- down.  fov is the tangent of half the view's vertical angle; distances 1 to
-- depth map to the whole depth range.
function m4_project23d(win_width, win_height, width, height, fov, depth)
  local n, f = 1, depth
  local aspect = height / width
  local win_aspect = win_height / win_width
  local m = m4.new()
  if win_aspect > aspect then
    m[1] = aspect / fov
    m[6] = -(aspect / win_aspect) / fov
  else
    m[1] = win_aspect / fov
    m[6] = -1 / fov
  end
  m[11] = -(f + n) / (f - n)
  m[12] = -1
  m[15] = -2 * f * n / (f - n)
  return m
end

-------------------------------------------------------------------------------
-- Vectors

local v2 = class("v2", 2, array)
v2.new = constructor(v2)
function v2.lenlen(it) return it[1] * it[1] + it[2] * it[2] end
function v2.len(it) return sqrt(it[1] * it[1] + it[2] * it[2]) end
function v2.scale(it, s, r) return set(r or it, it[1] * s, it[2] * s) end
function v2.normalize(it, r)
  local inv = 1 / sqrt(it[1] * it[1] + it[2] * it[2])
  return set(r or it, it[1] * inv, it[2] * inv)
end

local v3 = class("v3", 3, v2)
v3.new = constructor(v3)
local function lenlen3(it) return it[1] * it[1] + it[2] * it[2] + it[3] * it[3] end
v3.lenlen = lenlen3
function v3.len(it) return sqrt(lenlen3(it)) end
function v3.scale(it, s, r) return set(r or it, it[1] * s, it[2] * s, it[3] * s) end
function v3.normalize(it, r)
  local inv = 1 / sqrt(lenlen3(it))
  return set(r or it, it[1] * inv, it[2] * inv, it[3] * inv)
end
-- These five use elements 1 to 3 only, also on a v4 or q4.
function v3.add(a, b, r) return set(r or a, a[1] + b[1], a[2] + b[2], a[3] + b[3]) end
function v3.sub(a, b, r) return set(r or a, a[1] - b[1], a[2] - b[2], a[3] - b[3]) end
function v3.mul(a, b, r) return set(r or a, a[1] * b[1], a[2] * b[2], a[3] * b[3]) end
local function dot3(a, b) return a[1] * b[1] + a[2] * b[2] + a[3] * b[3] end
v3.dot = dot3
function v3.cross(a, b, r)
  local a1, a2, a3, b1, b2, b3 = a[1], a[2], a[3], b[1], b[2], b[3]
  return set(r or a, a2 * b3 - a3 * b2, a3 * b1 - a1 * b3, a1 * b2 - a2 * b1)
end

local v4 = class("v4", 4, v3)
v4.new = constructor(v4)
local function lenlen4(it)
  return it[1] * it[1] + it[2] * it[2] + it[3] * it[3] + it[4] * it[4]
end
v4.lenlen = lenlen4
function v4.len(it) return sqrt(lenlen4(it)) end
function v4.scale(it, s, r) return set(r or it, it[1] * s, it[2] * s, it[3] * s, it[4] * s) end
function v4.normalize(it, r)
  local inv = 1 / sqrt(lenlen4(it))
  return set(r or it, it[1] * inv, it[2] * inv, it[3] * inv, it[4] * inv)
end
function v4.to_v3(it, r)
  local inv = 1 / it[4]
  return set(r or v3.new(), it[1] * inv, it[2] * inv, it[3] * inv)
end

local q4 = class("q4", 4, v4)
q4.new = constructor(q4)

-------------------------------------------------------------------------------
-- Line (position, direction) and plane (position, normal)

local line = class("line", 2, array)
line.set = nil
function line.new()
  return setmetatable({ v3.new(), v3.new() }, line)
end

local plane = class("plane", 2, line)
function plane.new()
  return setmetatable({ v3.new(), v3.new() }, plane)
end

-- The point where line l meets plane p; a line parallel to the plane gives
-- the line's own position.
function line_intersect_plane(l, p, r)
  local pos, dir = l[1], l[2]
  local normal = p[2]
  local d = dot3(dir, normal)
  if d ~= 0 then
    local t = v3.sub(v3.new(p[1]), pos)
    d = dot3(t, normal) / d
  end
  return set(r or v3.new(), pos[1] + dir[1] * d, pos[2] + dir[2] * d, pos[3] + dir[3] * d)
end
