-- The example's one application state: fades the clear colour through a
-- ring of colours, one step per update tick, and asks the state to exit
-- after `seconds` (EXAMPLE_SECONDS, 5 by default) or when a key goes down.
local M = {}

local ring = {
  { 0.1, 0.1, 0.4 }, { 0.1, 0.5, 0.5 }, { 0.5, 0.5, 0.1 }, { 0.5, 0.1, 0.3 },
}

-- Linear blend of two colours.
local function mix(a, b, f)
  return a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, a[3] + (b[3] - a[3]) * f
end

function M.bake(state, app)
  local ticks_per_colour = 60
  app.seconds = tonumber(os.getenv("EXAMPLE_SECONDS")) or 5

  function app.setup()
    app.ticks = 0
  end

  function app.clean()
    print(string.format("ran %d ticks", app.ticks))
  end

  function app.update()
    app.ticks = app.ticks + 1
    if app.ticks >= math.floor(app.seconds / state.frame_rate + 0.5) then state.next = true end
  end

  function app.draw()
    local gl = state.gl
    local step = app.ticks / ticks_per_colour
    local i = math.floor(step) % #ring
    local r, g, b = mix(ring[i + 1], ring[(i + 1) % #ring + 1], step - math.floor(step))
    gl.ClearColor(r, g, b, 1)
    gl.Clear(gl.COLOR_BUFFER_BIT)
  end

  -- A key press ends the run: a translated key, or a raw key record
  -- (type 1 is a key event, value 1 a press).
  function app.msg(m)
    if (m.class == "key" and m.action == 1)
      or (m.class == "posix_keyboard" and m.type == 1 and m.value == 1) then
      state.next = true
    end
  end

  return app
end

return M
