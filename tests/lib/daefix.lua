-- COLLADA documents for mesh tests: one geometry whose polylist reads
-- positions (and optionally normals) by index.
--
--   local daefix = require "daefix"
--   check.write("tri.dae", daefix.document { inputs = daefix.VERTEX_ONLY, vcount = "3", p = "0 1 2" })

local M = {}

M.VERTEX_ONLY = [[<input semantic="VERTEX" source="#verts" offset="0"/>]]

-- A COLLADA document of five positions (by default a triangle and a quad's
-- corners and one more point); `inputs` and `p` give the polylist's inputs
-- and indices, `vcount` its corner counts, `positions`, `count` and
-- `stride` the position source.
function M.document(opts)
  return ([[<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_geometries>
    <geometry id="Shape-mesh" name="Shape">
      <mesh>
        <source id="pos">
          <float_array id="pos-array" count="%d">%s</float_array>
          <technique_common>
            <accessor source="#pos-array" count="5" stride="%d">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <source id="nrm">
          <float_array id="nrm-array" count="3">0 0 1</float_array>
          <technique_common>
            <accessor source="#nrm-array" count="1" stride="3"><param name="X"/></accessor>
          </technique_common>
        </source>
        <vertices id="verts"><input semantic="POSITION" source="#pos"/></vertices>
        <polylist count="2">
          %s
          <vcount>%s</vcount>
          <p>%s</p>
        </polylist>
      </mesh>
    </geometry>
  </library_geometries>
</COLLADA>
]]):format(opts.count or 15, opts.positions or "0 0 0  1 0 0  0 1 0  1 1 0  2 2 2",
    opts.stride or 3, opts.inputs, opts.vcount or "3 4", opts.p)
end


return M
