-- Hearing what OpenAL plays: a child process whose OpenAL Soft writes its
-- mix to a WAV file through the wave back end, and readers of 16-bit
-- samples.
--
--   local alwave = require "alwave"
--   local got, r = alwave.play(dir, script, { arg1 }, { frequency = 16000 })
--   local off = alwave.find_run(got.samples, want)

local check = require "check"

local alwave = {}

-- Signed 16-bit little-endian samples of a byte string, as numbers.
function alwave.samples(bytes)
  local t = {}
  for at = 1, #bytes - 1, 2 do
    local a, b = bytes:byte(at, at + 1)
    local v = a + b * 256
    t[#t + 1] = v >= 32768 and v - 65536 or v
  end
  return t
end

-- The back end's output file (WAVE_FORMAT_EXTENSIBLE): the channels, rate,
-- bits and the samples of the "data" chunk as numbers.
function alwave.read_output(path)
  local bytes = assert(check.read(path), "no output file")
  local function u16(at) local a, b = bytes:byte(at, at + 1) return a + b * 256 end
  local function u32(at) return u16(at) + u16(at + 2) * 65536 end
  local pos, out = 13, {}
  while pos + 8 <= #bytes do
    local id, size = bytes:sub(pos, pos + 3), u32(pos + 4)
    if id == "fmt " then
      out.channels, out.rate, out.bits = u16(pos + 10), u32(pos + 12), u16(pos + 22)
    elseif id == "data" then
      out.samples = alwave.samples(bytes:sub(pos + 8, math.min(pos + 8 + size, #bytes) - 1))
    end
    pos = pos + 8 + size + size % 2
  end
  return out
end

-- Where the run `want` starts in `got` (0 for the very start), or nil;
-- each sample may be off by `tol` (0 when not given).
function alwave.find_run(got, want, tol)
  tol = tol or 0
  for off = 0, #got - #want do
    local ok = true
    for i = 1, #want do
      if math.abs(got[off + i] - want[i]) > tol then ok = false break end
    end
    if ok then return off end
  end
end

-- Runs `script` in a child with the words `args` (opts.cwd its working
-- directory) and OpenAL mixing mono 16-bit at opts.frequency (22050 by
-- default) into a file in `dir`; returns what was written and the run.
-- opts.resampler names OpenAL Soft's resampler ("point" repeats or skips
-- whole samples, so a sound at a multiple or a fraction of the output rate
-- comes out sample for sample).
function alwave.play(dir, script, args, opts)
  opts = opts or {}
  local out = dir .. "/out.wav"
  os.remove(out)
  local conf = check.write(dir .. "/wave.conf", table.concat({
    "[general]", "drivers=wave", "frequency=" .. (opts.frequency or 22050), "channels=mono",
    "sample-type=int16", "dither=false",
    opts.resampler and "resampler=" .. opts.resampler or "",
    "[wave]", "file=" .. out, "" }, "\n"))
  local words = { check.write(dir .. "/play.lua", script) }
  for _, a in ipairs(args or {}) do words[#words + 1] = a end
  local r = check.morvex_run(words, { cwd = opts.cwd,
    env = { ALSOFT_DRIVERS = false, ALSOFT_CONF = conf } })
  check.eq(r.status, 0, r.err)
  return alwave.read_output(out), r
end

return alwave
