-- The frames both programs time: for each length, a frame that draws
-- strings.make(length) (length 0: clear and swap only), once with the
-- rasterizer filling the window and once with a 2 x 2 scissor box at the
-- top-left, so what is left is almost all the CPU's own work.
--   frames.run(seconds, lengths, side, hooks)
-- hooks: clear(), draw(text, x, y), present(), scissor(on), finish(),
-- now() (seconds).  Prints one line per measurement:
--   "<side> <mode> <length> <glyphs/s> <frames/s> <process ms> <thread ms>"
-- with mode "fill" or "scissor" and the CPU milliseconds per frame.
local strings = require "strings"
local cputime = require "cputime"

local M = {}

M.MODES = { "fill", "scissor" }

function M.run(seconds, lengths, side, hooks)
  local clear, draw, present, now = hooks.clear, hooks.draw, hooks.present, hooks.now
  for _, mode in ipairs(M.MODES) do
    hooks.scissor(mode == "scissor")
    for _, n in ipairs(lengths) do
      local list = n > 0 and strings.make(n) or {}
      local per_frame = #list * n
      local function frame()
        clear()
        for i = 1, #list do
          local s = list[i]
          draw(s.text, s.x, s.y)
        end
        present()
      end
      for _ = 1, 5 do frame() end -- warm up
      hooks.finish()
      local frames, start = 0, now()
      local process0, thread0 = cputime()
      repeat
        frame()
        frames = frames + 1
      until now() - start >= seconds
      hooks.finish()
      local process1, thread1 = cputime()
      local elapsed = now() - start
      print(("%s %s %d %.0f %.1f %.4f %.4f"):format(side, mode, n,
        frames * per_frame / elapsed, frames / elapsed,
        (process1 - process0) / frames, (thread1 - thread0) / frames))
      io.stdout:flush()
    end
  end
  hooks.scissor(false)
end

return M
