-- The OpenAL faces al and alc over OpenAL Soft, with no sound card: the
-- null back end for the calls, the wave-file back end to hear what plays.
local check = require "check"
local alwave = require "alwave"
check.rerun_with({ ALSOFT_DRIVERS = "null", ALSOFT_CONF = false })

local al = require "al"
local alc = require "alc"
local sod = require "morvex.sod"

local dir = check.tmpdir("al")

check.test("constants by name and by number, behind the metatable", function()
  check.eq(al.POSITION, 4100)
  check.eq(al[4100], "POSITION")
  check.eq(al[0xA002], "INVALID_ENUM")
  check.eq(al.NO_ERROR, 0)
  check.eq(al.FALSE, 0)
  check.eq(al.EXPONENT_DISTANCE_CLAMPED, 0xD006)
  check.eq(al.FORMAT_STEREO16, 0x1103)
  check.eq(alc.ALL_DEVICES_SPECIFIER, 4115)
  check.eq(alc[0x1013], "ALL_DEVICES_SPECIFIER")
  check.eq(alc.NO_ERROR, 0)
  check.eq(alc.CAPTURE_SAMPLES, 0x312)
  for face, count in pairs({ [al] = 65, [alc] = 27 }) do
    local n = 0
    for name, num in pairs(face.defs) do
      n = n + 1
      check.eq(face[name], num, name)
      check.eq(face.defs[face[num]], num, name .. " by number")
    end
    check.eq(n, count, "names in defs")
    for k, v in pairs(face) do
      check.ok(k == "defs" or type(v) == "function", "own field " .. tostring(k))
    end
  end
  check.eq(al.numtostring(0xA001), "INVALID_NAME")
  check.eq(al.numtostring(0x1234), nil)
  check.eq(al.numtostring("POSITION"), nil)
end)

local dc = alc.setup()

check.test("setup opens the default device with one current context", function()
  check.eq(dc.alc, alc)
  check.same(dc.opts, {})
  check.eq(dc.clean, alc.clean)
  check.eq(type(dc.device), "userdata")
  check.eq(type(dc.context), "userdata")
  check.eq(alc.GetError(dc.device), alc.NO_ERROR)
  for _, p in ipairs({ "VERSION", "VENDOR", "RENDERER", "EXTENSIONS" }) do
    local v = { al.Get(al[p]) }
    check.eq(#v, 1, p)
    check.eq(type(v[1]), "string", p)
  end
  check.contains(al.Get(al.VERSION), "1.1")
  check.same({ al.Get(al.DISTANCE_MODEL) }, { al.INVERSE_DISTANCE_CLAMPED })
  check.same({ al.Get(al.DOPPLER_FACTOR) }, { 1 })
  check.same({ al.Get(al.SPEED_OF_SOUND) }, { 343.29998779296875 })
end)

check.test("listener parameters round-trip", function()
  al.Listener(al.POSITION, 1, 2.5, -3)
  check.same({ al.GetListener(al.POSITION) }, { 1, 2.5, -3 })
  al.Listener(al.ORIENTATION, 0, 0, -1, 0, 1, 0)
  check.same({ al.GetListener(al.ORIENTATION) }, { 0, 0, -1, 0, 1, 0 })
  al.Listener(al.GAIN, 0.25)
  check.same({ al.GetListener(al.GAIN) }, { 0.25 })
  al.Listener(al.VELOCITY, "1", 0, 0) -- a string that reads as a number
  check.same({ al.GetListener(al.VELOCITY) }, { 1, 0, 0 })
  check.eq(select("#", al.GetListener(al.VENDOR)), 0)
  check.eq(select("#", al.Listener(al.VENDOR)), 0)
  check.eq(al.GetError(), al.NO_ERROR)
  al.Listener(al.POSITION, 0, 0, 0)
  al.Listener(al.VELOCITY, 0, 0, 0)
  al.Listener(al.GAIN, 1)
end)

check.cases("a missing value names its argument", {
  { fn = function() al.Listener(al.POSITION, 1, 2) end, arg = 4 },
  { fn = function() al.Listener(al.ORIENTATION, 0, 0, -1, 0, 1) end, arg = 7 },
  { fn = function() al.Listener(al.GAIN) end, arg = 2 },
  { fn = function() al.Source(1, al.POSITION, 1, 2) end, arg = 5 },
  { fn = function() al.Source(1, al.LOOPING) end, arg = 3 },
  { fn = function() al.Buffer(1, al.FREQUENCY) end, arg = 3 },
  { fn = function() al.Source(1, al.GAIN, {}) end, arg = 3 },
  { fn = function() al.GetSource(nil, al.GAIN) end, arg = 1 },
  { fn = function() al.Get() end, arg = 1 },
}, function(c)
  check.raises(c.fn, "bad argument #" .. c.arg)
end)

check.test("source parameters round-trip", function()
  local s = al.GenSource()
  check.ok(s > 0)
  al.Source(s, al.POSITION, 1, 2, 3)
  check.same({ al.GetSource(s, al.POSITION) }, { 1, 2, 3 })
  al.Source(s, al.PITCH, 1.5)
  check.same({ al.GetSource(s, al.PITCH) }, { 1.5 })
  al.Source(s, al.LOOPING, al.TRUE)
  check.same({ al.GetSource(s, al.LOOPING) }, { al.TRUE })
  al.Source(s, al.LOOPING, al.FALSE + 0.9) -- truncated toward zero
  check.same({ al.GetSource(s, al.LOOPING) }, { al.FALSE })
  check.same({ al.GetSource(s, al.SOURCE_STATE) }, { al.INITIAL })
  check.same({ al.GetSource(s, al.BUFFERS_PROCESSED) }, { 0 })
  check.eq(select("#", al.GetSource(s, al.VENDOR)), 0)
  local b = al.GenBuffer()
  al.Source(s, al.BUFFER, b)
  check.same({ al.GetSource(s, al.BUFFER) }, { b })
  check.eq(al.GetError(), al.NO_ERROR)
  al.Source(s, al.DOPPLER_VELOCITY, 2.5) -- a parameter outside the table: one integer
  check.eq(al.GetError(), al.INVALID_ENUM)
  al.Source(s, al.BUFFER, 0)
  al.DeleteBuffer(b)
  al.DeleteSource(s)
  al.Source(s, al.GAIN, 1)
  check.eq(al.GetError(), al.INVALID_NAME)
end)

check.test("SourceUnqueueBuffer gives -1 when nothing was processed", function()
  local s = al.GenSource()
  check.eq(al.SourceUnqueueBuffer(s), -1)
  local b = al.GenBuffer()
  al.BufferData(b, al.FORMAT_MONO16, string.rep("\0", 64), 64, 22050)
  al.SourceQueueBuffer(s, b)
  check.same({ al.GetSource(s, al.BUFFERS_QUEUED) }, { 1 })
  check.eq(al.SourceUnqueueBuffer(s), -1)
  al.GetError()
  al.SourceStop(s)
  al.DeleteSource(s)
  al.DeleteBuffer(b)
end)

check.test("BufferData from a string, a sound-data object and its address", function()
  local b = al.GenBuffer()
  local str = string.rep("\1\2", 200)
  al.BufferData(b, al.FORMAT_MONO16, str, #str, 16384)
  check.same({ al.GetBuffer(b, al.SIZE), al.GetBuffer(b, al.FREQUENCY), al.GetBuffer(b, al.BITS),
    al.GetBuffer(b, al.CHANNELS) }, { 400, 16384, 16, 1 })
  al.BufferData(b, al.FORMAT_MONO16, str, 8.9, 22050.9) -- fractions truncated
  check.same({ al.GetBuffer(b, al.SIZE), al.GetBuffer(b, al.FREQUENCY) }, { 8, 22050 })
  local path = dir .. "/st.wav"
  assert(check.run({ cmd = "sox -n -r 11025 -c 2 -b 16 " .. path .. " synth 0.1 sine 440" }).status == 0)
  local sd = sod.create():load(path)
  al.BufferData(b, sd)
  check.same({ al.GetBuffer(b, al.SIZE), al.GetBuffer(b, al.FREQUENCY), al.GetBuffer(b, al.CHANNELS) },
    { sd.data_sizeof, 11025, 2 })
  al.BufferData(b, sd.fmt, sd.data, 16, sd.freq) -- a light userdata: the caller vouches
  check.same({ al.GetBuffer(b, al.SIZE) }, { 16 })
  al.BufferData(b, { fmt = al.FORMAT_STEREO8, data = "abcd", data_sizeof = 4, freq = 8000 })
  check.same({ al.GetBuffer(b, al.SIZE), al.GetBuffer(b, al.BITS) }, { 4, 8 })
  al.BufferData(b, al.FORMAT_MONO8, 1234, 4, 8000) -- a number gives its string form
  check.same({ al.GetBuffer(b, al.SIZE) }, { 4 })
  check.eq(al.GetError(), al.NO_ERROR)
  al.DeleteBuffer(b)
end)

check.cases("BufferData refuses to read past its data", {
  { name = "string", data = "abcd", size = 6 },
  { name = "number", data = 12, size = 4 },
  { name = "zero-size userdata", data = newproxy(), size = 2 },
}, function(c)
  local b = al.GenBuffer()
  check.raises(function() al.BufferData(b, al.FORMAT_MONO8, c.data, c.size, 8000) end, "bad argument #4")
  al.DeleteBuffer(b)
end)

check.test("BufferData needs data it can read", function()
  for _, v in ipairs({ nil, true, {}, print }) do
    check.raises(function() al.BufferData(1, al.FORMAT_MONO8, v, 0, 8000) end, "bad argument #3")
  end
end)

check.test("BufferData refuses a destroyed sound-data object", function()
  -- Half a megabyte, so that reading the released samples would leave the
  -- allocator's small blocks and fault on the plain build too.
  local path = dir .. "/big.wav"
  assert(check.run({ cmd = "sox -n -r 44100 -c 2 -b 16 " .. path .. " synth 3 sine 440" }).status == 0)
  local b = al.GenBuffer()
  local sd = sod.create():load(path)
  check.ok(sd.data_sizeof > 500000)
  sd:destroy()
  check.raises(function() al.BufferData(b, sd) end,
    "bad argument #2 to 'BufferData' (sound data holds no samples)")
  check.eq(al.GetError(), al.NO_ERROR)
  al.DeleteBuffer(b)
end)

check.test("CheckError raises the pending error's name and clears it", function()
  al.CheckError()
  al.Source(12345, al.GAIN, 1)
  local err = check.raises(function() al.CheckError() end, "INVALID_NAME")
  check.eq(err:match("[%w_]+$"), "INVALID_NAME")
  check.eq(al.GetError(), al.NO_ERROR)
  al.CheckError()
end)

check.test("CheckError gives an error that names no constant as its number", function()
  local core = require "al.core"
  local real = core.GetError
  core.GetError = function() return 0xB7 end
  local ok, err = pcall(al.CheckError)
  core.GetError = real
  check.eq(ok, false)
  check.eq(err:match("[%w_]+$"), "0x00b7")
end)

check.test("device and context boxes", function()
  local dev = alc.OpenDevice("ignored")
  local ctx = alc.CreateContext(dev)
  check.eq(getmetatable(dev), debug.getregistry()["alc*device*ptr"])
  check.eq(getmetatable(ctx), debug.getregistry()["alc*context*ptr"])
  check.raises(function() alc.CreateContext(ctx) end, "alc*device*ptr")
  check.raises(function() alc.GetError() end, "alc*device*ptr")
  check.raises(function() alc.MakeContextCurrent(dev) end, "alc*context*ptr")
  check.raises(function() alc.DestroyContext(dev) end, "alc*context*ptr")
  check.raises(function() alc.CloseDevice(ctx) end, "alc*device*ptr")
  alc.MakeContextCurrent(ctx)
  alc.DestroyContext(ctx)
  alc.DestroyContext(ctx)
  check.raises(function() alc.MakeContextCurrent(ctx) end, "alc device is null")
  alc.CloseDevice(dev)
  alc.CloseDevice(dev)
  check.raises(function() alc.CreateContext(dev) end, "alc device is null")
  check.raises(function() alc.GetError(dev) end, "alc device is null")
  alc.MakeContextCurrent(dc.context)
end)

check.test("closing a device releases its contexts and empties their boxes", function()
  local dev = alc.OpenDevice()
  local ctx = alc.CreateContext(dev)
  local other = alc.CreateContext(dc.device)
  alc.CloseDevice(dev)
  check.raises(function() alc.MakeContextCurrent(ctx) end, "alc device is null")
  alc.DestroyContext(ctx)
  alc.MakeContextCurrent(other) -- a context of another device stays
  alc.MakeContextCurrent(dc.context)
  alc.DestroyContext(other)
  -- boxes left to the collector release what they hold
  for _ = 1, 3 do alc.CreateContext(alc.OpenDevice()) end
  collectgarbage()
  collectgarbage()
  alc.MakeContextCurrent(dc.context)
  check.eq(al.GetError(), al.NO_ERROR)
end)

check.test("clean releases in order and may run twice", function()
  local d2 = alc.setup({ x = 1 })
  check.same(d2.opts, { x = 1 })
  check.eq(d2:clean(), d2)
  check.eq(d2.context, nil)
  check.eq(d2.device, nil)
  check.eq(d2:clean(), d2)
  -- no context is current now
  check.eq(al.Get(al.VERSION), nil)
  alc.MakeContextCurrent(dc.context)
  check.eq(type(al.Get(al.VERSION)), "string")
end)

check.test("without an audio device", function()
  local script = [[
    local alc = require "alc"
    print(select("#", alc.OpenDevice()))
    local ok, err = pcall(alc.setup)
    print(ok, err)
  ]]
  local r = check.morvex_run({ "-e", script }, { env = { ALSOFT_DRIVERS = "no-such-driver" } })
  check.eq(r.status, 0, r.err)
  check.contains(r.out, "0\nfalse\t")
  check.contains(r.out, "bad argument #1 to 'CreateContext' (alc*device*ptr expected, got nil)")
end)

-- The wave-file back end: what plays is written to a WAV file.

local function play_to_file(script, wav)
  return alwave.play(dir, script, { wav })
end

local tone_wav, tone_raw = dir .. "/tone.wav", dir .. "/tone.raw"
for _, cmd in ipairs({
  "sox -R -n -r 22050 -c 1 -b 16 -e signed " .. tone_wav .. " synth 0.15 sine 440 sine 1250 vol 0.4",
  "sox " .. tone_wav .. " -t raw " .. tone_raw,
}) do
  local r = check.run({ cmd = cmd })
  assert(r.status == 0, r.err)
end
local tone = alwave.samples(check.read(tone_raw))

check.test("a WAV played through the wave back end comes out sample for sample", function()
  local got = play_to_file([[
    local al, alc, sod = require "al", require "alc", require "morvex.sod"
    local nanosleep = require("posix_c").nanosleep
    local function nap() nanosleep({ tv_sec = 0, tv_nsec = 2000000 }) end
    local dc = alc.setup()
    local sd = sod.create():load(arg[1])
    local b, s = al.GenBuffer(), al.GenSource()
    al.BufferData(b, sd)
    al.Source(s, al.BUFFER, b)
    al.SourcePlay(s)
    while al.GetSource(s, al.SOURCE_STATE) == al.PLAYING do nap() end
    al.CheckError()
    al.DeleteSource(s)
    al.DeleteBuffer(b)
    dc:clean()
  ]], tone_wav)
  check.same({ got.channels, got.rate, got.bits }, { 1, 22050, 16 })
  local off = alwave.find_run(got.samples, tone)
  check.ok(off, "the tone is in the output")
  -- The wave back end writes silence in real time until the source plays,
  -- so how much of it comes first is the machine's speed: no bound on it.
  for i = 1, off do check.eq(got.samples[i], 0, "silence before") end
end)

check.test("queued buffers play in turn and come back unqueued in order", function()
  local got, r = play_to_file([[
    local al, alc, sod = require "al", require "alc", require "morvex.sod"
    local nanosleep = require("posix_c").nanosleep
    local function nap() nanosleep({ tv_sec = 0, tv_nsec = 2000000 }) end
    local dc = alc.setup()
    local sd = sod.create():load(arg[1])
    local s = al.GenSource()
    local bufs = {}
    -- three pieces of the tone, queued as a stream would queue them
    local bytes = require("ffi").string(sd.data, sd.data_sizeof)
    local third = math.floor(#bytes / 6) * 2
    for i = 1, 3 do
      local b = al.GenBuffer()
      local piece = bytes:sub((i - 1) * third + 1, i < 3 and i * third or #bytes)
      al.BufferData(b, al.FORMAT_MONO16, piece, #piece, sd.freq)
      al.SourceQueueBuffer(s, b)
      bufs[i] = b
    end
    print(al.GetSource(s, al.BUFFERS_QUEUED), al.SourceUnqueueBuffer(s))
    al.GetError()
    al.SourcePlay(s)
    while al.GetSource(s, al.BUFFERS_PROCESSED) < 3 do nap() end
    local order = {}
    for i = 1, 3 do order[i] = al.SourceUnqueueBuffer(s) == bufs[i] and "ok" or "wrong" end
    print(table.concat(order, " "), al.SourceUnqueueBuffer(s))
    al.GetError()
    al.CheckError()
    dc:clean()
  ]], tone_wav)
  check.eq(r.out, "3\t-1\nok ok ok\t-1\n")
  check.ok(alwave.find_run(got.samples, tone), "the pieces join up into the tone")
end)

dc:clean()
check.done()
