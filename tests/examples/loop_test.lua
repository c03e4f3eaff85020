-- The loop example runs headless through the window layer and ends by
-- itself, having ticked at its frame rate.
local check = require "check"

check.test("the loop example ticks for the seconds it is given and ends", function()
  -- No input devices, whatever the machine has.
  local input = check.tree(check.tmpdir("input"), { ["proc/bus/input/devices"] = "" })
  local r = check.morvex_run({ "-l", "start" }, {
    cwd = check.src .. "/examples/loop",
    env = { EXAMPLE_SECONDS = "0.25", DISPLAY = false, MORVEX_INPUT_ROOT = input },
  })
  check.eq(r.status, 0, r.err)
  check.eq(r.err, "")
  -- A quarter of a second is 15 ticks; a late pass catches up before it
  -- draws, so the run may end a tick or so past them.
  local ticks = tonumber(r.out:match("ran (%d+) ticks\n$"))
  check.ok(ticks and ticks >= 15 and ticks < 45, "output: " .. r.out)
end)

check.done()
