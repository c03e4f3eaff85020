-- CPU time of the whole process and of the calling thread, in
-- milliseconds, read with clock_gettime through the ffi: the same way on
-- both sides of the bench.  Plain LuaJIT, read by morvex and by LÖVE.
local ffi = require "ffi"

-- Its own names, so a timespec or clock_gettime declared by the host does
-- not clash; long fields are the C library's timespec on 32-bit ARM too.
pcall(ffi.cdef, [[
  typedef struct { long sec, nsec; } bench_cputime_ts;
  int bench_cputime_get(int clock, bench_cputime_ts *t) __asm__("clock_gettime");
]])

local C = ffi.C
local PROCESS, THREAD = 2, 3 -- CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID
local ts = ffi.new("bench_cputime_ts")

local function ms(clock)
  assert(C.bench_cputime_get(clock, ts) == 0, "clock_gettime failed")
  return tonumber(ts.sec) * 1e3 + tonumber(ts.nsec) / 1e6
end

-- Two numbers: process and thread CPU milliseconds so far.
return function()
  return ms(PROCESS), ms(THREAD)
end
