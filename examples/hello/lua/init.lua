-- A first application, run with "morvex -l start" from this folder: what
-- the interpreter offers before any file of ours is loaded, and a helper
-- module found in the application's own "lua/" folder.
local greeting = require "greeting"

local names = {}
for name in pairs(package.preload) do names[#names + 1] = name end
table.sort(names)
print("native modules: " .. table.concat(names, " "))

local bit = require "bit"
print(string.format("bit.bxor(0xf0, 0x3c) = 0x%x", bit.bxor(0xf0, 0x3c)))
print("running on " .. jit.version .. " (" .. jit.arch .. ")")
print(greeting.line(names))
