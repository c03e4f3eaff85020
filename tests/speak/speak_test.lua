-- Speech synthesis: the core before and during set-up, the face, and the
-- samples compared with what flite itself makes with the voice as Debian
-- ships it (model vectors built in).
local check = require "check"
local alwave = require "alwave"
local pack = require "morvex.pack.core"

local voice_dir = check.build .. "/data/kvoices/cmu_us_slt/"
local model_data = assert(check.read(voice_dir .. "model_data.bin"), "voice model files not built")
local model_idx = assert(check.read(voice_dir .. "model_data.idx"))
local raw_tool = check.build .. "/tests/speak/speak_raw"
local say_script = check.src .. "/tests/speak/say.lua"

local samples_of = alwave.samples

-- What the system should play for raw flite samples: three times louder,
-- clipped to +-32767, from the first sample louder than 1024 on; and how
-- many leading samples that cuts.
local function played(raw)
  local out, first = {}, nil
  for i, v in ipairs(raw) do
    local g = math.max(-32767, math.min(32767, 3 * v))
    if not first and (g > 1024 or g < -1024) then first = i end
    if first then out[#out + 1] = g end
  end
  return out, (first or #raw + 1) - 1
end

local function same_samples(got, want, label)
  check.eq(#got, #want, label .. ": sample count")
  for i = 1, #want do
    if got[i] ~= want[i] then
      check.eq(got[i], want[i], label .. ": sample " .. i)
    end
  end
end

-- Raw flite samples of a text with the given features ("-" keeps one).
local function raw_flite(text, mean, stddev, stretch)
  local r = check.run({ args = check.target(raw_tool, tostring(mean), tostring(stddev),
    tostring(stretch), text) })
  check.eq(r.status, 0, "speak_raw: " .. r.err)
  return samples_of(r.out)
end

-- The samples morvex.speak makes for a text in a fresh process.
local function spoken(text, voice_args)
  local out = check.tmpdir("say") .. "/samples"
  local words = { say_script, out, text }
  words[4] = voice_args
  local r = check.morvex_run(words, { cwd = check.build })
  check.eq(r.status, 0, "say.lua: " .. r.err)
  return samples_of(check.read(out))
end

local function expect_not_set_up(core)
  check.raises(function() core.text("hello") end, "speech is not set up")
  check.raises(function() core.voice({}) end, "speech is not set up")
end

-- In this process: the bare core, refused model files, then the face ----------

local core = require "morvex.speak.core"

check.test("the core is a plain table of four functions; test is text", function()
  check.eq(getmetatable(core), nil)
  for _, name in ipairs({ "setup", "voice", "text", "test" }) do
    check.eq(type(core[name]), "function", name)
  end
  check.eq(core.test, core.text)
end)

check.test("before setup nothing speaks", function()
  expect_not_set_up(core)
  check.raises(function() core.text({}) end, "string expected")
end)

-- Offsets of whole vectors (228 bytes each), as little-endian words.
local function index_of(offsets)
  return pack.save(offsets, "u32")
end

local frames = #model_idx / 4
local vector_bytes = #model_data / frames

check.cases("bad voice model files are refused", {
  { name = "index one frame short", data = model_data, idx = model_idx:sub(1, -5),
    want = "voice model index has 8872 entries, the voice has 8873 frames" },
  { name = "empty files", data = "", idx = "", want = "index has 0 entries" },
  { name = "data one byte short", data = model_data:sub(1, -2), idx = model_idx,
    want = "entry 8873 (offset 2022816) runs past the 2023043 bytes of model data" },
  { name = "an offset past the data", data = model_data,
    idx = model_idx:sub(1, 400) .. index_of({ #model_data }) .. model_idx:sub(405),
    want = "entry 101 (offset 2023044) runs past" },
  { name = "an offset past the data among spare entries", data = model_data,
    idx = model_idx .. index_of({ 0, #model_data - vector_bytes + 2 }),
    want = "entry 8875 (offset 2022818) runs past" },
  { name = "data in a full userdata holds its size", data = pack.alloc(228), idx = model_idx,
    want = "entry 2 (offset 228) runs past the 228 bytes" },
  { name = "data that is not bytes", data = 42, idx = model_idx, want = "string or userdata" },
  { name = "no index", data = model_data, want = "string or userdata" },
}, function(c)
  check.raises(function() core.setup(c.data, c.idx) end, c.want)
  expect_not_set_up(core)
end)

local zips = require "morvex.zips"
zips.ioprefix = check.build .. "/"
local printed = {}
local print0 = print
print = function(...) printed[#printed + 1] = table.concat({ ... }, "\t") end
local ok, speak = pcall(require, "morvex.speak")
print = print0

check.test("requiring the face reads the voice files and sets up", function()
  check.ok(ok, tostring(speak))
  check.same(printed, { "speak loaded \t" .. #model_data .. "\t" .. #model_idx })
  check.eq(speak.slt_data, model_data)
  check.eq(speak.slt_idxs, model_idx)
  check.eq(#model_idx, 8873 * 4)
  check.eq(vector_bytes, 114 * 2)
  for _, name in ipairs({ "voice", "text", "test" }) do check.eq(speak[name], core[name], name) end
  check.ok(speak.setup ~= core.setup, "the face has its own setup")
end)

check.test("text returns a full userdata of 16-bit samples and its size", function()
  local ud, size = speak.text("Hello world.")
  check.eq(type(ud), "userdata")
  check.eq(pack.sizeof(ud), size)
  check.ok(size > 16000 and size % 2 == 0, "size " .. size)
  local n = select(2, speak.text(1984))
  check.ok(n > 16000, "a number is spoken as its text")
  check.ok(select(2, speak.text("Grüße an das Café, naïve!")) >= 2, "bytes outside ASCII")
end)

check.cases("a line with nothing loud is one zero sample", {
  { text = "" }, { text = " " }, { text = "\n\t " },
}, function(c)
  local ud, size = speak.text(c.text)
  check.eq(size, 2)
  check.eq(pack.tostring(ud), "\0\0")
end)

check.test("a second setup through the face reads again and raises nothing", function()
  core.setup()
  core.setup("junk", "junk")
  printed = {}
  print = function(...) printed[#printed + 1] = table.concat({ ... }, "\t") end
  local ok, err = pcall(speak.setup)
  print = print0
  check.ok(ok, err)
  check.same(printed, { "speak loaded \t" .. #model_data .. "\t" .. #model_idx })
end)

check.cases("a stretch that is not a number up to 100 is refused", {
  { stretch = 0 / 0 }, { stretch = "nan" }, { stretch = 1 / 0 }, { stretch = 100.5 }, { stretch = 1e9 },
}, function(c)
  check.raises(function() speak.voice(c) end,
    "bad argument #1 to 'voice' (stretch must be a number no larger than 100)")
end)

check.test("the largest stretch is taken", function()
  speak.voice({ stretch = 100 })
  speak.voice({ stretch = "100" })
  speak.voice()
end)

check.test("text with no argument raises the standard argument error", function()
  check.raises(function() speak.text() end, "bad argument #1")
  check.raises(function() speak.text({}) end, "string expected, got table")
end)

-- Fresh processes, compared with raw flite ------------------------------------

local trimmed_some = false
check.cases("samples are flite's, three times louder, from the first loud one", {
  { name = "the voice as registered", text = "Hello world.", raw = { "-", "-", "-" } },
  { name = "voice() is 100, 10, 1", text = "Hello world.", args = "", raw = { 100, 10, 1 } },
  { name = "an empty table is 100, 10, 1", text = "Hello world.", args = "{}", raw = { 100, 10, 1 } },
  { name = "a number and a string that reads as one", text = "Hello world.",
    args = '{ mean = 150, stretch = "1.5" }', raw = { 150, 10, 1.5 } },
  { name = "values that are not numbers keep the defaults", text = "Hello world.",
    args = '{ mean = "high", stddev = true }', raw = { 100, 10, 1 } },
  { name = "an argument that is not a table", text = "Hello world.", args = '"fast"',
    raw = { 100, 10, 1 } },
  { name = "all three set", text = "The quick brown fox jumps over the lazy dog.",
    args = "{ mean = 80, stddev = 30, stretch = 0.8 }", raw = { 80, 30, 0.8 } },
  { name = "a loud low voice", text = "Stop! Go away, now!",
    args = "{ mean = 60, stddev = 50 }", raw = { 60, 50, 1 } },
}, function(c)
  local want, cut = played(raw_flite(c.text, c.raw[1], c.raw[2], c.raw[3]))
  same_samples(spoken(c.text, c.args), want, c.name)
  if cut > 0 then trimmed_some = true end
end)

check.test("the fixtures above had leading quiet to cut", function()
  check.ok(trimmed_some)
end)

-- Each script sets up, drops every reference of its own to the bytes it
-- gave (or the state that held them), collects and fills memory, then
-- speaks its first line, which must be raw flite's first line.
check.cases("setup's bytes stay alive for the process's life", {
  { name = "the core, with the index in a full userdata", script = [[
      local core = require "morvex.speak.core"
      local pack = require "morvex.pack.core"
      local function read(name)
        local f = assert(io.open("data/kvoices/cmu_us_slt/" .. name, "rb"))
        local s = f:read("*a")
        f:close()
        return s
      end
      local idx = read("model_data.idx")
      local idx_buffer = pack.alloc(#idx)
      pack.save(pack.load(idx, "u32"), "u32", 0, idx_buffer)
      core.setup(read("model_data.bin"), idx_buffer)
      idx, idx_buffer = nil, nil
      return core ]] },
  { name = "the face, set up twice", script = [[
      local speak = require "morvex.speak"
      require("morvex.speak.core").setup("junk", "junk")
      speak.setup()
      speak.slt_data, speak.slt_idxs = nil, nil
      return speak ]] },
  { name = "set up in a lane that has ended", script = [[
      local lanes = require "lanes"
      local h = lanes.gen("*", function() return require("morvex.speak") ~= nil end)()
      assert(h[1] == true, "the lane set up")
      h = nil  -- the lane's state closes when its handle is collected
      return require "morvex.speak.core" ]] },
}, function(c)
  local dir = check.tmpdir("anchor")
  local script = "local speech = (function() " .. c.script .. [[ end)()
    collectgarbage("collect")
    collectgarbage("collect")
    local junk = {}
    for i = 1, 4 do junk[i] = string.rep(string.char(i), 2023044 + i) end
    local f = assert(io.open(arg[1], "wb"))
    f:write(require("morvex.pack.core").tostring((speech.text("Hello world."))))
    f:close()
  ]]
  local r = check.morvex_run({ check.write(dir .. "/anchor.lua", script), dir .. "/samples" },
    { cwd = check.build })
  check.eq(r.status, 0, r.err)
  same_samples(samples_of(check.read(dir .. "/samples")),
    (played(raw_flite("Hello world.", "-", "-", "-"))), c.name)
end)

check.test("a line plays through OpenAL as it was made", function()
  local dir = check.tmpdir("play")
  local got = alwave.play(dir, [[
    local al, alc = require "al", require "alc"
    local speak = require "morvex.speak"
    local nanosleep = require("posix_c").nanosleep
    local dc = alc.setup()
    local samples, size = speak.text("Hello world.")
    local f = assert(io.open(arg[1], "wb"))
    f:write(require("morvex.pack.core").tostring(samples))
    f:close()
    local b, s = al.GenBuffer(), al.GenSource()
    al.BufferData(b, al.FORMAT_MONO16, samples, size, 16000)
    al.Source(s, al.BUFFER, b)
    al.SourcePlay(s)
    while al.GetSource(s, al.SOURCE_STATE) == al.PLAYING do
      nanosleep({ tv_sec = 0, tv_nsec = 2000000 })
    end
    al.CheckError()
    al.DeleteSource(s)
    al.DeleteBuffer(b)
    dc:clean()
  ]], { dir .. "/line" }, { frequency = 16000, cwd = check.build })
  local line = samples_of(check.read(dir .. "/line"))
  check.same({ got.channels, got.rate, got.bits }, { 1, 16000, 16 })
  check.ok(#line > 8000, "a line of speech")
  -- OpenAL Soft mixes in floating point: a sample may come back 1 off.
  local off = alwave.find_run(got.samples, line, 1)
  check.ok(off, "the line is in the output, sample for sample")
  for i = 1, off do check.eq(got.samples[i], 0, "silence before") end
end)

-- flite's excitation is random, so a line differs a little from one call to
-- the next; lines of clearly different lengths tell whether each lane got
-- its own.
check.test("lanes that speak at once each get a line of their own text", function()
  local lanes = require "lanes"
  speak.voice()
  local texts = { "Hi.", "Hello world.", "The voice is shared by every lane.",
                  "Four lanes speak at the same time, one line each, again and again." }
  local want = {}
  for i, text in ipairs(texts) do want[i] = select(2, speak.text(text)) end
  local say = lanes.gen("*", function(text, n)
    local core = require "morvex.speak.core"
    local sizes = {}
    for i = 1, n do
      core.voice()
      sizes[i] = select(2, core.text(text))
    end
    return sizes
  end)
  local running = {}
  for i, text in ipairs(texts) do running[i] = say(text, 6) end
  for i = 1, #texts do
    for k, size in ipairs(running[i]:join()) do
      check.ok(math.abs(size - want[i]) < want[i] / 10,
               string.format("lane %d line %d: %d bytes, about %d wanted", i, k, size, want[i]))
    end
  end
end)

-- A voice model file that cannot be read fails the require with its name.
check.cases("a voice file that cannot be read is named", {
  { name = "both missing", make = {}, file = "model_data.bin" },
  { name = "the index missing", make = { bin = "file" }, file = "model_data.idx" },
  { name = "a folder in its place", make = { bin = "folder", idx = "file" },
    file = "model_data.bin", reason = "Is a directory" },
}, function(c)
  local d = check.tmpdir("voice")
  local voice = d .. "/data/kvoices/cmu_us_slt"
  os.execute("mkdir -p " .. check.quote(voice))
  for ext, kind in pairs(c.make) do
    local path = voice .. "/model_data." .. ext
    if kind == "folder" then require("lfs").mkdir(path) else check.write(path, "not a voice") end
  end
  local r = check.morvex_run({ "-e", 'require "morvex.speak"' }, { cwd = d })
  check.eq(r.status, 1)
  check.contains(r.err, "cannot read the voice model file data/kvoices/cmu_us_slt/" .. c.file)
  if c.reason then check.contains(r.err, c.reason) end
  check.ok(not r.err:find("assertion failed", 1, true), r.err)
end)

check.done()
