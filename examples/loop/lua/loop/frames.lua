-- A mod of the example: once a second it prints the frames drawn and the
-- time the update and draw phases took, from the state's timers.
local M = {}

function M.bake(state, mod)
  local times = state.times
  local since

  function mod.setup()
    since = nil
  end

  function mod.draw()
    local now = state.win:time()
    since = since or now
    if now - since >= 1 then
      times.update.done()
      times.draw.done()
      print(string.format("%d frames, %d updates in %.1f ms, drawing %.1f ms",
        times.draw.hash, times.update.hash, times.update.time * 1000, times.draw.time * 1000))
      since = now
    end
  end

  return mod
end

return M
