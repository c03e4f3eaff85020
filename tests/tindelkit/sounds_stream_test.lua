-- The sound manager's streams heard through OpenAL Soft's wave-file back
-- end: Ogg music that plays and loops, speech queued during music, a queue
-- that fills without playing, a stream that goes on after stop and start,
-- and damaged music files.
--
-- The output is mono at 32768 Hz with the "point" resampler: music at
-- 32768 Hz comes out sample for sample (a stereo frame as the sum of its
-- two samples) and speech at 16384 Hz with every sample twice.
local check = require "check"
local alwave = require "alwave"
local ogg = require "morvex.ogg"

local RATE = 32768
local SKIPPED = "Corrupt or missing data in bitstream."

local voice_dir = check.build .. "/data/kvoices"
assert(check.read(voice_dir .. "/cmu_us_slt/model_data.idx"), "voice model files not built")
local dir = check.tmpdir("streams")
os.execute("mkdir -p " .. check.quote(dir .. "/data") .. " && ln -s " .. check.quote(voice_dir)
  .. " " .. check.quote(dir .. "/data/kvoices"))

local function sh(cmd)
  local r = check.run({ cmd = cmd, cwd = dir })
  assert(r.status == 0, cmd .. ": " .. r.err)
end

-- Stereo sweeps with noise, 1.2 s, encoded finely enough to fill several
-- pages, and a mono sweep of 0.6 s, both at 32768 Hz.  Their peaks stay
-- well below full scale, where OpenAL Soft's output limiter would step in.
sh("sox -n -r 32768 -c 2 -b 16 data/sweep.wav synth 1.2 sine 200-1800 sine 700-300"
  .. " synth pinknoise mix vol 0.3")
sh("sox -n -r 32768 -c 1 -b 16 data/hum.wav synth 0.6 sine 300-900 vol 0.5")
sh("oggenc -Q -q 8 -o data/sweep.ogg data/sweep.wav && oggenc -Q -o data/hum.ogg data/hum.wav")

-- Damaged copies of the sweep: bytes in the middle overwritten (that page
-- is lost, the rest plays), the first page overwritten (its headers are
-- lost), and a file that is not Ogg at all.
local sweep_bytes = check.read(dir .. "/data/sweep.ogg")
local mid = math.floor(#sweep_bytes / 2)
check.write(dir .. "/data/damaged.ogg",
  sweep_bytes:sub(1, mid) .. string.rep("\85", 300) .. sweep_bytes:sub(mid + 301))
check.write(dir .. "/data/headless.ogg", string.rep("\85", 40) .. sweep_bytes:sub(41))
check.write(dir .. "/data/noise.ogg", string.rep("not a page of Ogg ", 2000))

-- What a whole file decodes to, as the output should have it: the mono
-- samples, or each stereo frame's sum.  Bytes skipped to find a page are
-- passed over; the decode ends when the bytes are used up.
local function decode(bytes)
  local od = ogg.create():open()
  od:push(bytes)
  local out, asks = {}, 0
  while asks < 2 do
    local dat = od:pull()
    if dat then
      asks = 0
      local s = alwave.samples(dat)
      if od.channels == 2 then
        for i = 1, #s, 2 do out[#out + 1] = s[i] + s[i + 1] end
      else
        for i = 1, #s do out[#out + 1] = s[i] end
      end
    elseif od.err == "push" then
      asks = asks + 1
      od:push("")
    elseif od.err ~= SKIPPED then
      error("decoding: " .. tostring(od.err))
    end
  end
  od:destroy()
  return out
end

local sweep = decode(sweep_bytes)
local hum = decode(check.read(dir .. "/data/hum.ogg"))

-- How many samples of `got` from index `at` on equal `want` from index
-- `from` on (each may be 1 off: OpenAL Soft mixes in floating point).
local function matching(got, at, want, from)
  local n = 0
  while want[from + n] and got[at + n] and math.abs(got[at + n] - want[from + n]) <= 1 do
    n = n + 1
  end
  return n
end

local function part(list, from, to)
  local t = {}
  for i = from, math.min(to, #list) do t[#t + 1] = list[i] end
  return t
end

-- Where `want` from index `from` on begins in `got` after index `after`
-- (1-based), judged by its first 1000 samples.
local function find(got, want, from, after)
  local probe = part(want, from, from + 999)
  local tail = part(got, after + 1, #got)
  local off = alwave.find_run(tail, probe, 1)
  return off and after + off + 1
end

local function silent(got, from, to, label)
  for i = from, to do
    if math.abs(got[i]) > 1 then
      check.eq(got[i], 0, label .. ": sample " .. i .. " should be silent")
    end
  end
end

-- The child: the manager baked with an OpenAL face that notes every
-- buffer it fills (and calls `before_state`, when the script sets it,
-- before each question of a source's state), a queue and its channel, and
-- `run`, which updates the
-- streams every 2 ms until `stop_when()` is true or the stream has played
-- everything.  `report()` prints each noted buffer as "buffer <format>
-- <rate> <bytes>" and writes the bytes of buffer i to "buffer<i>".
local PRELUDE = [[
local al = require "al"
local tostr = require("morvex.pack.core").tostring
local nanosleep = require("posix_c").nanosleep
local filled = {}
local before_state -- a script may set it: called before the manager asks a source's state
local spy = setmetatable({
  BufferData = function(b, fmt, data, size, freq)
    filled[#filled + 1] = { fmt = fmt, freq = freq, bytes = type(data) == "string" and data or tostr(data) }
    return al.BufferData(b, fmt, data, size, freq)
  end,
  GetSource = function(s, what)
    if what == al.SOURCE_STATE and before_state then before_state(s) end
    return al.GetSource(s, what)
  end,
}, { __index = al })
local sounds = require("morvex.tindelkit.sounds").bake({ al = spy })
sounds.setup()
local q, chan = sounds.queues[1], sounds.strs[1]
local function finished()
  return not q.og and not (q.oggs and q.oggs[1]) and not (q.talks and q.talks[1])
    and not chan.full[1] and not chan.held
end
local function nap() nanosleep({ tv_sec = 0, tv_nsec = 2000000 }) end
-- The mixer writes a period to the file after it has mixed it: once a
-- short silence played after the stream has ended, the stream's end is in
-- the file.
local function settle()
  local b, s = al.GenBuffer(), al.GenSource()
  al.BufferData(b, al.FORMAT_MONO16, string.rep("\0", 2048), 2048, 32768)
  al.Source(s, al.BUFFER, b)
  al.SourcePlay(s)
  while al.GetSource(s, al.SOURCE_STATE) == al.PLAYING do nap() end
  al.DeleteSource(s)
  al.DeleteBuffer(b)
end
local function run(stop_when)
  for _ = 1, 5000 do
    if stop_when then
      if stop_when() then return end
    elseif finished() then
      return settle()
    end
    sounds.update()
    nap()
  end
  error("the stream did not finish")
end
local function processed()
  return al.GetSource(chan.source, al.BUFFERS_PROCESSED) > 0
end
local function report()
  for i, f in ipairs(filled) do
    print("buffer", al[f.fmt], f.freq, #f.bytes)
    local out = assert(io.open("buffer" .. i, "wb"))
    out:write(f.bytes)
    out:close()
  end
end
]]

-- Plays the child `script` (after the prelude) in the fixture directory;
-- returns the output samples, the child's run and the buffers it noted.
local function play(script)
  local got, r = alwave.play(dir, PRELUDE .. script, {}, { frequency = RATE, resampler = "point", cwd = dir })
  check.eq(r.err:match("AL lib: %(EE%)[^\n]*"), nil)
  local buffers = {}
  for fmt, freq, size in r.out:gmatch("buffer\t(%S+)\t(%d+)\t(%d+)") do
    local i = #buffers + 1
    buffers[i] = { fmt = fmt, freq = tonumber(freq), size = tonumber(size),
      samples = alwave.samples(check.read(dir .. "/buffer" .. i)) }
  end
  return got.samples, r, buffers
end

check.test("music plays whole, and with ogg_loop again at once, from one read of its file", function()
  local got, r, buffers = play([[
    local zips = require "morvex.zips"
    local readfile, reads = zips.readfile, 0
    zips.readfile = function(...) reads = reads + 1 return readfile(...) end
    local ogg = require "morvex.ogg"
    local create, opened = ogg.create, 0
    -- The loop is turned off as the music starts again, before that time
    -- can end: how much an update decodes depends on how fast it runs.
    ogg.create = function()
      opened = opened + 1
      if opened == 2 then q.ogg_loop = false end
      return create()
    end
    q.oggs, q.ogg_loop, q.state = { "hum" }, true, "play_queue"
    run()
    print("opened", opened)
    report()
    print("reads", reads)
    sounds.clean()
  ]])
  check.contains(r.out, "reads\t1\n")
  check.contains(r.out, "opened\t2\n")
  for _, b in ipairs(buffers) do
    check.same({ b.fmt, b.freq }, { "FORMAT_MONO16", RATE })
  end
  local at = find(got, hum, 1, 0)
  check.ok(at, "the music is in the output")
  silent(got, 1, at - 1, "before the music")
  local twice = {}
  for i = 1, 2 * #hum do twice[i] = hum[(i - 1) % #hum + 1] end
  check.eq(matching(got, at, twice, 1), #twice, "the music twice over, with no gap")
  silent(got, at + #twice, #got, "after the second time")
end)

-- On a slow machine the source can play out its queue between the
-- manager's count of played buffers and its question of the source's
-- state; here it always does.  Playing again must not repeat what it
-- played.
check.test("a source that runs dry during an update plays nothing twice", function()
  local got, r = play([[
    before_state = function(s)
      for _ = 1, 2000 do
        if al.GetSource(s, al.SOURCE_STATE) ~= al.PLAYING then return end
        nap()
      end
      error("the source played on for 4 s")
    end
    q.oggs, q.state = { "hum" }, "play_queue"
    local passes = 0
    run(function() passes = passes + 1 return finished() or passes > 40 end)
    settle()
    print("finished", finished())
    sounds.clean()
  ]])
  check.eq(r.err, "")
  check.contains(r.out, "finished\ttrue\n")
  local at = find(got, hum, 1, 0)
  check.ok(at, "the music is in the output")
  silent(got, 1, at - 1, "before the music")
  -- Each time the source ran dry the output holds a gap; what is heard is
  -- the music once, in order.
  local pos, from = at, 1
  while from <= #hum do
    local n = matching(got, pos, hum, from)
    check.ok(n > 0, "the music goes on from its sample " .. from .. " after sample " .. pos)
    from, pos = from + n, pos + n
    if from <= #hum then
      local next_at = find(got, hum, from, pos - 1)
      check.ok(next_at, "the music's sample " .. from .. " is heard")
      silent(got, pos, next_at - 1, "in a gap")
      pos = next_at
    end
  end
  silent(got, pos, #got, "after the music")
end)

check.test("speech queued during music plays after the music queued, then the music goes on", function()
  local got, r, buffers = play([[
    q.oggs, q.state = { "sweep" }, "play_queue"
    run(processed)
    q.talks = { "Hello there." }
    run()
    report()
    sounds.clean()
  ]])
  -- the buffers as they were filled: music, the line, the rest of the music
  local kinds, before, line = {}, 0, nil
  for _, b in ipairs(buffers) do
    if b.freq == 16384 then
      check.eq(b.fmt, "FORMAT_MONO16")
      check.eq(line, nil, "one buffer of speech")
      line = b.samples
    else
      check.same({ b.fmt, b.freq }, { "FORMAT_STEREO16", RATE })
      if not line then before = before + b.size / 4 end
    end
    kinds[#kinds + 1] = b.freq == 16384 and "talk" or "music"
  end
  check.ok(line, "the line was spoken: " .. table.concat(kinds, " "))
  check.ok(before > 0 and before < #sweep, "music before the line: " .. before)

  local at = find(got, sweep, 1, 0)
  check.ok(at, "the music starts")
  check.eq(matching(got, at, sweep, 1), before, "the music queued before the line plays")
  local twice = {}
  for i, v in ipairs(line) do twice[2 * i - 1], twice[2 * i] = v, v end
  local talk_at = find(got, twice, 1, at + before - 1)
  check.ok(talk_at, "the line is heard after that music")
  silent(got, at + before, talk_at - 1, "between the music and the line")
  check.eq(matching(got, talk_at, twice, 1), #twice, "the whole line")
  local rest_at = find(got, sweep, before + 1, talk_at + #twice - 1)
  check.ok(rest_at, "the music goes on after the line")
  silent(got, talk_at + #twice, rest_at - 1, "between the line and the music")
  check.eq(matching(got, rest_at, sweep, before + 1), #sweep - before, "the rest of the music")
end)

check.test("a queue that is not play_queue fills but stays silent until it is", function()
  local got, r = play([[
    q.oggs = { "hum" }
    local passes = 0
    run(function() passes = passes + 1 return passes > 150 end)
    print("waiting", #chan.full, al.GetSource(chan.source, al.BUFFERS_QUEUED),
      al[al.GetSource(chan.source, al.SOURCE_STATE)])
    q.state = "play_queue"
    run()
    sounds.clean()
  ]])
  check.contains(r.out, "waiting\t2\t2\tINITIAL\n") -- 0.6 s of music fills two buffers
  local at = find(got, hum, 1, 0)
  check.ok(at, "the music plays once the queue plays")
  check.ok(at > RATE * 0.25, "after the silent passes: " .. tostring(at))
  silent(got, 1, at - 1, "while the queue did not play")
  check.eq(matching(got, at, hum, 1), #hum, "the music from its start")
end)

check.test("after stop and start the stream goes on from its decoder's position", function()
  local got, r = play([[
    q.oggs, q.state = { "sweep" }, "play_queue"
    run(processed)
    sounds.update() -- the played buffer comes back and is filled again
    local frames = 0
    for _, f in ipairs(filled) do frames = frames + #f.bytes / 4 end
    print("decoded", frames)
    -- the wave back end starts its file again when the device reopens
    sounds.stop()
    sounds.start()
    chan = sounds.strs[1]
    run()
    sounds.clean()
  ]])
  local decoded = tonumber(r.out:match("decoded\t(%d+)"))
  check.ok(decoded and decoded > 0 and decoded < #sweep, "decoded before stop: " .. tostring(decoded))
  check.eq(find(got, sweep, 1, 0), nil, "the start of the music is not played again")
  local at = find(got, sweep, decoded + 1, 0)
  check.ok(at, "the music goes on after start")
  silent(got, 1, at - 1, "before it goes on")
  check.eq(matching(got, at, sweep, decoded + 1), #sweep - decoded, "the rest of the music")
end)

check.test("damaged music plays what it can; a file that cannot play makes way for the next", function()
  local got, r = play([[
    q.oggs, q.state = { "headless", "noise", "damaged" }, "play_queue"
    run()
    sounds.clean()
  ]])
  check.contains(r.out, "cannot play music\tdata/headless.ogg\tError reading initial header packet.\n")
  check.contains(r.out, "cannot play music\tdata/noise.ogg\tno sound in the file\n")
  local damaged = decode(check.read(dir .. "/data/damaged.ogg"))
  local head = matching(damaged, 1, sweep, 1)
  check.ok(head > #sweep / 4 and head < #sweep, "the damaged file decodes alike up to the damage: " .. head)
  local tail = 4000
  check.eq(matching(damaged, #damaged - tail + 1, sweep, #sweep - tail + 1), tail,
    "and alike again after it")
  local at = find(got, damaged, 1, 0)
  check.ok(at, "the damaged file plays")
  silent(got, 1, at - 1, "before it")
  check.eq(matching(got, at, damaged, 1), #damaged, "all of it that decodes")
  silent(got, at + #damaged, #got, "after it")
end)

check.done()
