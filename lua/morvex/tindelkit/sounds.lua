-- The sound manager `tindel.sounds`: the application's OpenAL device and
-- context, sound effects kept by id and played in turn over a few sources,
-- and streams of music and speech, each through a queue of three buffers
-- refilled once per pass of the main loop.
--
--   local sounds = tindel.sounds
--   sounds.load("click")                 -- data/click.wav, id "click"
--   tindel.beep("click")
--   local q = sounds.queues[1]
--   q.oggs, q.ogg_loop = { "theme" }, true -- data/theme.ogg, again and again
--   q.talks = { "Welcome back." }          -- spoken before the music goes on
--   q.state = "play_queue"                 -- anything else fills silently
--
-- Sound record: `filename` (the name it was loaded by; for speech the
-- speech table), `loop` (al.FALSE) and `buff` (the OpenAL buffer holding
-- the whole sound).
--
-- Effect channel: `idx`, `source`.  Stream channel: `idx`, `source`,
-- `buffers` (its three OpenAL buffers), `full` (the buffers queued on the
-- source, oldest first), `empty` (those waiting to be filled, in order) and
-- `held` (the buffer at the front of `empty` when it holds sound that the
-- source refused, see below).
--
-- Stream queue, one per stream channel and kept across stop and start, so
-- a stream resumes near where it was.  The application writes `state`,
-- `talks` (texts to speak, taken from the front), `voice` (settings for
-- morvex.speak's voice, plus `pitch`), `oggs` (music names, taken from the
-- front), `ogg_loop` (a finished name goes to the back of `oggs` again),
-- `gain` and `pitch`; the manager keeps `og` (the current decoder), `fname`
-- and `fpdat` (the music name whose bytes are held, and the bytes), `fpidx`
-- (the index of the next byte to push), `ogend` (the decoder has reached the
-- stream's last page) and `ogheard` (the current music gave some sound).
--
-- OpenAL Soft refuses to queue a buffer whose format or rate differs from
-- those already queued on the source.  A refused buffer keeps its sound and
-- stays at the front of `empty` until every buffer queued before it has
-- played and come back; then it is queued again and the source plays on in
-- the new format.  So speech queued during music (16-bit mono at 16384 Hz)
-- is heard after the music already queued, and the music after the speech.
local kit = require "morvex.tindelkit"
local zips = require "morvex.zips"
local sod = require "morvex.sod"
local ogg = require "morvex.ogg"

-- print stays global: the console mod replaces it.
local type, pairs, ipairs, error, pcall, tostring, require, floor, concat, remove =
  type, pairs, ipairs, error, pcall, tostring, require, math.floor, table.concat, table.remove

local M = {}

-- Queued speech plays at this rate; speech loaded as a sound at middle C
-- times 64 (the binding truncates it to 16744 Hz).
M.TALK_RATE = 16384
M.SPEAK_RATE = 261.626 * 8 * 8

-- A stream buffer is filled with at least this many bytes of music (or
-- everything up to the end), fed to the decoder in slices of PUSH_BYTES,
-- in at most FILL_STEPS decoder steps per fill.
M.FILL_BYTES = 4096 * 8
M.PUSH_BYTES = 4096
M.FILL_STEPS = 128

-- The one decoder message that only says some bytes were skipped to find
-- the next page: the stream goes on after it.
local SKIPPED = "Corrupt or missing data in bitstream."

local function nothing() end

local function count(opts, key, default, least)
  local n = opts[key]
  if n == nil then return default end
  if type(n) ~= "number" or n ~= floor(n) or n < least then
    local got = type(n) == "number" and tostring(n) or type(n)
    error(("sounds: %s must be a whole number from %d, got %s"):format(key, least, got), 3)
  end
  return n
end

function M.bake(opts)
  opts = opts or {}
  if type(opts) ~= "table" then
    error("sounds: an options table expected, got " .. type(opts), 2)
  end
  local sounds = kit.store({
    opts = opts,
    tindel = opts.tindel,
    zip = opts.zip,
    prefix = opts.sodprefix or "data/",
    postfix = opts.sodpostfix or ".wav",
    beep_idx = 1,
    sfxmax = count(opts, "sfxmax", 4, 0),
    strmax = count(opts, "strmax", 2, 0),
    sfxs = {},
    strs = {},
  })
  local data = sounds.data

  -- The stream queues are made once, here already, so that an application
  -- may fill them before the device opens (or with sounds disabled).
  local function make_queues()
    if sounds.queues then return end
    local queues = {}
    for i = 1, sounds.strmax do queues[i] = {} end
    sounds.queues = queues
  end
  make_queues()

  -- The OpenAL faces: the options' own, else the modules.
  local function faces()
    if not sounds.al then sounds.al = opts.al or require "al" end
    if not sounds.alc then sounds.alc = opts.alc or require "alc" end
    return sounds.al
  end

  -- A load asked for while the device is closed is noted and done by the
  -- next start, like the loads that stop noted.
  local function defer(filename, id)
    local remember = sounds.remember or {}
    sounds.remember = remember
    remember[id] = filename
  end

  ------------------------------------------------------------------------------
  -- Sounds by id

  -- The record under `id` (by default the file name), else the WAV file
  -- prefix .. filename .. postfix read into a new buffer and stored.
  function sounds.load(filename, id)
    local record
    record, id = kit.lookup(sounds, filename, id)
    if record then return record end
    if not sounds.context then return defer(filename, id) end
    local al = sounds.al
    local path = sounds.prefix .. filename .. sounds.postfix
    local bytes = zips.readfile(path)
    if not bytes then error("cannot read sound file " .. path, 2) end
    local sd = sod.create()
    local ok, err = pcall(sd.load_data, sd, bytes, "wav")
    if ok and sd.fmt == 0 then ok, err = false, "no sound in the file" end
    if not ok then
      sd:destroy()
      -- the face's assert put its own position in front of the message
      error(path .. ": " .. tostring(err):gsub("^[^\n]-:%d+: ", "", 1), 2)
    end
    local buff = al.GenBuffer()
    al.BufferData(buff, sd)
    sd:destroy()
    record = { filename = filename, loop = al.FALSE, buff = buff }
    data[id] = record
    print("loaded", filename)
    return record
  end

  -- The record under `id` (by default the text), else the text spoken into
  -- a new buffer with the voice settings last handed to morvex.speak.
  function sounds.load_speak(tab, id)
    if type(tab) == "string" or type(tab) == "number" then tab = { text = tab } end
    if type(tab) ~= "table" or (type(tab.text) ~= "string" and type(tab.text) ~= "number") then
      error("load_speak: a text, or a table with a text, expected", 2)
    end
    if id == nil then id = tab.text end
    local record = data[id]
    if record then return record end
    if not sounds.context then return defer(tab, id) end
    local al = sounds.al
    local samples, size = require("morvex.speak").text(tab.text)
    local buff = al.GenBuffer()
    al.BufferData(buff, al.FORMAT_MONO16, samples, size, M.SPEAK_RATE)
    record = { filename = tab, loop = al.FALSE, buff = buff }
    data[id] = record
    return record
  end

  -- Removes the record under `id` and deletes its buffer, first taking it
  -- off any effect channel that holds it.  Between stop and start the id
  -- is not loaded again (nor a load asked for while the device was closed).
  function sounds.unload(id)
    kit.forget(sounds, id)
    local record = data[id]
    if record == nil then return end
    data[id] = nil
    if not (sounds.context and type(record) == "table" and record.buff) then return end
    local al = sounds.al
    for _, ch in ipairs(sounds.sfxs) do
      if al.GetSource(ch.source, al.BUFFER) == record.buff then
        al.SourceStop(ch.source)
        al.Source(ch.source, al.BUFFER, 0)
      end
    end
    al.DeleteBuffer(record.buff)
    record.buff = nil
  end

  -- Plays a loaded sound once on the next effect channel, cutting off what
  -- that channel still played.  Between stop and start it does nothing.
  function sounds.beep(record)
    if not sounds.context or sounds.sfxmax < 1 then return end
    if type(record) ~= "table" or not record.buff then
      error("beep: a loaded sound record expected, got " .. tostring(record), 2)
    end
    local al = sounds.al
    local source = sounds.sfxs[sounds.beep_idx].source
    al.SourceStop(source)
    al.Source(source, al.BUFFER, record.buff)
    al.Source(source, al.LOOPING, record.loop or al.FALSE)
    al.SourcePlay(source)
    sounds.beep_idx = sounds.beep_idx % sounds.sfxmax + 1
  end

  sounds.queue_talk = nothing

  ------------------------------------------------------------------------------
  -- Streams

  local function stream_error(chan, msg)
    error(("sounds: stream %d: %s"):format(chan.idx, msg), 0)
  end

  -- The next text of q.talks spoken into `buffer`.
  local function fill_talk(chan, q, buffer)
    local al = sounds.al
    local text = remove(q.talks, 1)
    if type(text) ~= "string" and type(text) ~= "number" then
      stream_error(chan, "talks holds a " .. type(text) .. ", not a text")
    end
    local voice = q.voice or {}
    if type(voice) ~= "table" then
      stream_error(chan, "voice must be a table of voice settings, got " .. type(voice))
    end
    local speak = require "morvex.speak"
    speak.voice(voice)
    local samples, size = speak.text(text)
    al.BufferData(buffer, al.FORMAT_MONO16, samples, size, M.TALK_RATE)
    q.pitch = voice.pitch
    return true
  end

  -- Starts the next music of q.oggs, reading its file unless it is the one
  -- whose bytes are held; false when there is none.
  local function open_music(chan, q)
    local name = q.oggs[1]
    if name == nil then return false end
    remove(q.oggs, 1)
    if type(name) ~= "string" and type(name) ~= "number" then
      stream_error(chan, "oggs holds a " .. type(name) .. ", not a music name")
    end
    if name ~= q.fname or not q.fpdat then
      local path = "data/" .. name .. ".ogg"
      local bytes = zips.readfile(path)
      if not bytes then stream_error(chan, "cannot read music file " .. path) end
      q.fname, q.fpdat = name, bytes
    end
    q.fpidx = 1
    q.og = ogg.create():open()
    q.ogend, q.ogheard = false, false
    return true
  end

  local function close_music(q, loop)
    q.og:close()
    q.og:destroy()
    q.og = nil
    if loop and q.ogg_loop then q.oggs[#q.oggs + 1] = q.fname end
  end

  -- Decodes music into `buffer`: at least FILL_BYTES bytes, or what is left
  -- to the end.  The last page is played to its end before the decoder
  -- closes.  Skipped bytes (a damaged page) are passed over; a file whose
  -- bytes run out before its end plays up to there; a decoder that cannot
  -- go on (broken headers) ends that music with a printed line.  False
  -- when FILL_STEPS steps give no sound to fill with.
  local function fill_music(chan, q, buffer)
    if not q.og and not open_music(chan, q) then return false end
    local od = q.og
    local parts, got = {}, 0
    local dry, done, broken = false, false, nil
    for _ = 1, M.FILL_STEPS do
      local dat = od:pull()
      local err = od.err
      if dat then
        parts[#parts + 1] = dat
        got = got + #dat
        dry = false
        if err == "end" then q.ogend = true end
        if got >= M.FILL_BYTES then break end
      elseif err == "push" then
        if q.ogend then
          done = true -- the last page is used up
          break
        end
        local fpdat, at = q.fpdat, q.fpidx
        if at > #fpdat then
          -- Whole pages may still be buffered: an empty push and one more
          -- pull tell; a second "push" in a row means the bytes are done.
          if dry then
            done = true
            break
          end
          dry = true
        end
        od:push(fpdat:sub(at, at + M.PUSH_BYTES - 1))
        q.fpidx = at + M.PUSH_BYTES
      elseif err == SKIPPED then
        dry = false
      else
        broken = err
        break
      end
    end
    local channels, rate = od.channels, od.rate
    if got > 0 and channels ~= 1 and channels ~= 2 then
      got, broken = 0, ("%d channels (only mono and stereo play)"):format(channels)
    end
    if got > 0 then q.ogheard = true end
    if done and not q.ogheard then broken = "no sound in the file" end
    if broken then
      print("cannot play music", "data/" .. q.fname .. ".ogg", broken)
      close_music(q, false)
    elseif done then
      close_music(q, true)
    end
    if got == 0 then
      -- A music that ended with nothing more to give makes way for the
      -- next one at once.
      if (broken or done) and q.oggs[1] ~= nil then return fill_music(chan, q, buffer) end
      return false
    end
    local al = sounds.al
    local fmt = channels == 2 and al.FORMAT_STEREO16 or al.FORMAT_MONO16
    local bytes = concat(parts)
    al.BufferData(buffer, fmt, bytes, #bytes, rate)
    return true
  end

  -- Fills `buffer` from the queue: speech first, one text per buffer,
  -- then music.
  local function fill(chan, q, buffer)
    local talks = q.talks
    if talks ~= nil and type(talks) ~= "table" then
      stream_error(chan, "talks must be a list of texts, got " .. type(talks))
    end
    if talks and talks[1] ~= nil then return fill_talk(chan, q, buffer) end
    local oggs = q.oggs
    if oggs == nil then return false end
    if type(oggs) ~= "table" then
      stream_error(chan, "oggs must be a list of music names, got " .. type(oggs))
    end
    return fill_music(chan, q, buffer)
  end

  -- Queues `buffer` on the source; false when the source refused it (a
  -- format or rate that differs from the buffers queued already).  The
  -- refusal's error is taken off OpenAL's error state: it was expected.
  local function enqueue(source, buffer)
    local al = sounds.al
    local before = al.GetSource(source, al.BUFFERS_QUEUED)
    al.SourceQueueBuffer(source, buffer)
    if al.GetSource(source, al.BUFFERS_QUEUED) > before then return true end
    al.GetError()
    return false
  end

  local function find(list, v)
    for i = 1, #list do
      if list[i] == v then return i end
    end
  end

  -- Takes up to `count` played buffers off the source, oldest first, and
  -- puts them at the back of `empty`.
  local function take_back(chan, count)
    local al = sounds.al
    local full, empty = chan.full, chan.empty
    for _ = 1, count do
      local buffer = al.SourceUnqueueBuffer(chan.source)
      if buffer == -1 then break end
      local at = find(full, buffer)
      if not at then
        stream_error(chan, "OpenAL gave back buffer " .. tostring(buffer) .. ", which it did not queue")
      end
      remove(full, at)
      empty[#empty + 1] = buffer
    end
  end

  local function update_stream(chan)
    local al = sounds.al
    local q = sounds.queues[chan.idx]
    local source, full, empty = chan.source, chan.full, chan.empty

    take_back(chan, al.GetSource(source, al.BUFFERS_PROCESSED))
    local waiting = #full

    while empty[1] do
      local buffer = empty[1]
      if chan.held == buffer then
        -- Refused before: it goes once the source's queue has drained.
        if full[1] then break end
      elseif not fill(chan, q, buffer) then
        break
      end
      if not enqueue(source, buffer) then
        chan.held = buffer
        break
      end
      chan.held = nil
      remove(empty, 1)
      full[#full + 1] = buffer
    end

    if q.state == "play_queue" and full[1] then
      local state = al.GetSource(source, al.SOURCE_STATE)
      if state == al.STOPPED then
        -- It ran dry, so every buffer queued before this pass has played,
        -- also those still playing when the played ones were counted above.
        -- Those come off first: playing again starts at the head of the
        -- queue, and would repeat them.
        take_back(chan, waiting)
      end
      if state ~= al.PLAYING and full[1] then
        -- A stream that ran dry starts again as soon as it has sound queued.
        al.SourceStop(source)
        al.SourcePlay(source)
      end
    end
    local gain, pitch = q.gain or 1, q.pitch or 1
    if type(gain) ~= "number" then stream_error(chan, "gain must be a number, got " .. type(gain)) end
    if type(pitch) ~= "number" then stream_error(chan, "pitch must be a number, got " .. type(pitch)) end
    al.Source(source, al.GAIN, gain)
    al.Source(source, al.PITCH, pitch)
  end

  function sounds.update()
    for _, chan in ipairs(sounds.strs) do update_stream(chan) end
  end

  ------------------------------------------------------------------------------
  -- The device

  -- A new source set up for playing, or nil when the device has no source
  -- left to give (OpenAL then names none: 0).
  local function new_source(al)
    local source = al.GenSource()
    if type(source) ~= "number" or source == 0 then
      al.GetError()
      return nil
    end
    al.Source(source, al.PITCH, 1)
    al.Source(source, al.GAIN, 1)
    al.Source(source, al.POSITION, 0, 0, 0)
    al.Source(source, al.VELOCITY, 0, 0, 0)
    al.Source(source, al.LOOPING, al.FALSE)
    return source
  end

  -- Opens the default device with one current context, makes the channels
  -- and loads every noted sound again under its id.  Does nothing while
  -- the device is open.
  function sounds.start()
    if sounds.context then return end
    local al = faces()
    local ok, context = pcall(sounds.alc.setup)
    if not ok then
      error("sounds: cannot open the audio device (disable_sounds runs without sound): "
        .. tostring(context), 2)
    end
    if not context.context then
      context:clean()
      error("sounds: cannot make an audio context on the default device", 2)
    end
    sounds.context = context

    al.Listener(al.POSITION, 0, 0, 0)
    al.Listener(al.VELOCITY, 0, 0, 0)
    al.Listener(al.ORIENTATION, 0, 0, -1, 0, 1, 0)

    -- Every channel needs a source of its own; a device that offers fewer
    -- than sfxmax + strmax would leave channels that never sound, so the
    -- start fails instead and closes the device again.
    local sfxs, strs = {}, {}
    local made = 0
    local function source_or_fail()
      local source = new_source(al)
      if source then
        made = made + 1
        return source
      end
      for _, ch in ipairs(sfxs) do al.DeleteSource(ch.source) end
      for _, chan in ipairs(strs) do
        al.DeleteSource(chan.source)
        for _, buffer in ipairs(chan.buffers) do al.DeleteBuffer(buffer) end
      end
      sounds.context = nil
      context:clean()
      error(("sounds: the audio device gives only %d sources, but %d effect and %d stream"
        .. " channels (sfxmax, strmax) need %d"):format(made, sounds.sfxmax, sounds.strmax,
        sounds.sfxmax + sounds.strmax), 0)
    end
    for i = 1, sounds.sfxmax do sfxs[i] = { idx = i, source = source_or_fail() } end
    for i = 1, sounds.strmax do
      local source = source_or_fail()
      local buffers = { al.GenBuffer(), al.GenBuffer(), al.GenBuffer() }
      strs[i] = { idx = i, source = source, buffers = buffers,
        full = {}, empty = { buffers[1], buffers[2], buffers[3] } }
    end
    sounds.sfxs, sounds.strs = sfxs, strs
    make_queues()

    kit.reload_all(sounds, function(filename, id)
      if type(filename) == "table" then
        sounds.load_speak(filename, id)
      else
        sounds.load(filename, id)
      end
    end)
  end

  -- Unloads every sound (noting its id and file), deletes the channels and
  -- closes the device.  Queues keep their lists, decoder and position.
  function sounds.stop()
    local context = sounds.context
    if not context then return end
    kit.unload_all(sounds)
    local al = sounds.al
    for _, ch in ipairs(sounds.sfxs) do al.DeleteSource(ch.source) end
    for _, chan in ipairs(sounds.strs) do
      al.DeleteSource(chan.source)
      for _, buffer in ipairs(chan.buffers) do al.DeleteBuffer(buffer) end
    end
    sounds.sfxs, sounds.strs = {}, {}
    context:clean()
    sounds.context = nil
  end

  function sounds.setup()
    faces()
    sounds.start()
  end

  function sounds.clean()
    sounds.stop()
  end

  -- Sounds switched off: every operation does nothing and returns nothing,
  -- and no device is ever opened.
  if opts.disable_sounds then
    for k, v in pairs(sounds) do
      if type(v) == "function" then sounds[k] = nothing end
    end
  end
  return sounds
end

return M
