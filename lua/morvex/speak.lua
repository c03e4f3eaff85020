-- Speech: lines of text as 16-bit mono samples at 16000 Hz, from the
-- cmu_us_slt voice.  Requiring the module reads the voice model files
-- through the archive registry and sets the voice up.
--
--   local speak = require "morvex.speak"
--   speak.voice({ mean = 120, stddev = 15, stretch = 1.1 })
--   local samples, size = speak.text("Hello there.")

local zips = require "morvex.zips"
local core = require "morvex.speak.core"

local error, pairs, print = error, pairs, print

local M = {}

for k, v in pairs(core) do M[k] = v end

-- The bytes of one voice model file; a file that cannot be read fails
-- with its name (and the reason, where the registry gives one).
local function voice_file(name)
  local data, err = zips.readfile(name)
  if data then return data end
  -- The registry's message names the file too: only its reason is added.
  local said = "cannot read " .. name .. ": "
  if err and err:sub(1, #said) == said then err = err:sub(#said + 1) end
  error("cannot read the voice model file " .. name .. (err and ": " .. err or ""), 0)
end

-- Reads the two voice model files and installs them.  The core reads the
-- data in place and keeps what it was given the first time; later calls
-- read the files again but change nothing in the voice.
function M.setup()
  M.slt_data = voice_file("data/kvoices/cmu_us_slt/model_data.bin")
  M.slt_idxs = voice_file("data/kvoices/cmu_us_slt/model_data.idx")
  print("speak loaded ", #M.slt_data, #M.slt_idxs)
  core.setup(M.slt_data, M.slt_idxs)
end

M.setup()

return M
