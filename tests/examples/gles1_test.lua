-- The gles1 example runs headless through the window layer and ends by
-- itself.
local check = require "check"

check.test("the gles1 example draws frames and ends", function()
  local probe = check.morvex_run({ "-e", "require 'morvex.win'" }, { env = { DISPLAY = false } })
  if probe.status ~= 0 and probe.err:find("module 'morvex.win' not found", 1, true) then
    print("skipped: no window layer in this build")
    return
  end
  local r = check.morvex_run({ "-l", "start" }, {
    cwd = check.src .. "/examples/gles1",
    env = { EXAMPLE_SECONDS = "0.3", DISPLAY = false },
  })
  check.eq(r.status, 0, r.err)
  local frames = tonumber(r.out:match("drew (%d+) frames in [%d.]+ s\n$"))
  check.ok(frames and frames > 0, "output: " .. r.out)
end)

check.done()
