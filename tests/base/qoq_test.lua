local check = require "check"
local qoq = require "morvex.qoq"
local kzips = require "morvex.zips"
local daefix = require "daefix"
local dae = daefix.document

local dir = check.tmpdir("qoq")
local vertex_only = daefix.VERTEX_ONLY
local with_normals = [[<input semantic="VERTEX" source="#verts" offset="0"/>
          <input semantic="NORMAL" source="#nrm" offset="1"/>]]
check.tree(dir, {
  ["plain.dae"] = dae({ inputs = vertex_only, p = "0 1 2  0 1 3 2" }),
  ["normals.dae"] = dae({ inputs = with_normals, p = "0 0 1 0 2 0  0 0 1 0 3 0 2 0" }),
  ["stride4.dae"] = dae({ inputs = vertex_only, p = "0 1 2", vcount = "3", stride = 4, count = 20,
    positions = "0 0 0 9  1 0 0 9  0 1 0 9  1 1 0 9  2 2 2 9" }),
  ["pentagon.dae"] = dae({ inputs = vertex_only, p = "0 1 2  0 1 2 3 4", vcount = "3 5" }),
  ["outside.dae"] = dae({ inputs = vertex_only, p = "0 1 7", vcount = "3" }),
  ["short_p.dae"] = dae({ inputs = vertex_only, p = "0 1", vcount = "3" }),
  ["badref.dae"] = dae({ inputs = [[<input semantic="VERTEX" source="#nothing" offset="0"/>]], p = "0 1 2", vcount = "3" }),
  ["nogeo.dae"] = "<COLLADA><library_images/></COLLADA>",
  ["nosource.dae"] = dae({ inputs = [[<input semantic="VERTEX" offset="0"/>]], p = "0 1 2", vcount = "3" }),
  ["noaccsrc.dae"] = (dae({ inputs = vertex_only, p = "0 1 2", vcount = "3" }):gsub(' source="#pos%-array"', "")),
  -- The vertices element's input names the vertices element itself.
  ["cycle.dae"] = (dae({ inputs = vertex_only, p = "0 1 2", vcount = "3" })
    :gsub('POSITION" source="#pos"', 'POSITION" source="#verts"')),
  ["far_offset.dae"] = dae({ inputs = [[<input semantic="VERTEX" source="#verts" offset="1e15"/>]],
    p = "0 1 2", vcount = "3" }),
})
kzips.ioprefix = dir .. "/"

local triangle_and_quad = {
  { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 },  -- the triangle
  { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 },  -- quad a, b, d
  { 0, 1, 0 }, { 1, 0, 0 }, { 1, 1, 0 },  -- quad d, b, c
}

local function verts_of(mesh)
  local list = {}
  for _, v in mesh.verts.buff:iter() do list[#list + 1] = v end
  return list
end

check.cases("load_dae", {
  { name = "vertex input only", file = "plain.dae", want = triangle_and_quad },
  { name = "with normals", file = "normals.dae", want = triangle_and_quad },
  { name = "accessor stride 4", file = "stride4.dae", want = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } } },
}, function(c)
  local mesh = qoq.create_qoq()
  check.eq(mesh:load_dae(c.file), mesh)
  check.same(verts_of(mesh), c.want)
  check.eq(mesh.tris.buff.count, #c.want / 3)
  check.same(mesh.tris.buff:get(1), { 1, 2, 3, 1 })
  if #c.want > 3 then check.same(mesh.tris.buff:get(3), { 7, 8, 9, 1 }) end
end)

check.test("a second load appends", function()
  local mesh = qoq.create_qoq()
  mesh:load_dae("stride4.dae")
  mesh:load_dae("stride4.dae")
  check.eq(mesh.verts.buff.count, 6)
  check.same(mesh.tris.buff:get(2), { 4, 5, 6, 1 })
end)

check.test("a mesh read from a zip archive", function()
  local zipdir = check.tmpdir("qoqzip")
  check.tree(zipdir, { ["data/mesh.dae"] = dae({ inputs = vertex_only, p = "0 1 2", vcount = "3" }) })
  os.execute("cd " .. check.quote(zipdir) .. " && zip -qr mesh.zip data")
  kzips.add_zip_file(zipdir .. "/mesh.zip")
  local mesh = qoq.create_qoq():load_dae("data/mesh.dae")
  check.eq(mesh.verts.buff.count, 3)
end)

check.cases("load errors", {
  { file = "missing.dae", err = "missing.dae" },
  { file = "nogeo.dae", err = "library_geometries" },
  { file = "badref.dae", err = "nothing" },
  { file = "nosource.dae", err = "an input without a source in nosource.dae" },
  { file = "noaccsrc.dae", err = "an accessor without a source in noaccsrc.dae" },
  { file = "outside.dae", err = "vertex index 7" },
  { file = "short_p.dae", err = "past the end of p" },
  { file = "cycle.dae", err = "the inputs of element verts lead back to it in cycle.dae" },
  { file = "far_offset.dae", err = "corner index 1e+15 is past the end of p in far_offset.dae" },
  { file = "pentagon.dae", err = "5 corners", keeps = 1 },
}, function(c)
  local mesh = qoq.create_qoq()
  check.raises(function() mesh:load_dae(c.file) end, c.err)
  check.eq(mesh.tris.buff.count, c.keeps or mesh.tris.buff.count)
end)

check.test("number buffers", function()
  local b = qoq.create_buff({ stride = 2 })
  check.eq(b:push({ 1, 2 }), 1)
  check.eq(b:set(3, { 5, 6 }), 3)
  check.eq(b.count, 3)
  check.same(b:get(3), { 5, 6 })
  check.eq(select("#", b:get("x")), 0)
  check.eq(select("#", b:set(nil, {})), 0)
  local seen = 0
  for i, item in b:iter() do
    seen = seen + 1
    if i == 1 then b:push({ 7, 8 }) end  -- growth during the walk is not seen
  end
  check.eq(seen, 3)
  local reused = {}
  check.eq(qoq.create_buff({ buff = reused, stride = 4 }), reused)
  check.same(reused.list, {})
end)

check.test("draw_canvas makes one strip per triangle", function()
  local calls = {}
  local canvas = { flat = { tristrip = function(fmt, data) calls[#calls + 1] = { fmt, data } end } }
  local mesh = qoq.create_qoq():load_dae("plain.dae")
  check.eq(mesh:draw_canvas(canvas), mesh)
  check.eq(#calls, 3)
  check.eq(calls[1][1], "xyz")
  check.same(calls[3][2], { 0, 1, 0, 1, 0, 0, 1, 1, 0 })
end)

check.done()
