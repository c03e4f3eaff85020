-- The cost of the built-in script modules: requiring every module of the
-- lua/ tree once in a fresh process, against the engine compiling all their
-- sources (read beforehand) in another.  Both are CPU time inside the
-- process, measured in fresh processes taken in turn, and the medians are
-- compared.  Goal: requiring all at most 0.7 times compiling all.
-- The native modules (and the libraries they open on first use) are
-- required before the clock starts in both, so both run in a process in
-- the same state, and timed apart in the first: their cost is no script
-- module's.
--
--   require_all.lua <lua tree> [runs]       both, and the ratio
--   require_all.lua <lua tree> require|compile   one measurement (ms)
local lfs = require "lfs"
local root = assert(arg[1], "usage: require_all.lua <lua tree> [runs | require | compile]")
local mode = arg[2]

local names, files = {}, {}
local function walk(dir, prefix)
  for entry in lfs.dir(dir) do
    if entry ~= "." and entry ~= ".." then
      local path = dir .. "/" .. entry
      if lfs.attributes(path, "mode") == "directory" then
        walk(path, prefix .. entry .. ".")
      elseif entry:match("%.lua$") then
        local name = (prefix .. entry:gsub("%.lua$", "")):gsub("%.init$", "")
        names[#names + 1] = name
        files[name] = path
      end
    end
  end
end
walk(root, "")
table.sort(names)
-- `start` runs the application of the current directory and ends the
-- process, so it is not required here.
local skip = { start = true }

local clock = os.clock
-- Requires every preloaded native module; returns the CPU time it took (ms).
local function require_natives()
  local natives = {}
  for name in pairs(package.preload) do natives[#natives + 1] = name end
  table.sort(natives)
  local start = clock()
  for _, name in ipairs(natives) do pcall(require, name) end
  return (clock() - start) * 1000
end

if mode == "require" then
  local failed = {}
  local native_ms = require_natives()
  local start = clock()
  for _, name in ipairs(names) do
    if not skip[name] then
      local ok, err = pcall(require, name)
      if not ok then failed[#failed + 1] = name .. ": " .. tostring(err):match("[^\n]*") end
    end
  end
  io.write(string.format("%.3f %.3f\n", (clock() - start) * 1000, native_ms))
  for _, line in ipairs(failed) do io.write("  not loaded: ", line, "\n") end
  return
elseif mode == "compile" then
  local sources = {}
  for _, name in ipairs(names) do
    if not skip[name] then
      local f = assert(io.open(files[name], "rb"))
      sources[#sources + 1] = { name, f:read("*a") }
      f:close()
    end
  end
  require_natives()
  local start = clock()
  for _, s in ipairs(sources) do assert(loadstring(s[2], s[1])) end
  io.write(string.format("%.3f\n", (clock() - start) * 1000))
  return
end

-- Both, in fresh processes of this same interpreter, in turn.
local runs = tonumber(mode) or 30
local self = arg[0]
local interpreter = arg[-1]
local function quote(s) return "'" .. s:gsub("'", "'\\''") .. "'" end
local function measure(what)
  local p = assert(io.popen(table.concat({ quote(interpreter), quote(self), quote(root), what }, " ")))
  local out = p:read("*a")
  p:close()
  local ms, native_ms = out:match("^([%d.]+) ?([%d.]*)")
  return tonumber(ms), tonumber(native_ms), out:match("\n(.*)")
end
local times = { require = {}, compile = {}, native = {} }
local notes
for _ = 1, runs do
  local t, n
  t, n, notes = measure("require")
  times.require[#times.require + 1] = t
  times.native[#times.native + 1] = n
  times.compile[#times.compile + 1] = (measure("compile"))
end
local function median(list)
  table.sort(list)
  local n = #list
  return n % 2 == 1 and list[(n + 1) / 2] or (list[n / 2] + list[n / 2 + 1]) / 2
end
local count = 0
for _, name in ipairs(names) do if not skip[name] then count = count + 1 end end
local count_natives = 0
for _ in pairs(package.preload) do count_natives = count_natives + 1 end
local r, c = median(times.require), median(times.compile)
print(string.format("%d modules, median of %d fresh processes each:", count, runs))
print(string.format("  require all:  %.2f ms of CPU time", r))
print(string.format("  compile all:  %.2f ms of CPU time (the engine, from the sources)", c))
print(string.format("  require / compile = %.2f (goal: at most 0.7)", r / c))
print(string.format("  (before these, the %d preloaded modules with their libraries: %.2f ms)",
                    count_natives, median(times.native)))
if notes and notes ~= "" then io.write(notes) end
