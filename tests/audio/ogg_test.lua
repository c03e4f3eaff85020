-- The push/pull Ogg Vorbis decoder, through the morvex.ogg face and its
-- core, on streams made at test time with sox and oggenc.
local check = require "check"
local bit = require "bit"
local core = require "morvex.ogg.core"
local ogg = require "morvex.ogg"

local char, byte = string.char, string.byte

local dir = check.tmpdir("ogg")

local function sh(cmd)
  local r = check.run({ cmd = cmd })
  assert(r.status == 0, cmd .. ": " .. r.err)
end

-- name -> { bytes, channels, rate, frames }; each stream has a serial
-- number of its own, so that two can be chained.
local streams = {}
local serial = 100
local function make(name, rate, channels, seconds, tones)
  serial = serial + 1
  local raw, path = dir .. "/" .. name .. ".raw", dir .. "/" .. name .. ".ogg"
  sh(string.format("sox -R -n -r %d -c %d -b 16 -e signed -t raw %s synth %s %s",
    rate, channels, check.quote(raw), seconds, tones))
  sh(string.format("oggenc -Q -s %d -r -B 16 -C %d -R %d -o %s %s", serial, channels, rate, check.quote(path),
    check.quote(raw)))
  streams[name] = { bytes = check.read(path), channels = channels, rate = rate,
    frames = #check.read(raw) / (2 * channels) }
end
make("mono", 22050, 1, 1.0, "sine 440")
make("stereo", 44100, 2, 1.5, "pinknoise vol 0.5")
make("stereo2", 44100, 2, 0.5, "square 220 sine 880")
make("six", 48000, 6, 0.5, "sine 200 sine 300 sine 400 sine 500 sine 600 sine 700")

-- Decodes `bytes`, pushing them whole or in slices of `slice` bytes
-- whenever the decoder asks; stops once it has asked for more with nothing
-- left to give a few times running (whole pages may still be buffered when
-- it asks).  Returns the samples, the list of pulls ({bytes, err}) and the
-- decoder.
local function decode(bytes, slice, od)
  od = od or ogg.create():open()
  local pieces, pulls, pos, idle = {}, {}, 1, 0
  while true do
    local d = od:pull()
    if d then
      pieces[#pieces + 1] = d
      pulls[#pulls + 1] = { bytes = #d, err = od.err }
      idle = 0
    elseif od.err == "push" then
      if pos > #bytes then
        idle = idle + 1
        if idle == 8 then break end
      end
      local last = slice and pos + slice - 1 or #bytes
      od:push(bytes:sub(pos, last))
      pos = last + 1
    else
      error("decoder failed: " .. tostring(od.err))
    end
  end
  return table.concat(pieces), pulls, od
end

-- Ogg pages built by hand, for streams no encoder writes.
local crc_table = {}
for i = 0, 255 do
  local r = bit.lshift(i, 24)
  for _ = 1, 8 do
    if bit.band(r, 0x80000000) ~= 0 then
      r = bit.bxor(bit.lshift(r, 1), 0x04C11DB7)
    else
      r = bit.lshift(r, 1)
    end
  end
  crc_table[i] = r
end

local function u32(v)
  v = v % 4294967296
  return char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256,
    math.floor(v / 16777216) % 256)
end

-- One page: `segments` is the lacing list, `body` the bytes it covers.
local function page(opts, segments, body)
  local head = "OggS" .. char(opts.version or 0, opts.flags or 0) .. string.rep("\0", 8) ..
    u32(opts.serial or 1) .. u32(opts.seq or 0)
  local tail = char(#segments) .. char(unpack(segments)) .. body
  local c = 0
  for _, s in ipairs({ head, "\0\0\0\0", tail }) do
    for i = 1, #s do
      c = bit.bxor(bit.lshift(c, 8), crc_table[bit.bxor(bit.rshift(c, 24), byte(s, i))])
    end
  end
  return head .. u32(c) .. tail
end

-- The first page of a real stream, and its serial number.
local function first_page(bytes)
  local nsegs = byte(bytes, 27)
  local size = 27 + nsegs
  for i = 1, nsegs do size = size + byte(bytes, 27 + i) end
  local s1, s2, s3, s4 = byte(bytes, 15, 18)
  return bytes:sub(1, size), s1 + s2 * 256 + s3 * 65536 + s4 * 16777216
end

check.test("a new or just opened decoder asks for bytes and knows no stream", function()
  local od = ogg.create()
  check.same({ od.channels, od.rate, od.err }, { 0, 0, nil })
  check.eq(od:open(), od)
  check.same({ od.channels, od.rate, od.err }, { 0, 0, nil })
  check.eq(od:pull(), nil)
  check.eq(od.err, "push")
  od:push(nil)
  check.eq(od.err, "push", "push(nil) does nothing")
  od:push(false)
  check.eq(od.err, "push", "push(false) does nothing")
  od:push("")
  check.eq(od.err, nil, "an empty push clears err")
  check.eq(od:pull(), nil)
  check.eq(od.err, "push")
end)

check.cases("every sample once, in whole or in slices", {
  { name = "mono", stream = "mono", max_frames = 4096 },
  { name = "stereo", stream = "stereo", max_frames = 2048 },
  { name = "six channels", stream = "six", max_frames = 682, reaches_limit = true },
}, function(c)
  local s = streams[c.stream]
  local whole, pulls, od = decode(s.bytes)
  check.eq(od.channels, s.channels)
  check.eq(od.rate, s.rate)
  check.eq(#whole, s.frames * s.channels * 2, "all frames")
  local largest = 0
  for _, p in ipairs(pulls) do
    check.eq(p.bytes % (s.channels * 2), 0, "whole frames")
    largest = math.max(largest, p.bytes)
  end
  check.ok(largest <= c.max_frames * s.channels * 2, "at most the frame limit: " .. largest)
  if c.reaches_limit then check.eq(largest, c.max_frames * s.channels * 2) end
  local sliced = decode(s.bytes, 4096)
  check.ok(sliced == whole, "4096-byte pushes give the same samples")
  check.ok(decode(s.bytes, 1000) == whole, "1000-byte pushes give the same samples")
end)

check.test("'end' marks the audio of the last page; then only 'push'", function()
  local s = streams["stereo"]
  local _, pulls, od = decode(s.bytes, 4096)
  local first_end
  for i, p in ipairs(pulls) do
    if p.err == "end" then
      first_end = first_end or i
    else
      check.ok(not first_end, "pull " .. i .. " after an 'end' pull is not marked")
    end
  end
  check.ok(first_end and first_end > 1, "some pulls are marked 'end'")
  check.ok(first_end < #pulls, "the last page holds more than one pull")
  for _ = 1, 3 do
    check.eq(od:pull(), nil)
    check.eq(od.err, "push")
    od:push("")
  end
end)

check.test("channels and rate come with the identification header", function()
  local s = streams["stereo"]
  local head = first_page(s.bytes)
  local od = ogg.create():open()
  od:push(head)
  check.eq(od:pull(), nil)
  check.same({ od.channels, od.rate, od.err }, { 2, 44100, "push" })
  od:push(s.bytes:sub(#head + 1))
  local d = od:pull()
  check.eq(type(d), "string")
  check.eq(od.err, nil)
end)

check.test("bytes before the first page: one error, then the stream", function()
  local s = streams["mono"]
  local want = decode(s.bytes)
  local od = ogg.create():open()
  od:push("these bytes are not an Ogg page at all\n" .. s.bytes)
  check.eq(od:pull(), nil)
  check.eq(od.err, "Corrupt or missing data in bitstream.")
  local got = decode("", nil, od)
  check.ok(got == want, "the samples after the garbage")
end)

check.test("a chained stream plays its first logical stream only", function()
  local a, b = streams["stereo"].bytes, streams["stereo2"].bytes
  local want = decode(a)
  local got, _, od = decode(a .. b, 4096)
  check.eq(#got, #want)
  check.ok(got == want, "first stream's samples")
  check.eq(od.err, "push")
end)

check.test("close forgets the stream; open starts a new one", function()
  local od = ogg.create():open()
  decode(streams["stereo"].bytes, nil, od)
  check.eq(od:close(), od)
  check.same({ od.channels, od.rate, od.err }, { 0, 0, "push" }, "err keeps its value")
  od:open()
  local got = decode(streams["mono"].bytes, 4096, od)
  check.ok(got == decode(streams["mono"].bytes), "a new file from its start")
  check.eq(od.channels, 1)
  -- open again in the middle of a stream
  od:open()
  od:push(streams["six"].bytes:sub(1, 5000))
  od:pull()
  od:open()
  check.same({ od.channels, od.rate }, { 0, 0 })
  check.ok(decode(streams["stereo2"].bytes, nil, od) == decode(streams["stereo2"].bytes))
end)

local real_head, real_serial = first_page(streams["mono"].bytes)
local unfinished = {}
for i = 1, 255 do unfinished[i] = 0 end
check.cases("streams the decoder refuses", {
  { name = "not Vorbis", bytes = page({ flags = 2 }, { 16 }, "\1Speex   nothing"),
    err = "This Ogg bitstream does not contain Vorbis audio data." },
  { name = "first page of an unknown version", bytes = page({ flags = 2, version = 1 }, { 4 }, "\1abc"),
    err = "Error reading first page of Ogg bitstream data." },
  { name = "first page without a whole packet", bytes = page({ flags = 2 }, { 255 }, string.rep("x", 255)),
    err = "Error reading initial header packet." },
  { name = "garbage where the comment header goes",
    bytes = real_head .. page({ serial = real_serial, seq = 1 }, { 9 }, "\3nonsense"),
    err = "Corrupt secondary header." },
}, function(c)
  local od = ogg.create():open()
  od:push(c.bytes)
  check.eq(od:pull(), nil)
  check.eq(od.err, c.err)
  -- the decoder goes on: asking for bytes or failing, never crashing
  od:push("")
  check.eq(od:pull(), nil)
  od:push(streams["mono"].bytes)
  for _ = 1, 20 do od:pull() end
end)

check.test("pushing and pulling need an open decoder", function()
  local od = ogg.create()
  check.raises(function() od:pull() end, "dogg is not open")
  check.raises(function() od:push("x") end, "dogg is not open")
  od:open()
  od:push(streams["mono"].bytes)
  check.eq(type(od:pull()), "string")
  od:close()
  check.raises(function() od:pull() end, "dogg is not open")
  check.raises(function() od:push("x") end, "dogg is not open")
  od:close()
  od:push(nil) -- calls nothing
end)

check.test("the core: boxes, destroy twice, argument forms", function()
  local box = core.create()
  check.eq(type(box), "userdata")
  core.open(box)
  core.push(box, 12345) -- a number adds its string form
  core.push(box, streams["mono"].bytes)
  check.eq(core.pull(box), nil)
  check.eq(core.info(box).err, "Corrupt or missing data in bitstream.")
  core.push(box, {}) -- adds nothing, clears err
  check.eq(core.info(box).err, nil)
  local t = {}
  check.eq(core.info(box, t), t)
  check.same(t, { channels = 0, rate = 0 })
  check.eq(select("#", core.push(box, "")), 0)
  core.destroy(box)
  core.destroy(box)
  for _, name in ipairs({ "open", "close", "push", "pull", "info" }) do
    check.raises(function() core[name](box, "") end, "dogg is null", name)
  end
  for _, name in ipairs({ "open", "close", "push", "pull", "info", "destroy" }) do
    check.raises(function() core[name]({}) end, "dogg*ptr", name)
    check.raises(function() core[name](io.stdout) end, "dogg*ptr", name)
  end
  local od = ogg.create()
  od:destroy()
  check.raises(function() od:open() end, "dogg is null")
end)

check.done()
