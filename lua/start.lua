-- Runs the application in the current directory: puts its script folders on
-- the search paths, then runs "lua/init.lua" with the arguments this module
-- was required with, and ends the process when that returns.  Meant to be
-- loaded with "-l start", so the whole application runs inside `require`.
local apps = require("apps")
apps.default_paths()

local file = assert(io.open("lua/init.lua", "r"))
local text, err = file:read("*a")
file:close()
-- io.open also opens a directory, whose reading then fails.
assert(text, "lua/init.lua: " .. tostring(err))

-- A "#!" line becomes a comment, so line numbers stay those of the file.
if text:sub(1, 2) == "#!" then text = "--" .. text end

local chunk = assert(loadstring(text, "lua/init.lua"))
chunk(...)
os.exit(0)
