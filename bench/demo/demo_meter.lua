-- A mod for the demo game's benchmark (GEMBREAK_MODS=demo_meter): it
-- counts the frames drawn and reads the CPU time of the main thread and
-- of the whole process from the first frame to the last, and prints one
-- line when the run ends:
--
--   meter: frames 4210 wall 10.01 main_ms 1.523 process_ms 2.961 load_ms 212.4 longest_ms 9.5
--
-- main_ms and process_ms are CPU milliseconds per frame; load_ms is the
-- process's CPU time before the first frame (start-up and loading);
-- longest_ms the longest time between two frames.
--
-- Each frame ends with glFinish: a headless window's swap shows nothing
-- and does not wait, so without it frames would pile up unrendered in the
-- driver and be drawn in bursts, many frames at a time; with it every
-- frame is drawn whole before the next begins, as on a display.
--
-- DEMO_METER_FRAMES, when set, ends the run after that many frames, so
-- that runs of different builds draw the same frames (unpaced, one tick a
-- frame, a fixed seed) and their last frames can be compared.
local ffi = require "ffi"
local gles = require "gles"

ffi.cdef [[
struct demo_meter_timespec { long tv_sec; long tv_nsec; };
int clock_gettime(int clock, struct demo_meter_timespec *ts);
]]

local CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID = 2, 3
local ts = ffi.new("struct demo_meter_timespec")

-- The CPU time of a clock in seconds.
local function cpu(clock)
  if ffi.C.clock_gettime(clock, ts) ~= 0 then error("clock_gettime failed") end
  return tonumber(ts.tv_sec) + tonumber(ts.tv_nsec) * 1e-9
end

local M = {}

function M.bake(state, meter)
  local limit = tonumber(os.getenv("DEMO_METER_FRAMES") or "")
  local frames, first, done = 0, nil, false
  local last, longest = nil, 0

  function meter.setup() end
  function meter.clean() end
  function meter.msg(m) return m end

  function meter.update()
    if limit and frames >= limit and state.next ~= true then state.next = true end
  end

  -- Drawn last, after the game's own mod (which writes the shot when the
  -- run ends in this frame).
  function meter.draw()
    gles.Finish()
    local now = state.win:time()
    if not first then
      first = { main = cpu(CLOCK_THREAD_CPUTIME_ID), process = cpu(CLOCK_PROCESS_CPUTIME_ID),
                wall = now }
    else
      frames = frames + 1
      if now - last > longest then longest = now - last end
    end
    last = now
    if state.next == true and not done then
      done = true
      local main, process = cpu(CLOCK_THREAD_CPUTIME_ID), cpu(CLOCK_PROCESS_CPUTIME_ID)
      local n = math.max(frames, 1)
      print(string.format(
        "meter: frames %d wall %.2f main_ms %.3f process_ms %.3f load_ms %.1f longest_ms %.1f",
        frames, now - first.wall, (main - first.main) * 1000 / n,
        (process - first.process) * 1000 / n, first.process * 1000, longest * 1000))
    end
  end

  return meter
end

return M
