-- A mod that prints, at the first frame drawn, the minifying filter of
-- every texture the image manager holds, as the record says it and as GL
-- has it, one "filters:" line a texture, then ends the run.
local gles = require "gles"

local M = {}

local NAMES = {
  [gles.LINEAR] = "LINEAR", [gles.NEAREST] = "NEAREST",
  [gles.LINEAR_MIPMAP_LINEAR] = "LINEAR_MIPMAP_LINEAR",
}

function M.bake(state, probe)
  function probe.setup() end
  function probe.clean() end
  function probe.update() end
  function probe.msg(m) return m end
  function probe.draw()
    if probe.done then return end
    probe.done = true
    local ids = {}
    for id in pairs(state.tindel.images.data) do ids[#ids + 1] = id end
    table.sort(ids)
    for _, id in ipairs(ids) do
      local record = state.tindel.images.data[id]
      gles.BindTexture(gles.TEXTURE_2D, record.id)
      local gl_filter = gles.GetTexParameter(gles.TEXTURE_2D, gles.TEXTURE_MIN_FILTER)
      print(("filters: %s %s %s"):format(id, NAMES[record.TEXTURE_MIN_FILTER] or tostring(record.TEXTURE_MIN_FILTER),
        NAMES[gl_filter] or tostring(gl_filter)))
    end
    state.next = true
  end
  return probe
end

return M
