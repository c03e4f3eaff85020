-- The buffer manager `tindel.buffers`: GL vertex buffers that outlive a
-- lost GL context.  A buffer record holds its GL buffer name at [0] (nil
-- while stopped) and the optional callbacks `start` and `stop` given at
-- creation; `stop()` deletes every buffer and `start()` gives each a new
-- name.  What a buffer holds is the business of its start callback, or of
-- its user, who fills it before each draw (as the canvas does).
--
--   local rec = tindel.buffers.create(function(rec, buffers)
--     gl.BindBuffer(gl.ARRAY_BUFFER, rec[0])
--     gl.BufferData(gl.ARRAY_BUFFER, #bytes, bytes, gl.STATIC_DRAW)
--   end)
local type, pairs, error = type, pairs, error

local M = {}

function M.bake(opts)
  opts = opts or {}
  local buffers = { opts = opts, gl = opts.gl, data = {} }

  local function gen()
    local gl = buffers.gl
    if not gl then error("buffers: no gl object (opts.gl, or a state with gl)", 3) end
    local name = gl.GenBuffer()
    if type(name) ~= "number" or name == 0 then
      error("buffers: could not make a GL buffer", 3)
    end
    return name
  end

  local function callback(fn, what)
    if fn ~= nil and type(fn) ~= "function" then
      error("create: the " .. what .. " callback must be a function, got " .. type(fn), 3)
    end
    return fn
  end

  -- A new record with a new GL buffer; start(record, buffers) runs at once
  -- when given.
  function buffers.create(start, stop)
    local record = { start = callback(start, "start"), stop = callback(stop, "stop") }
    record[0] = gen()
    buffers.data[record] = true
    if start then start(record, buffers) end
    return record
  end

  -- Deletes the GL buffer of every record that has one, then runs its stop
  -- callback.  A record stopped already is left alone.
  function buffers.stop()
    local gl = buffers.gl
    for record in pairs(buffers.data) do
      local name = record[0]
      if name then
        gl.DeleteBuffer(name)
        record[0] = nil
        if record.stop then record.stop(record, buffers) end
      end
    end
  end

  -- Gives every record without a GL buffer a new one, then runs its start
  -- callback.  Records that kept theirs (the first start after baking finds
  -- only such) are left alone.
  function buffers.start()
    for record in pairs(buffers.data) do
      if not record[0] then
        record[0] = gen()
        if record.start then record.start(record, buffers) end
      end
    end
  end

  return buffers
end

return M
