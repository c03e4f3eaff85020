-- Sound data: one sound as PCM samples in a form OpenAL takes directly,
-- loaded from a RIFF WAVE file or from its bytes.  An object holds the
-- core's box at index 0 and its fields fmt, sample_size, samples, chanels,
-- data, data_sizeof, freq and err, refreshed after every load.  destroy
-- releases the samples and clears the fields (data becomes nil), so no
-- address of released bytes stays published.
local core = require "morvex.sod.core"

local assert, setmetatable = assert, setmetatable

local sod = {}
local meta = { __index = sod }

function sod.create()
  local sd = setmetatable({}, meta)
  sd[0] = assert(core.create())
  core.info(sd[0], sd)
  return sd
end

function sod.destroy(sd)
  core.destroy(sd[0])
  sd.fmt, sd.sample_size, sd.samples, sd.chanels, sd.freq = 0, 0, 0, 0, 0
  sd.data, sd.data_sizeof, sd.err = nil, 0, nil
end

-- Loads the WAV file at a path (no archive lookup); a failure raises the
-- loader's message.
function sod.load_file(sd, name)
  assert(core.load_file(sd[0], name))
  core.info(sd[0], sd)
  return sd
end
sod.load = sod.load_file

-- Loads WAV bytes; further arguments (a type name such as "wav") are ignored.
function sod.load_data(sd, data)
  assert(core.load_data(sd[0], data))
  core.info(sd[0], sd)
  return sd
end

return sod
