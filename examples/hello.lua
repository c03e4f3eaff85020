-- A first script: what the interpreter offers before any file is loaded.
local names = {}
for name in pairs(package.preload) do names[#names + 1] = name end
table.sort(names)
print("native modules: " .. table.concat(names, " "))

local bit = require "bit"
print(string.format("bit.bxor(0xf0, 0x3c) = 0x%x", bit.bxor(0xf0, 0x3c)))
print("running on " .. jit.version .. " (" .. jit.arch .. ")")
