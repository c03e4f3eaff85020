-- The sound manager over OpenAL Soft with no sound card: sounds by id and
-- their buffers, the effect channels, stop and start, and the manager with
-- sounds disabled, on the null back end; what five beeps sound like, on
-- the wave-file back end.
local check = require "check"
local alwave = require "alwave"
check.rerun_with({ ALSOFT_DRIVERS = "null", ALSOFT_CONF = false })

local al = require "al"
local kit = require "morvex.tindelkit"
local ksounds = require "morvex.tindelkit.sounds"

-- The test runs in its scratch directory: data/ holds the fixtures and a
-- link to the voice model files the build writes.
local voice_dir = check.build .. "/data/kvoices"
assert(check.read(voice_dir .. "/cmu_us_slt/model_data.idx"), "voice model files not built")
os.execute("rm -rf data && mkdir -p data && ln -s " .. check.quote(voice_dir) .. " data/kvoices")

local function sh(cmd)
  local r = check.run({ cmd = cmd })
  assert(r.status == 0, cmd .. ": " .. r.err)
end

-- Little-endian 16-bit mono PCM WAV bytes of a list of samples.
local function wav(samples, rate)
  local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
  local function u32(v) return u16(v % 65536) .. u16(math.floor(v / 65536)) end
  local pcm = {}
  for i, v in ipairs(samples) do pcm[i] = u16(v < 0 and v + 65536 or v) end
  pcm = table.concat(pcm)
  return "RIFF" .. u32(36 + #pcm) .. "WAVE" .. "fmt " .. u32(16) .. u16(1) .. u16(1)
    .. u32(rate) .. u32(rate * 2) .. u16(2) .. u16(16) .. "data" .. u32(#pcm) .. pcm
end

local function level(value, n)
  local t = {}
  for i = 1, n do t[i] = value end
  return t
end

sh("sox -n -r 22050 -c 1 -b 16 data/click.wav synth 0.05 sine 880")
sh("sox -n -r 11025 -c 2 -b 16 data/pair.wav synth 0.02 sine 440")
sh("sox -n -r 8000 -c 1 -e ima-adpcm data/adpcm.wav synth 0.02 sine 440")
check.write("data/text.wav", "this is not a sound file, only words")
check.write("data/empty.wav", "RIFF\4\0\0\0WAVE")
check.write("data/nofmt.wav", "RIFF\16\0\0\0WAVEdata\4\0\0\0abcd")

-- Captures what print prints while fn runs.
local function printed(fn)
  local lines, print0 = {}, print
  print = function(...) lines[#lines + 1] = table.concat({ ... }, "\t") end
  local ok, err = pcall(fn)
  print = print0
  if not ok then error(err, 0) end
  return lines
end

local function buffer_info(b)
  return { size = al.GetBuffer(b, al.SIZE), freq = al.GetBuffer(b, al.FREQUENCY),
    bits = al.GetBuffer(b, al.BITS), channels = al.GetBuffer(b, al.CHANNELS) }
end

check.test("baking reads its options and opens nothing", function()
  local opts = {}
  local s = ksounds.bake(opts)
  check.eq(s.opts, opts)
  check.eq(s.prefix, "data/")
  check.eq(s.postfix, ".wav")
  check.eq(s.sfxmax, 4)
  check.eq(s.strmax, 2)
  check.eq(s.beep_idx, 1)
  check.eq(s.context, nil)
  check.same(s.data, {})
  check.same(s.sfxs, {})
  check.same(s.strs, {})
  check.same(s.queues, { {}, {} })
  local zip = {}
  local s2 = ksounds.bake({ sodprefix = "snd/", sodpostfix = ".wave", sfxmax = 2, strmax = 1,
    zip = zip, tindel = "owner" })
  check.same({ s2.prefix, s2.postfix, s2.sfxmax, s2.strmax, #s2.queues },
    { "snd/", ".wave", 2, 1, 1 })
  check.eq(s2.zip, zip)
  check.eq(s2.tindel, "owner")
end)

check.cases("bad channel counts are refused at bake", {
  { opts = { sfxmax = 2.5 }, want = "sfxmax must be a whole number from 0, got 2.5" },
  { opts = { strmax = -1 }, want = "strmax must be a whole number from 0, got -1" },
  { opts = { sfxmax = "4" }, want = "sfxmax must be a whole number from 0, got string" },
}, function(c)
  check.raises(function() ksounds.bake(c.opts) end, c.want)
end)

check.test("setup opens the device: listener, effect and stream channels", function()
  local s = ksounds.bake({ sfxmax = 3 })
  s.setup()
  check.eq(s.al, al)
  check.eq(s.alc, require "alc")
  check.eq(type(s.context.context), "userdata")
  check.same({ al.GetListener(al.ORIENTATION) }, { 0, 0, -1, 0, 1, 0 })
  check.same({ al.GetListener(al.POSITION) }, { 0, 0, 0 })
  check.eq(#s.sfxs, 3)
  check.eq(#s.strs, 2)
  local sources = {}
  for _, list in ipairs({ s.sfxs, s.strs }) do
    for i, ch in ipairs(list) do
      check.eq(ch.idx, i)
      sources[#sources + 1] = ch.source
      check.same({ al.GetSource(ch.source, al.PITCH), al.GetSource(ch.source, al.GAIN),
        al.GetSource(ch.source, al.LOOPING) }, { 1, 1, al.FALSE })
      check.same({ al.GetSource(ch.source, al.POSITION) }, { 0, 0, 0 })
    end
  end
  for _, chan in ipairs(s.strs) do
    check.eq(#chan.buffers, 3)
    check.same(chan.empty, chan.buffers)
    check.same(chan.full, {})
  end
  check.eq(al.GetError(), al.NO_ERROR)
  local context = s.context
  s.start() -- open already: nothing happens
  check.eq(s.context, context)
  check.eq(#s.sfxs, 3)
  s.clean()
  check.eq(s.context, nil)
  s.clean() -- closed already
end)

local s = ksounds.bake({})
s.setup()

check.test("load reads a WAV into a buffer under its id", function()
  local rec
  local lines = printed(function() rec = s.load("click") end)
  check.same(lines, { "loaded\tclick" })
  check.eq(s.get("click"), rec)
  check.eq(rec.filename, "click")
  check.eq(rec.loop, al.FALSE)
  check.same(buffer_info(rec.buff), { size = 2206, freq = 22050, bits = 16, channels = 1 })
  local pair = s.load("pair", "other")
  check.eq(s.get("other"), pair)
  check.eq(pair.filename, "pair")
  check.same(buffer_info(pair.buff), { size = 220 * 4, freq = 11025, bits = 16, channels = 2 })
  -- an id that is loaded comes back as it is, whatever the file
  check.eq(s.load("no such file", "click"), rec)
  check.eq(s.load("click"), rec)
  check.same(printed(function() s.load("click") end), {})
  s.unload("click")
  s.unload("other")
  check.eq(s.get("click"), nil)
end)

check.test("loads takes names at numeric keys and ids at other keys", function()
  s.loads({ "click", "pair", third = "click" })
  check.eq(s.get("click").filename, "click")
  check.eq(s.get("pair").filename, "pair")
  check.eq(s.get("third").filename, "click")
  check.ok(s.get("third") ~= s.get("click"), "a record of its own")
  for _, id in ipairs({ "click", "pair", "third" }) do s.unload(id) end
end)

check.cases("a sound file that cannot be loaded stores nothing", {
  { name = "missing", file = "nothing", want = "cannot read sound file data/nothing.wav" },
  { name = "not a WAV", file = "text", want = "data/text.wav: no sound in the file" },
  { name = "data before its format", file = "nofmt", want = "data/nofmt.wav: unknown format in wav loader" },
  { name = "ADPCM", file = "adpcm", want = "data/adpcm.wav: ADPCM not suported in wav loader" },
  { name = "no sound in it", file = "empty", want = "data/empty.wav: no sound in the file" },
  { name = "not a name", file = {}, want = "load: a file name expected, got table" },
}, function(c)
  check.raises(function() s.load(c.file, "id") end, c.want)
  check.eq(s.get("id"), nil)
end)

local speak = require "morvex.speak"

check.test("load_speak speaks a text into a buffer at 16744 Hz", function()
  local rec = s.load_speak("Hello.")
  check.eq(s.get("Hello."), rec)
  check.same(rec.filename, { text = "Hello." })
  check.eq(rec.loop, al.FALSE)
  local info = buffer_info(rec.buff)
  check.same({ info.freq, info.bits, info.channels }, { 16744, 16, 1 })
  -- flite's excitation is random: the same line may differ by a few samples
  local _, size = speak.text("Hello.")
  check.near(info.size, size, 400)
  local tab = { text = "Yes." }
  local yes = s.load_speak(tab, "yes")
  check.eq(yes.filename, tab)
  check.eq(s.load_speak("anything", "yes"), yes)
  check.raises(function() s.load_speak({}) end, "load_speak: a text, or a table with a text")
  check.raises(function() s.load_speak(nil) end, "load_speak: a text, or a table with a text")
  s.unload("Hello.")
  s.unload("yes")
end)

check.test("five beeps on four channels take channels 1, 2, 3, 4, 1", function()
  local recs = {}
  for i = 1, 5 do
    check.write("data/lvl" .. i .. ".wav", wav(level(1000 * i, 4000), 8000))
    recs[i] = s.load("lvl" .. i)
  end
  local on = {}
  for i = 1, 5 do
    s.beep(recs[i])
    on[i] = s.beep_idx
  end
  check.same(on, { 2, 3, 4, 1, 2 })
  local holds = {}
  for i, ch in ipairs(s.sfxs) do
    for k, rec in ipairs(recs) do
      if al.GetSource(ch.source, al.BUFFER) == rec.buff then holds[i] = k end
    end
    check.eq(al.GetSource(ch.source, al.SOURCE_STATE), al.PLAYING, "channel " .. i)
  end
  check.same(holds, { 5, 2, 3, 4 })
  check.raises(function() s.beep(nil) end, "beep: a loaded sound record expected, got nil")
  check.raises(function() s.beep(s.get("no such id")) end, "beep: a loaded sound record expected")
  -- unloading a sound that plays takes it off its channel first
  s.unload("lvl5")
  check.eq(al.GetSource(s.sfxs[1].source, al.BUFFER), 0)
  check.eq(al.GetSource(s.sfxs[1].source, al.SOURCE_STATE), al.STOPPED)
  check.eq(al.GetError(), al.NO_ERROR)
  check.eq(recs[5].buff, nil)
  for i = 1, 4 do s.unload("lvl" .. i) end
  check.eq(al.GetError(), al.NO_ERROR)
end)

check.test("after stop and start every sound is back under its id", function()
  s.load("click")
  s.load("click", "again")
  s.load("pair", "two")
  s.load_speak({ text = "Once more." }, "line")
  local before = {}
  for _, id in ipairs({ "click", "again", "two" }) do
    before[id] = buffer_info(s.get(id).buff)
  end
  local q = s.queues[1]
  q.oggs, q.talks = { "kept" }, { "kept too" }
  s.stop()
  check.eq(s.context, nil)
  check.same(s.sfxs, {})
  check.same(s.strs, {})
  check.same(s.data, {})
  check.same(s.remember, { click = "click", again = "click", two = "pair", line = { text = "Once more." } })
  -- while the device is closed a beep does nothing and a load waits for start
  s.beep({ buff = 1 })
  s.beep(nil)
  s.update()
  check.eq(s.load("pair", "late"), nil)
  check.eq(s.load_speak("Later.", "later"), nil)
  check.eq(s.get("late"), nil)
  printed(function() s.start() end)
  check.eq(s.remember, nil)
  check.eq(s.queues[1], q)
  check.same(q.oggs, { "kept" })
  check.same(q.talks, { "kept too" })
  check.eq(#s.sfxs, 4)
  check.eq(#s.strs, 2)
  for id, info in pairs(before) do
    check.same(buffer_info(s.get(id).buff), info, id)
  end
  check.eq(s.get("again").filename, "click")
  check.same(s.get("line").filename, { text = "Once more." })
  local line = buffer_info(s.get("line").buff)
  check.same({ line.freq, line.bits, line.channels }, { 16744, 16, 1 })
  check.ok(line.size > 20000, "the line is spoken again: " .. line.size)
  check.eq(s.get("late").filename, "pair")
  check.same(s.get("later").filename, { text = "Later." })
  s.beep(s.get("again"))
  check.eq(al.GetError(), al.NO_ERROR)
  q.oggs, q.talks = nil, nil
  for _, id in ipairs({ "click", "again", "two", "line", "late", "later" }) do s.unload(id) end
end)

check.test("a sound unloaded between stop and start stays unloaded", function()
  printed(function()
    s.load("click", "kept")
    s.load("click", "dropped")
    s.load_speak("Gone.", "said")
  end)
  s.stop()
  s.unload("dropped")
  s.unload("said")
  check.eq(s.load("pair", "late"), nil, "waits for start")
  s.unload("late")
  local lines = printed(function() s.start() end)
  check.same(lines, { "loaded\tclick" })
  check.ok(s.get("kept"))
  check.same({ s.get("dropped"), s.get("said"), s.get("late") }, {})
  s.unload("kept")
end)

check.test("a load that fails on start leaves the ids not yet loaded noted", function()
  s.load("click")
  s.stop()
  s.remember.broken = "nothing"
  check.raises(function() printed(function() s.start() end) end, "cannot read sound file data/nothing.wav")
  check.ok(s.context, "the device is open")
  s.remember = nil
  s.unload("click")
end)

check.cases("bad queue contents raise clear errors on update", {
  { q = { talks = "Hello." }, want = "sounds: stream 1: talks must be a list of texts, got string" },
  { q = { talks = { {} } }, want = "sounds: stream 1: talks holds a table, not a text" },
  { q = { oggs = "theme" }, want = "sounds: stream 1: oggs must be a list of music names, got string" },
  { q = { oggs = { true } }, want = "sounds: stream 1: oggs holds a boolean, not a music name" },
  { q = { oggs = { "absent" } }, want = "sounds: stream 1: cannot read music file data/absent.ogg" },
  { q = { voice = 5, talks = { "Hi." } }, want = "sounds: stream 1: voice must be a table of voice settings, got number" },
  { q = { gain = "loud" }, want = "sounds: stream 1: gain must be a number, got string" },
  { q = { pitch = {} }, want = "sounds: stream 1: pitch must be a number, got table" },
  { q = { voice = { pitch = "high" }, talks = { "Hi." } }, want = "sounds: stream 1: pitch must be a number, got string",
    name = "a voice's pitch becomes the stream's" },
}, function(c)
  local q = s.queues[1]
  for k, v in pairs(c.q) do q[k] = v end
  check.raises(function() s.update() end, c.want)
  for k in pairs(c.q) do q[k] = nil end
  q.pitch = nil -- speech sets it from its voice
  s.update()
end)

check.test("a queue that does not play fills its three buffers", function()
  sh("sox -n -r 22050 -c 1 -b 16 data/hum.wav synth 3 sine 220 vol 0.3")
  sh("oggenc -Q -o data/hum.ogg data/hum.wav")
  local q, chan = s.queues[2], s.strs[2]
  q.oggs = { "hum" }
  s.update()
  check.eq(#chan.full, 3)
  check.same(chan.empty, {})
  check.same({ al.GetSource(chan.source, al.BUFFERS_QUEUED) }, { 3 })
  check.same({ al.GetSource(chan.source, al.SOURCE_STATE) }, { al.INITIAL })
  for _, b in ipairs(chan.full) do
    check.ok(al.GetBuffer(b, al.SIZE) >= 32768, "a full buffer")
    check.same({ al.GetBuffer(b, al.FREQUENCY), al.GetBuffer(b, al.CHANNELS) }, { 22050, 1 })
  end
  check.eq(q.fname, "hum")
  check.ok(q.og, "the decoder goes on")
  q.gain, q.pitch = 0.5, 1.25
  s.update()
  check.same({ al.GetSource(chan.source, al.GAIN), al.GetSource(chan.source, al.PITCH) }, { 0.5, 1.25 })
  q.gain, q.pitch, q.oggs = nil, nil, nil
  s.stop()
  check.eq(q.fname, "hum")
  check.ok(q.og, "the queue keeps its decoder")
  s.start()
  q.og:destroy()
  q.og, q.fname, q.fpdat = nil, nil, nil
end)

s.clean()

-- Sounds disabled, and no device at all ----------------------------------------

check.test("without an audio device baking the framework object fails clearly", function()
  local r = check.morvex_run({ "-e", [[
    local ok, err = pcall(require("morvex.tindelkit").bake, {})
    print(ok, err)
  ]] }, { env = { ALSOFT_DRIVERS = "no-such-driver" } })
  check.eq(r.status, 0, r.err)
  check.contains(r.out, "false\t")
  check.contains(r.out, "sounds: cannot open the audio device (disable_sounds runs without sound): ")
  check.contains(r.out, "alc*device*ptr expected, got nil")
end)

-- OpenAL Soft gives a device a fixed number of sources (256 by default; 4
-- here, through its configuration file).  Channels beyond that would get no
-- source and stay silent for good.
check.test("a device with too few sources for the channels fails to start clearly", function()
  check.write("sources4.conf", "[general]\nsources = 4\n")
  local r = check.morvex_run({ "-e", [[
    local ksounds = require "morvex.tindelkit.sounds"
    local s = ksounds.bake({ sfxmax = 3, strmax = 2 })
    print(pcall(s.setup))
    print("open", s.context ~= nil, #s.sfxs, #s.strs)
    s.sfxmax = 2
    s.setup()
    print("open", s.context ~= nil, #s.sfxs, #s.strs)
    local al = require "al"
    for _, ch in ipairs(s.sfxs) do io.write(ch.source > 0 and "sfx " or "none ") end
    for _, ch in ipairs(s.strs) do io.write(ch.source > 0 and "str " or "none ") end
    print()
    s.clean()
  ]] }, { env = { ALSOFT_DRIVERS = "null", ALSOFT_CONF = "sources4.conf" } })
  check.eq(r.status, 0, r.err)
  check.contains(r.out, "false\tsounds: the audio device gives only 4 sources, but 3 effect"
    .. " and 2 stream channels (sfxmax, strmax) need 5\n")
  check.contains(r.out, "open\tfalse\t0\t0\n")
  check.contains(r.out, "open\ttrue\t2\t2\n")
  check.contains(r.out, "sfx sfx str str \n")
end)

check.test("with disable_sounds nothing opens and every operation does nothing", function()
  local dir = check.tmpdir("off")
  local script = [[
    local kit = require "morvex.tindelkit"
    local tindel = kit.bake({ disable_sounds = 1 })
    local s = tindel.sounds
    local n = 0
    for _, name in ipairs({ "setup", "clean", "get", "set", "load", "load_speak", "loads",
        "unload", "beep", "queue_talk", "start", "stop", "update" }) do
      n = n + select("#", s[name]("click", "id"))
    end
    n = n + select("#", tindel.beep("click")) + select("#", tindel.update())
    tindel.stop()
    tindel.start()
    s.queues[1].oggs = { "theme" }
    tindel.update()
    print(n, s.context, s.get("click"), #s.sfxs)
  ]]
  check.tree(dir, { ["data/click.wav"] = wav(level(1000, 100), 8000) })
  for _, env in ipairs({
    { ALSOFT_DRIVERS = "no-such-driver" },
    { ALSOFT_DRIVERS = "wave", ALSOFT_CONF = check.write(dir .. "/wave.conf",
      "[wave]\nfile=" .. dir .. "/out.wav\n") },
  }) do
    local r = check.morvex_run({ "-e", script }, { cwd = dir, env = env })
    check.eq(r.status, 0, r.err)
    check.eq(r.out, "0\tnil\tnil\t0\n")
    check.eq(check.read(dir .. "/out.wav"), nil, "no device, so no output file")
  end
end)

check.test("the framework object bakes the manager and passes its calls on", function()
  local tindel = kit.bake({ sfxmax = 2 })
  local snd = tindel.sounds
  check.eq(snd.opts, tindel.opts)
  check.eq(snd.tindel, tindel)
  check.ok(snd.context, "baking opened the device")
  check.eq(#snd.sfxs, 2)
  snd.load("click")
  tindel.beep("click")
  check.eq(snd.beep_idx, 2)
  check.raises(function() tindel.beep("never loaded") end, "beep: a loaded sound record expected")
  tindel.stop()
  check.eq(snd.context, nil)
  tindel.beep("click")
  tindel.start()
  check.eq(snd.get("click").filename, "click")
  tindel.update()
  tindel.clean()
  check.eq(snd.context, nil)
end)

-- What the beeps sound like ------------------------------------------------------

check.test("a fifth beep cuts the first off: four sounds at most play at once", function()
  -- Five long sounds of constant levels 1000, 2000, 4000, 8000 and 16000:
  -- the output is their sum while they play together.
  local dir = check.tmpdir("beeps")
  local files = {}
  for i = 1, 5 do files["data/b" .. i .. ".wav"] = wav(level(1000 * 2 ^ (i - 1), 6000), 16000) end
  check.tree(dir, files)
  local got, r = alwave.play(dir, [[
    local s = require("morvex.tindelkit.sounds").bake({})
    s.setup()
    local recs = {}
    for i = 1, 5 do recs[i] = s.load("b" .. i) end
    for i = 1, 5 do s.beep(recs[i]) end
    local al = require "al"
    local nanosleep = require("posix_c").nanosleep
    local function playing()
      for _, ch in ipairs(s.sfxs) do
        if al.GetSource(ch.source, al.SOURCE_STATE) == al.PLAYING then return true end
      end
    end
    while playing() do nanosleep({ tv_sec = 0, tv_nsec = 2000000 }) end
    s.clean()
  ]], {}, { frequency = 16000, cwd = dir })
  check.eq(r.err:match("AL lib: %(EE%)[^\n]*"), nil)
  -- OpenAL Soft mixes in floating point: a level may come back 1 off.
  local function count_near(level)
    local n = 0
    for _, v in ipairs(got.samples) do
      if math.abs(v - level) <= 1 then n = n + 1 end
    end
    return n
  end
  -- channels 2 to 4 and channel 1's second sound: 2000 + 4000 + 8000 + 16000
  local together = count_near(30000)
  check.ok(together > 5000, "the four last sounds together: " .. together)
  check.eq(count_near(31000), 0, "the first and the fifth never play together")
  for _, v in ipairs(got.samples) do
    if v < -1 or v > 31001 then check.ok(false, "a level no four of the sounds sum to: " .. v) end
  end
end)

check.done()
