-- Requires every module of the lua/ tree once, all in this one state, and
-- reports the CPU time spent and the modules that could not load here.
local lfs = require "lfs"
local root = assert(arg[1], "usage: require_all.lua <lua tree>")

local names = {}
local function walk(dir, prefix)
  for entry in lfs.dir(dir) do
    if entry ~= "." and entry ~= ".." then
      local path = dir .. "/" .. entry
      if lfs.attributes(path, "mode") == "directory" then
        walk(path, prefix .. entry .. ".")
      elseif entry:match("%.lua$") then
        local name = prefix .. entry:gsub("%.lua$", "")
        names[#names + 1] = (name:gsub("%.init$", ""))
      end
    end
  end
end
walk(root, "")
table.sort(names)

local clock = os.clock
local start = clock()
local failed, required = {}, 0
-- `start` runs the application of the current directory and ends the
-- process, so it is not required here.
local skip = { start = true }
for _, name in ipairs(names) do
  if not skip[name] then
    required = required + 1
    local ok, err = pcall(require, name)
    if not ok then failed[#failed + 1] = name .. ": " .. tostring(err):match("[^\n]*") end
  end
end
local spent = clock() - start
print(string.format("required %d modules in %.1f ms of CPU time", required, spent * 1000))
for _, line in ipairs(failed) do print("  not loaded: " .. line) end
