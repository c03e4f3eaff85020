-- Sound data: RIFF WAVE reading from files and from memory, through the
-- core and the morvex.sod face.
local check = require "check"
local core = require "morvex.sod.core"
local sod = require "morvex.sod"
local ffi = require "ffi"

local char, rep, byte = string.char, string.rep, string.byte

local function u16(v) return char(v % 256, math.floor(v / 256) % 256) end
local function u32(v) return u16(v % 65536) .. u16(math.floor(v / 65536)) end

local function chunk(id, body, size)
  local pad = (#body % 2 == 1) and "\0" or ""
  return id .. u32(size or #body) .. body .. pad
end

-- A "fmt " body: tag, channels, rate, block align, bits.
local function fmt(tag, channels, rate, align, bits, extra)
  return chunk("fmt ", u16(tag) .. u16(channels) .. u32(rate) .. u32(rate * align) ..
    u16(align) .. u16(bits) .. (extra or ""))
end

-- RIFF header with the size the chunks take (or `size`).
local function riff(chunks, size)
  local body = table.concat(chunks)
  return "RIFF" .. u32(size or (4 + #body)) .. "WAVE" .. body
end

-- Bytes 0, 1, 2, ... (mod 256), n of them.
local function ramp(n, from)
  local t = {}
  for i = 0, n - 1 do t[#t + 1] = char((i + (from or 0)) % 256) end
  return table.concat(t)
end

local dir = check.tmpdir("sod")

-- Loads `bytes` through the core from memory and from a file; returns
-- both (ok, err, info) triples.
local function load_both(bytes)
  local results = {}
  local path = check.write(dir .. "/case.wav", bytes)
  for _, how in ipairs({ "memory", "file" }) do
    local box = core.create()
    local ok, err
    if how == "memory" then
      ok, err = core.load_data(box, bytes)
    else
      ok, err = core.load_file(box, path)
    end
    local info = core.info(box)
    local dat
    if info.data_sizeof > 0 then dat = ffi.string(info.data, info.data_sizeof) end
    results[how] = { ok = ok, err = err, info = info, dat = dat, box = box }
  end
  return results
end

local pcm16 = ramp(400)
local cases = {
  { name = "16-bit mono", bytes = riff({ fmt(1, 1, 22050, 2, 16), chunk("data", pcm16) }),
    want = { fmt = 0x1101, chanels = 1, sample_size = 2, samples = 200, data_sizeof = 400, freq = 22050 },
    dat = pcm16 },
  { name = "16-bit stereo, 4000 bytes", bytes = riff({ fmt(1, 2, 44100, 4, 16), chunk("data", ramp(4000)) }),
    want = { fmt = 0x1103, chanels = 2, sample_size = 2, samples = 1000, data_sizeof = 4000, freq = 44100 },
    dat = ramp(4000) },
  { name = "8-bit mono, odd size, walk goes on after the pad",
    bytes = riff({ fmt(1, 1, 8000, 1, 8), chunk("data", ramp(1001)), chunk("smpl", "xyz"),
      chunk("data", ramp(1001, 7)) }),
    want = { fmt = 0x1100, chanels = 1, sample_size = 1, samples = 1001, data_sizeof = 1001, freq = 8000 },
    dat = ramp(1001, 7) },
  { name = "8-bit stereo", bytes = riff({ fmt(1, 2, 11025, 2, 8), chunk("data", ramp(10)) }),
    want = { fmt = 0x1102, chanels = 2, sample_size = 1, samples = 5, data_sizeof = 10, freq = 11025 },
    dat = ramp(10) },
  { name = "other chunks with odd sizes before and after",
    bytes = riff({ chunk("LIST", "INFOabc"), fmt(1, 1, 16000, 2, 16), chunk("fact", "\4\0\0\0\0"),
      chunk("data", ramp(6)), chunk("LIST", "z") }),
    want = { fmt = 0x1101, samples = 3, data_sizeof = 6, freq = 16000 }, dat = ramp(6) },
  { name = "fmt with extension bytes", bytes = riff({ fmt(1, 1, 8000, 2, 16, "\0\0"), chunk("data", ramp(4)) }),
    want = { fmt = 0x1101, samples = 2 }, dat = ramp(4) },
  { name = "a later fmt replaces the earlier",
    bytes = riff({ fmt(1, 1, 8000, 1, 8), fmt(1, 2, 32000, 4, 16), chunk("data", ramp(8)) }),
    want = { fmt = 0x1103, samples = 2, freq = 32000 }, dat = ramp(8) },
  { name = "data that ends in the middle of a frame keeps whole frames",
    bytes = riff({ fmt(1, 2, 8000, 4, 16), chunk("data", ramp(10)) }),
    want = { fmt = 0x1103, samples = 2, data_sizeof = 8 }, dat = ramp(8) },
  { name = "data claiming more than is present loads what is there",
    bytes = riff({ fmt(1, 1, 8000, 2, 16) }, 4 + 24 + 1008) .. "data" .. u32(1000) .. ramp(10),
    want = { fmt = 0x1101, samples = 5, data_sizeof = 10 }, dat = ramp(10) },
  { name = "data claiming 4 GiB allocates only what is present",
    bytes = riff({ fmt(1, 1, 8000, 2, 16) }, 0xFFFFFFFF) .. "data" .. u32(0xFFFFFFFF) .. ramp(64),
    want = { fmt = 0x1101, samples = 32, data_sizeof = 64 }, dat = ramp(64) },
  { name = "empty data chunk", bytes = riff({ fmt(1, 1, 8000, 2, 16), chunk("data", ""), chunk("LIST", "") }),
    want = { fmt = 0x1101, samples = 0, data_sizeof = 0, freq = 8000 } },
  { name = "RIFF size 4 loads nothing", bytes = riff({ fmt(1, 1, 8000, 2, 16), chunk("data", ramp(4)) }, 4),
    want = { fmt = 0, samples = 0, data_sizeof = 0 } },
  { name = "RIFF size ends the walk before data",
    bytes = riff({ fmt(1, 1, 8000, 2, 16), chunk("data", ramp(4)) }, 4 + 24),
    want = { fmt = 0, data_sizeof = 0 } },
  { name = "RIFF size 0 walks to the end of the input",
    bytes = riff({ fmt(1, 1, 8000, 2, 16), chunk("data", ramp(4)) }, 0),
    want = { fmt = 0x1101, samples = 2 }, dat = ramp(4) },
  { name = "header alone loads nothing", bytes = riff({}), want = { fmt = 0 } },
  { name = "input ending inside a chunk header", bytes = riff({ fmt(1, 1, 8000, 2, 16) }) .. "dat",
    want = { fmt = 0 } },
  { name = "data before fmt", bytes = riff({ chunk("data", ramp(4)), fmt(1, 1, 8000, 2, 16) }),
    err = "unknown format in wav loader" },
  { name = "IMA ADPCM", bytes = riff({ fmt(0x11, 1, 8000, 256, 4), chunk("data", ramp(4)) }),
    err = "ADPCM not suported in wav loader" },
  { name = "MPEG layer 3", bytes = riff({ fmt(0x55, 1, 8000, 1, 0), chunk("data", ramp(4)) }),
    err = "MP3 not suported in wav loader" },
  { name = "floating point", bytes = riff({ fmt(3, 1, 8000, 4, 32), chunk("data", ramp(8)) }),
    err = "unknown format in wav loader" },
  { name = "extensible", bytes = riff({ fmt(0xFFFE, 1, 8000, 2, 16), chunk("data", ramp(8)) }),
    err = "unknown format in wav loader" },
  { name = "block align 0", bytes = riff({ fmt(1, 1, 8000, 0, 16), chunk("data", ramp(8)) }),
    err = "bad block align in wav loader" },
  { name = "block align not channels times sample size",
    bytes = riff({ fmt(1, 2, 8000, 2, 16), chunk("data", ramp(8)) }), err = "bad block align in wav loader" },
  { name = "24-bit samples", bytes = riff({ fmt(1, 1, 8000, 3, 24), chunk("data", ramp(9)) }),
    err = "bad block align in wav loader" },
  { name = "short fmt chunk", bytes = riff({ chunk("fmt ", u16(1) .. u16(1) .. u32(8000) .. u32(16000) .. u16(2)),
    chunk("data", ramp(4)) }), err = "short fmt chunk in wav loader" },
  { name = "fmt chunk cut off by the end of the input",
    bytes = riff({}, 0) .. "fmt " .. u32(16) .. u16(1) .. u16(1) .. u32(8000) .. "\0\0\0\0\2\0",
    err = "short fmt chunk in wav loader" },
}

check.cases("wav", cases, function(c)
  local r = load_both(c.bytes)
  for how, got in pairs(r) do
    local label = c.name .. " (" .. how .. ")"
    if c.err then
      check.eq(got.ok, nil, label)
      check.eq(got.err, c.err, label)
      check.eq(got.info.err, c.err, label)
    else
      check.eq(got.ok, got.box, label)
      check.eq(got.info.err, nil, label)
      for k, v in pairs(c.want) do check.eq(got.info[k], v, label .. " " .. k) end
      check.eq(got.dat, c.dat, label .. " bytes")
    end
  end
end)

check.test("bytes in memory shorter than 24 load nothing and succeed", function()
  local box = core.create()
  local short = riff({ fmt(1, 1, 8000, 2, 16) }):sub(1, 23)
  check.eq(core.load_data(box, short), box)
  check.eq(core.info(box).fmt, 0)
  check.eq(core.load_data(box, ""), box)
end)

check.test("a failed load keeps the earlier sound; the next good load clears err", function()
  local good = riff({ fmt(1, 1, 8000, 2, 16), chunk("data", ramp(6)) })
  local box = core.create()
  assert(core.load_data(box, good))
  local ok, err = core.load_data(box, riff({ fmt(0x11, 1, 8000, 256, 4), chunk("data", "abcd") }))
  check.eq(ok, nil)
  check.eq(err, "ADPCM not suported in wav loader")
  local info = core.info(box)
  check.eq(info.fmt, 0x1101)
  check.eq(info.data_sizeof, 6)
  check.eq(info.err, err)
  check.eq(core.load_data(box, riff({ fmt(1, 2, 8000, 4, 16), chunk("data", ramp(8)) })), box)
  info = core.info(box)
  check.eq(info.err, nil)
  check.eq(info.fmt, 0x1103)
end)

check.test("files made by sox load with their own sizes", function()
  local cases = {
    { args = "-r 22050 -c 1 -b 16 -e signed", fmt = 0x1101, frame = 2 },
    { args = "-r 44100 -c 2 -b 16 -e signed", fmt = 0x1103, frame = 4 },
    { args = "-r 8000 -c 1 -b 8 -e unsigned", fmt = 0x1100, frame = 1 },
    { args = "-r 11025 -c 2 -b 8 -e unsigned", fmt = 0x1102, frame = 2 },
  }
  for i, c in ipairs(cases) do
    local path = dir .. "/sox" .. i .. ".wav"
    local r = check.run({ cmd = "sox -n " .. c.args .. " " .. check.quote(path) .. " synth 0.1 sine 440" })
    check.eq(r.status, 0, r.err)
    local rate = tonumber(c.args:match("-r (%d+)"))
    local frames = math.floor(rate * 0.1 + 0.5)
    local sd = sod.create():load_file(path)
    check.eq(sd.fmt, c.fmt, c.args)
    check.eq(sd.samples, frames, c.args)
    check.eq(sd.data_sizeof, frames * c.frame, c.args)
    check.eq(sd.freq, rate, c.args)
    local bytes = check.read(path)
    local from_mem = sod.create():load_data(bytes, "wav")
    check.eq(ffi.string(from_mem.data, from_mem.data_sizeof),
      bytes:sub(-sd.data_sizeof), c.args .. " samples are the file's last bytes")
  end
end)

check.test("files that cannot be read as WAV files", function()
  local box = core.create()
  for _, path in ipairs({ dir .. "/missing.wav", dir, "/dev/zero" }) do
    local ok, err = core.load_file(box, path)
    check.eq(ok, nil, path)
    check.eq(err, "failed to open wav file", path)
  end
  check.raises(function() sod.create():load_file(dir .. "/missing.wav") end, "failed to open wav file")
  check.raises(function() sod.create():load(dir .. "/missing.wav") end, "failed to open wav file")
end)

check.test("the face: create, fields, load and load_data, destroy", function()
  local sd = sod.create()
  check.eq(getmetatable(sd).__index, sod)
  check.eq(type(sd[0]), "userdata")
  check.same({ sd.fmt, sd.sample_size, sd.samples, sd.chanels, sd.data_sizeof, sd.freq, sd.err },
    { 0, 0, 0, 0, 0, 0, nil })
  check.eq(type(sd.data), "userdata")
  check.contains(tostring(sd.data), "NULL")
  local bytes = riff({ fmt(1, 2, 44100, 4, 16), chunk("data", ramp(8)) })
  check.eq(sd:load_data(bytes, "wav"), sd)
  check.same({ sd.fmt, sd.sample_size, sd.samples, sd.chanels, sd.data_sizeof, sd.freq },
    { 0x1103, 2, 2, 2, 8, 44100 })
  check.raises(function() sd:load_data(riff({ chunk("data", "ab"), fmt(1, 1, 8000, 2, 16) })) end,
    "unknown format in wav loader")
  check.eq(sd.fmt, 0x1103, "fields stay as they were after a failed load")
  sd:destroy()
  check.same({ sd.fmt, sd.sample_size, sd.samples, sd.chanels, sd.data, sd.data_sizeof, sd.freq },
    { 0, 0, 0, 0, nil, 0, 0 }, "destroy clears the address and sizes of the released samples")
  sd:destroy()
  check.raises(function() sd:load_data(bytes) end, "sod is null")
  check.raises(function() core.info(sd[0]) end, "sod is null")
  check.raises(function() core.load_file(sd[0], "x") end, "sod is null")
end)

check.test("argument errors", function()
  local box = core.create()
  check.raises(function() core.load_data({}, "x") end, "sod*ptr")
  check.raises(function() core.info(io.stdout) end, "sod*ptr")
  check.raises(function() core.destroy(newproxy()) end, "sod*ptr")
  check.raises(function() core.load_data(box, nil) end, "bad argument #2")
  check.raises(function() core.load_data(box, newproxy()) end, "bad argument #2")
  check.raises(function() core.load_file(box, {}) end, "bad argument #2")
  check.raises(function() core.load_file(box, "a\0b") end, "bad argument #2")
  -- a number is taken in its string form
  check.eq(core.load_data(box, 12345), box)
  local t = {}
  check.eq(core.info(box, t), t)
  check.eq(t.fmt, 0)
end)

check.done()
