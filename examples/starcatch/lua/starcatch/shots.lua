-- A mod of the game, registered last: it sees every message first and
-- draws after everything else, so a screenshot holds the whole frame.
-- F12 saves "starcatch-<n>.png"; STARCATCH_SECONDS ends the run after that
-- many seconds of play, and STARCATCH_SHOT names a file for the run's last
-- frame.
local grd = require "morvex.grd"
local gles = require "gles"

local M = {}

-- The window's frame as a PNG file.  GL reads rows from the bottom up,
-- each pixel red, green, blue, alpha; a PNG file is written from an image
-- whose pixels are alpha, red, green, blue.
function M.save(state, path)
  local win = state.win
  win:info()
  local w, h = win.width, win.height
  local frame = grd.create("U8_RGBA", w, h, 1)
  gles.ReadPixels(0, 0, w, h, gles.RGBA, gles.UNSIGNED_BYTE, frame.data)
  frame:flipy()
  local argb = frame:pixels(0, 0, w, h, ""):gsub("(...).", "\255%1")  -- opaque
  frame:destroy()
  local image = grd.create("U8_ARGB", w, h, 1)
  image:pixels(0, 0, w, h, argb)
  local ok = image:save(path)
  image:destroy()
  if ok then print("saved " .. path) else print("could not save " .. path) end
end

function M.bake(state, shots)
  local seconds = tonumber(os.getenv("STARCATCH_SECONDS"))
  local last = os.getenv("STARCATCH_SHOT")
  local count, wanted, played = 0, false, 0

  function shots.setup()
    played = 0
  end

  -- Returning the message passes it on; returning nothing keeps it.
  function shots.msg(m)
    if m.class == "key" and m.keyname == "f12" then
      if m.action == 1 then wanted = true end
      return
    end
    return m
  end

  -- Seconds of play, a tick at a time: a slow machine runs fewer ticks a
  -- second, and its run lasts longer rather than holding less of the game.
  function shots.update()
    played = played + state.frame_rate
    if seconds and played >= seconds then state.next = true end
  end

  function shots.draw()
    if wanted then
      wanted = false
      count = count + 1
      M.save(state, "starcatch-" .. count .. ".png")
    end
    if state.next == true and last then M.save(state, last) end
  end

  return shots
end

return M
