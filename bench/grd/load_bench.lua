-- Time per load of a PNG and a JPEG file into an image, from the file and
-- from its bytes in memory: the median of several loads in one process.
--   morvex load_bench.lua photo.png photo.jpg
local grd = require "morvex.grd"
local ffi = require "ffi"

ffi.cdef [[
  struct bench_timespec { long tv_sec; long tv_nsec; };
  int clock_gettime(int clock, struct bench_timespec *ts);
]]
local ts = ffi.new("struct bench_timespec")
local function now()
  ffi.C.clock_gettime(1, ts)  -- CLOCK_MONOTONIC
  return tonumber(ts.tv_sec) + tonumber(ts.tv_nsec) * 1e-9
end

local function median(list)
  table.sort(list)
  return list[math.ceil(#list / 2)]
end

local function measure(name, runs, load)
  local times = {}
  local g = grd.create()
  for i = 1, runs do
    local start = now()
    assert(load(g), "load failed")
    times[i] = now() - start
  end
  local mpix = g.width * g.height / 1e6
  print(string.format("%-22s %8.1f ms  %7.1f Mpixel/s  (%dx%d, median of %d)", name,
    median(times) * 1e3, mpix / median(times), g.width, g.height, runs))
end

local png, jpg = arg[1], arg[2]
local function read(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("*a")
  f:close()
  return s
end
local png_bytes, jpg_bytes = read(png), read(jpg)

measure("PNG file", 15, function(g) return g:load_file(png) end)
measure("PNG bytes", 15, function(g) return g:load_data(png_bytes) end)
measure("JPEG file", 15, function(g) return g:load_file(jpg, "jpg") end)
measure("JPEG bytes", 15, function(g) return g:load_data(jpg_bytes) end)
