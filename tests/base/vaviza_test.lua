-- Vector and matrix math: layout, products, the GL-style transforms,
-- inverses and the result-object convention.
local check = require "check"
local V = require "morvex.vaviza"
local m2, m3, m4, v2, v3, v4, q4 = V.m2, V.m3, V.m4, V.v2, V.v3, V.v4, V.q4

local cos90 = math.cos(math.pi / 2)
local TOL = 1e-12

local function identity4() return m4.new():identity() end

local function elements(it, n)
  local t = {}
  for i = 1, n or #it do t[i] = it[i] end
  return t
end

-- A reference product in row/column terms, independent of the module's
-- element formulas: (A B)[row][col] with column-major storage.
local function matmul(a, b, n)
  local r = {}
  for col = 1, n do
    for row = 1, n do
      local s = 0
      for k = 1, n do s = s + a[(k - 1) * n + row] * b[(col - 1) * n + k] end
      r[(col - 1) * n + row] = s
    end
  end
  return r
end

local function identity_list(n)
  local t = {}
  for col = 1, n do
    for row = 1, n do t[(col - 1) * n + row] = row == col and 1 or 0 end
  end
  return t
end

check.cases("construction and set", {
  { name = "m4.new() is all zeros", got = function() return m4.new() end,
    want = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
  { name = "m4.new(1, 2) fills from the start", got = function() return m4.new(1, 2) end,
    want = { 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
  { name = "a table fills one element per entry, stopping when full",
    got = function() return v3.new({ 1, 2, 3, 4 }) end, want = { 1, 2, 3 } },
  { name = "numbers and tables mix in order",
    got = function() return v4.new(1, { 2, 3 }, 4) end, want = { 1, 2, 3, 4 } },
  { name = "arguments stop at the first nil",
    got = function() return v3.new(1, nil, 3) end, want = { 1, 0, 0 } },
  { name = "later elements keep their values",
    got = function() return v3.new(7, 8, 9):set(1) end, want = { 1, 8, 9 } },
  { name = "arguments past full are ignored, even bad ones",
    got = function() return v2.new(1, 2, "x", {}) end, want = { 1, 2 } },
  { name = "m2 and m3 lengths", got = function() return { #m2.new(), #m3.new(), #q4.new() } end,
    want = { 4, 9, 4 } },
}, function(c)
  local got = c.got()
  check.same(elements(got), c.want)
end)

check.test("m4.new(m) is a copy, and set returns its object", function()
  local m = m4.new():identity():translate({ 1, 2, 3 })
  local copy = m4.new(m)
  check.ok(copy ~= m)
  check.same(elements(copy), elements(m))
  check.eq(getmetatable(copy), m4)
  local v = v3.new()
  check.ok(rawequal(v:set(1, 2, 3), v))
end)

check.test("set refuses an argument that is neither number nor table", function()
  check.raises(function() v3.new(1, "2") end, "vaviza")
  check.raises(function() m4.new():set(true) end, "vaviza")
end)

check.cases("tostring and mtype", {
  { value = v3.new(1, 2, 3), text = "v3={1, 2, 3}", mtype = "v3" },
  { value = v2.new(0.1, 1 / 3), text = "v2={0.1, 0.33333333333333}", mtype = "v2" },
  { value = v3.new(1 / 0, -1 / 0, 0 / 0), text = "v3={inf, -inf, nan}", mtype = "v3" },
  { value = m2.new(1, 2, 3, 4), text = "m2={1, 2, 3, 4}", mtype = "m2" },
  { value = q4.new(0, 0, 0, 1), text = "q4={0, 0, 0, 1}", mtype = "q4" },
}, function(c)
  check.eq(tostring(c.value), c.text)
  check.eq(V.mtype(c.value), c.mtype)
end)

check.test("mtype of other values and the lookup both ways", function()
  check.eq(V.mtype(1), "number")
  check.eq(V.mtype({}), "table")
  check.eq(V.mtype("s"), "string")
  check.eq(V.mtype(nil), "nil")
  check.eq(V.mtype(setmetatable({}, {})), "table")
  for _, name in ipairs({ "array", "m2", "m3", "m4", "v2", "v3", "v4", "q4", "line", "plane" }) do
    check.eq(V.mtype_lookup[name], V[name], name)
    check.eq(V.mtype_lookup[V[name]], name, name)
    check.eq(V[name].__index, V[name], name .. " is its own __index")
  end
  check.eq(V.mtype(V.line.new()), "line")
  check.eq(V.mtype(V.plane.new()), "plane")
end)

check.test("classes copy their base and add their own", function()
  check.eq(v4.add, v3.add, "v4 uses the v3 add")
  check.ok(v4.len ~= v3.len, "v4 has its own len")
  check.eq(q4.to_v3, v4.to_v3)
  check.ok(m3.determinant ~= m2.determinant)
  check.eq(m4.product, V.array.product)
  check.eq(V.line.set, nil, "a line has no set")
  check.eq(V.plane.set, nil)
  check.eq(m3.identity, nil, "identity is only on m4")
  check.ok(m4.identity and m4.rotate and m4.translate and m4.scale_v3)
  local l = V.line.new()
  check.eq(V.mtype(l[1]), "v3")
  check.ok(l[1] ~= l[2])
  check.same(elements(l[2]), { 0, 0, 0 })
end)

check.test("rotate of the identity by 90 about z", function()
  local m = identity4():rotate(90, { 0, 0, 1 })
  check.near(elements(m), { cos90, 1, 0, 0, -1, cos90, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, TOL)
  check.ok(m[1] ~= 0 and math.abs(m[1]) < 1e-16, "cos 90 is computed, not rounded to 0")
  -- The x axis turns into the y axis.
  local v = V.m4_product_v4(m, v4.new(1, 0, 0, 1))
  check.near(elements(v), { 0, 1, 0, 1 }, TOL)
  check.eq(V.mtype(v), "v4")
end)

check.cases("rotate matches glRotate's matrix and post-multiplies", {
  { deg = 90, axis = { 0, 0, 1 } },
  { deg = 30, axis = { 1, 0, 0 } },
  { deg = -45, axis = { 0, 1, 0 } },
  { deg = 120, axis = { 1, 1, 1 } },       -- not unit: normalised
  { deg = 90, axis = { 0, 0, 3 } },
  { deg = 10, axis = { 0.9995, 0, 0 } },   -- within 0.999..1.001: used as is
}, function(c)
  local x, y, z = c.axis[1], c.axis[2], c.axis[3]
  local ll = x * x + y * y + z * z
  if ll < 0.999 or ll > 1.001 then
    local l = math.sqrt(ll)
    x, y, z = x / l, y / l, z / l
  end
  -- glRotate in row/column terms: R[row][col].
  local a = math.rad(c.deg)
  local co, s = math.cos(a), math.sin(a)
  local C = 1 - co
  local R = {
    { x * x * C + co, x * y * C - z * s, x * z * C + y * s, 0 },
    { y * x * C + z * s, y * y * C + co, y * z * C - x * s, 0 },
    { x * z * C - y * s, y * z * C + x * s, z * z * C + co, 0 },
    { 0, 0, 0, 1 },
  }
  local gl = {}
  for col = 1, 4 do for row = 1, 4 do gl[(col - 1) * 4 + row] = R[row][col] end end
  check.near(elements(identity4():rotate(c.deg, c.axis)), gl, TOL, "from the identity")
  -- On a non-identity matrix the rotation comes after it, as glRotate.
  local base = m4.new(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1)
  local got = m4.new(base):rotate(c.deg, c.axis)
  check.near(elements(got), matmul(base, gl, 4), TOL, "post-multiplied")
end)

check.test("rotate with a result object leaves the input alone", function()
  local m = identity4()
  local r = m4.new()
  check.ok(rawequal(m:rotate(90, { 0, 0, 1 }, r), r))
  check.same(elements(m), identity_list(4))
  check.near(r[2], 1, TOL)
end)

check.test("m4_product_m4: a first, then b, written into b", function()
  local a = identity4():translate({ 1, 2, 3 })
  local b = identity4()
  b[1], b[6], b[11] = 2, 2, 2
  local r = V.m4_product_m4(a, b)
  check.ok(rawequal(r, b), "written into b")
  check.same(elements(r), { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1 })
end)

check.test("m4_product_m4 is b times a for general matrices, aliasing included", function()
  local a = m4.new(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
  local b = m4.new(2, -1, 0, 3, 1, 4, -2, 0, 0, 5, 1, -1, 3, 0, 2, 1)
  local want = matmul(b, a, 4)
  check.same(elements(V.m4_product_m4(a, b, m4.new())), want)
  check.same(elements(V.m4_product_m4(m4.new(a), m4.new(b))), want, "into b")
  local a2 = m4.new(a)
  check.same(elements(V.m4_product_m4(a2, b, a2)), want, "into a")
  -- Plain lists serve as inputs.
  check.same(elements(V.m4_product_m4(elements(a), elements(b), m4.new())), want, "plain lists")
end)

check.test("translate moves in the outer frame", function()
  local m = identity4():rotate(90, { 0, 0, 1 })
  m:translate({ 1, 0, 0 })
  check.eq(m[13], 1)
  check.eq(m[14], 0)
  check.eq(m[15], 0)
  check.eq(m[16], 1)
  check.near(m[2], 1, TOL, "rotation kept")
  local r = m4.new()
  identity4():translate({ 4, 5, 6 }, r)
  check.same(elements(r), { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1 })
end)

check.test("scale_v3 post-multiplies as glScale", function()
  local m = m4.new(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
  local diag = { 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1 }
  check.same(elements(m4.new(m):scale_v3({ 2, 3, 4 })), matmul(m, diag, 4))
end)

check.cases("m4_project23d", {
  { args = { 640, 480, 640, 480, 0.5, 1024 }, e1 = 1.5, e6 = -2 },
  { args = { 800, 480, 640, 480, 0.5, 1024 }, e1 = 1.2, e6 = -2 },
  { args = { 640, 640, 640, 480, 0.5, 1024 }, e1 = 1.5, e6 = -1.5 },
}, function(c)
  local m = V.m4_project23d(unpack(c.args))
  check.eq(V.mtype(m), "m4")
  local want = { c.e1, 0, 0, 0, 0, c.e6, 0, 0, 0, 0, -1025 / 1023, -1, 0, 0, -2048 / 1023, 0 }
  check.near(elements(m), want, TOL)
  for i = 1, 16 do
    if want[i] == 0 then check.eq(m[i], 0, "element " .. i) end
  end
end)

check.test("m4_project23d maps the view to the window at the one-pixel distance", function()
  -- At distance height/(2*fov) one view unit is one pixel: the view's
  -- corner lands on the window's edge (y downward).
  local m = V.m4_project23d(640, 480, 640, 480, 0.5, 1024)
  local p = V.m4_product_v3(m, v3.new(320, 240, -480))
  check.near(p[1], 1, TOL)
  check.near(p[2], -1, TOL)
end)

check.cases("determinants", {
  { cls = m2, m = { 1, 2, 3, 4 }, want = -2 },
  { cls = m3, m = { 2, 1, 0, 1, 3, 1, 0, 1, 4 }, want = 18 },
  { cls = m3, m = { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, want = 0 },
  { cls = m4, m = identity_list(4), want = 1 },
  { cls = m4, m = { 1, 0, 2, -1, 3, 0, 0, 5, 2, 1, 4, -3, 1, 0, 5, 0 }, want = 30 },
  { cls = m4, m = { 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 9, 9, 9, 5 }, want = 120 },
}, function(c)
  check.near(c.cls.determinant(c.m), c.want, 1e-9)
  check.near(c.cls.new(c.m):determinant(), c.want, 1e-9, "as a method")
end)

check.cases("inverse times the matrix is the identity", {
  { cls = m2, n = 2, m = { 4, 7, 2, 6 } },
  { cls = m3, n = 3, m = { 2, 1, 0, 1, 3, 1, 0, 1, 4 } },
  { cls = m3, n = 3, m = { 1, 2, 3, 0, 1, 4, 5, 6, 0 } },
  { cls = m4, n = 4, m = { 1, 0, 2, -1, 3, 0, 0, 5, 2, 1, 4, -3, 1, 0, 5, 0 } },
  { cls = m4, n = 4, m = { 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 9, 8, 7, 1 } },
}, function(c)
  local m = c.cls.new(c.m)
  local inv = c.cls.new(m):inverse()
  check.near(matmul(inv, m, c.n), identity_list(c.n), 1e-12, "inverse * m")
  check.near(matmul(m, inv, c.n), identity_list(c.n), 1e-12, "m * inverse")
  -- Into a result object: the input stays.
  local r = c.cls.new()
  check.ok(rawequal(m:inverse(r), r))
  check.same(elements(m), c.m)
  check.near(elements(r), elements(inv), 1e-15)
  -- The inverse of the inverse is the matrix.
  check.near(elements(c.cls.inverse(inv, c.cls.new())), c.m, 1e-12, "round trip")
  -- The adjugate is the inverse times the determinant.
  local adj = c.cls.new(m):adjugate()
  check.near(elements(adj), elements(c.cls.new(inv):scale(m:determinant())), 1e-9, "adjugate")
end)

check.test("a singular inverse gives non-finite elements and no error", function()
  local inv = m2.new(1, 2, 2, 4):inverse()
  for i = 1, 4 do
    local v = inv[i]
    check.ok(v ~= v or v == math.huge or v == -math.huge, "element " .. i .. " is " .. v)
  end
end)

check.cases("minors, cofactors and transposes", {
  { name = "m2 minor", got = function() local m = m2.new(1, 2, 3, 4)
      return { m:minor_xy(1, 1), m:minor_xy(2, 1), m:minor_xy(1, 2), m:minor_xy(2, 2) } end,
    want = { 4, 3, 2, 1 } },
  { name = "m3 minor removes row x and column y",
    got = function() local m = m3.new(1, 2, 3, 4, 5, 6, 7, 8, 10)
      -- row 1 and column 2 removed: rows 2,3 of columns 1,3 = (2 8; 3 10)
      return { m:minor_xy(1, 2) } end, want = { 2 * 10 - 8 * 3 } },
  { name = "m3 cofactor", got = function() return m3.new(1, 2, 3, 0, 4, 5, 1, 0, 6):cofactor() end,
    want = { 24, 5, -4, -12, 3, 2, -2, -5, 4 } },
  { name = "m2 transpose", got = function() return m2.new(1, 2, 3, 4):transpose() end,
    want = { 1, 3, 2, 4 } },
  { name = "m3 transpose", got = function() return m3.new(1, 2, 3, 4, 5, 6, 7, 8, 9):transpose() end,
    want = { 1, 4, 7, 2, 5, 8, 3, 6, 9 } },
  { name = "m4 transpose into r", got = function()
      local r = m4.new()
      m4.new(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16):transpose(r)
      return r end,
    want = { 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16 } },
  { name = "m4 scale covers all sixteen", got = function()
      return m4.new(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16):scale(2) end,
    want = { 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32 } },
}, function(c)
  check.same(elements(c.got()), c.want)
end)

check.cases("vector lengths, scale and normalize", {
  { cls = v2, v = { 3, 4 }, lenlen = 25, len = 5, scaled = { 6, 8 } },
  { cls = v3, v = { 2, 3, 6 }, lenlen = 49, len = 7, scaled = { 4, 6, 12 } },
  { cls = v4, v = { 1, 1, 1, 1 }, lenlen = 4, len = 2, scaled = { 2, 2, 2, 2 } },
  { cls = q4, v = { 0, 0, 3, 4 }, lenlen = 25, len = 5, scaled = { 0, 0, 6, 8 } },
}, function(c)
  local v = c.cls.new(c.v)
  check.eq(v:lenlen(), c.lenlen)
  check.eq(v:len(), c.len)
  local r = c.cls.new()
  check.ok(rawequal(v:scale(2, r), r))
  check.same(elements(r), c.scaled)
  check.same(elements(v), c.v, "input unchanged")
  v:normalize()
  check.near(v:len(), 1, TOL)
  local want = {}
  for i = 1, #c.v do want[i] = c.v[i] / c.len end
  check.near(elements(v), want, TOL)
end)

check.cases("v3 element operations", {
  { op = "add", a = { 1, 2, 3 }, b = { 10, 20, 30 }, want = { 11, 22, 33 } },
  { op = "sub", a = { 1, 2, 3 }, b = { 10, 20, 30 }, want = { -9, -18, -27 } },
  { op = "mul", a = { 1, 2, 3 }, b = { 10, 20, 30 }, want = { 10, 40, 90 } },
  { op = "cross", a = { 1, 0, 0 }, b = { 0, 1, 0 }, want = { 0, 0, 1 } },
  { op = "cross", a = { 1, 2, 3 }, b = { 4, 5, 6 }, want = { -3, 6, -3 } },
}, function(c)
  -- Default: into the first operand.
  local a = v3.new(c.a)
  check.ok(rawequal(v3[c.op](a, c.b), a))
  check.same(elements(a), c.want, "into a")
  -- Into the second operand: computed in full before writing.
  local b = v3.new(c.b)
  v3[c.op](c.a, b, b)
  check.same(elements(b), c.want, "into b")
end)

check.test("dot, and v3 operations on a v4 touch elements 1 to 3 only", function()
  check.eq(v3.dot({ 1, 2, 3 }, { 4, 5, 6 }), 32)
  check.eq(v4.new(1, 2, 3, 100):dot(v4.new(1, 1, 1, 100)), 6)
  local v = v4.new(1, 2, 3, 4):add(v4.new(1, 1, 1, 1))
  check.same(elements(v), { 2, 3, 4, 4 })
  local c = v4.new(1, 0, 0, 9):cross(v4.new(0, 1, 0, 7))
  check.same(elements(c), { 0, 0, 1, 9 })
end)

check.test("to_v3 divides by w into a new v3", function()
  local v = v4.new(2, 4, 6, 2)
  local r = v:to_v3()
  check.eq(V.mtype(r), "v3")
  check.same(elements(r), { 1, 2, 3 })
  local into = v3.new()
  check.ok(rawequal(v:to_v3(into), into))
end)

check.test("m4_product_v3 divides by w; products dispatch on the operand classes", function()
  local m = identity4():translate({ 1, 2, 3 })
  m[16] = 2
  local p = V.m4_product_v3(m, v3.new(1, 1, 1))
  check.same(elements(p), { 1, 1.5, 2 })
  local t = identity4():translate({ 1, 2, 3 })
  check.same(elements(t:product(v3.new(1, 1, 1))), { 2, 3, 4 })
  check.same(elements(t:product(v4.new(1, 1, 1, 0))), { 1, 1, 1, 0 }, "a direction is not moved")
  local b = identity4()
  check.ok(rawequal(t:product(b), b))
  check.same(elements(b), elements(t))
end)

check.cases("unsupported products", {
  { a = m3.new(), b = v3.new(), msg = "vaviza : m3 product v3 not supported" },
  { a = m4.new(), b = v2.new(), msg = "vaviza : m4 product v2 not supported" },
  { a = m4.new(), b = m3.new(), msg = "vaviza : m4 product m3 not supported" },
  { a = v3.new(), b = m4.new(), msg = "vaviza : v3 product m4 not supported" },
  { a = m4.new(), b = 2, msg = "vaviza : m4 product number not supported" },
}, function(c)
  local ok, err = pcall(function() local r = c.a:product(c.b); return r end)
  check.eq(ok, false)
  check.contains(err, c.msg)
  -- Raised at the caller's level: the position is this file's line.
  check.ok(err:find("vaviza_test.lua:%d+: vaviza : "), err)
end)

check.test("division by zero gives non-finite elements, no error", function()
  local n = v3.new(0, 0, 0):normalize()
  check.ok(n[1] ~= n[1], "zero normalize is nan")
  local w = v4.new(1, 2, 3, 0):to_v3()
  check.eq(w[1], math.huge)
  local z = identity4():rotate(90, { 0, 0, 0 })
  check.ok(z[1] ~= z[1], "zero axis")
end)

check.cases("line_intersect_plane", {
  { name = "straight down", pos = { 0, 0, 5 }, dir = { 0, 0, -1 },
    ppos = { 0, 0, 1 }, normal = { 0, 0, 1 }, want = { 0, 0, 1 } },
  { name = "slanted", pos = { 1, 1, 4 }, dir = { 1, 0, -2 },
    ppos = { 9, 9, 0 }, normal = { 0, 0, 1 }, want = { 3, 1, 0 } },
  { name = "parallel gives its own position", pos = { 1, 2, 3 }, dir = { 1, 0, 0 },
    ppos = { 0, 0, 0 }, normal = { 0, 0, 1 }, want = { 1, 2, 3 } },
}, function(c)
  local l, p = V.line.new(), V.plane.new()
  l[1]:set(c.pos); l[2]:set(c.dir)
  p[1]:set(c.ppos); p[2]:set(c.normal)
  local r = V.line_intersect_plane(l, p)
  check.eq(V.mtype(r), "v3")
  check.near(elements(r), c.want, TOL)
  check.same(elements(l[1]), c.pos, "line unchanged")
  local into = v3.new()
  check.ok(rawequal(V.line_intersect_plane(l, p, into), into))
end)

check.test("the per-frame operations allocate nothing when given a result", function()
  local m, r, t = identity4(), m4.new(), identity4()
  local v = { 1, 2, 3 }
  jit.off()
  collectgarbage("collect")
  collectgarbage("stop")
  local before = collectgarbage("count")
  for _ = 1, 2000 do
    m:set(t)
    m:identity()
    m:translate(v, r)
    m:scale_v3(v, r)
    m:rotate(30, v, r)
    V.m4_product_m4(t, m, r)
  end
  local grown = collectgarbage("count") - before
  collectgarbage("restart")
  jit.on()
  -- One allocated matrix per call would be hundreds of kilobytes.
  check.ok(grown < 16, string.format("grew by %.1f KiB", grown))
end)

check.test("running the module again refills the same tables", function()
  local old_m4, old_lookup, old_rotate = V.m4, V.mtype_lookup, V.m4.rotate
  local value = m4.new():identity()
  -- Find the loader the way require does and run the chunk a second time.
  local loader
  for _, searcher in ipairs(package.loaders) do
    local f = searcher("morvex.vaviza")
    if type(f) == "function" then loader = f break end
  end
  check.ok(loader, "a loader for morvex.vaviza")
  loader("morvex.vaviza")
  check.eq(package.loaded["morvex.vaviza"], V)
  check.eq(V.m4, old_m4, "class table reused")
  check.eq(V.mtype_lookup, old_lookup)
  check.ok(V.m4.rotate ~= old_rotate, "operations replaced")
  check.eq(value.rotate, V.m4.rotate, "old values see the new operations")
  check.eq(V.mtype(value), "m4")
  check.near(elements(value:rotate(90, { 0, 0, 1 })),
    { cos90, 1, 0, 0, -1, cos90, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, TOL)
end)

check.done()
