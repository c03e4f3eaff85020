-- Speech: lines of text as 16-bit mono samples at 16000 Hz, from the
-- cmu_us_slt voice.  Requiring the module reads the voice model files
-- through the archive registry and sets the voice up.
--
--   local speak = require "morvex.speak"
--   speak.voice({ mean = 120, stddev = 15, stretch = 1.1 })
--   local samples, size = speak.text("Hello there.")

local zips = require "morvex.zips"
local core = require "morvex.speak.core"

local assert, pairs, print = assert, pairs, print

local M = {}

for k, v in pairs(core) do M[k] = v end

-- Reads the two voice model files and installs them.  The core reads the
-- data in place and keeps what it was given the first time; later calls
-- read the files again but change nothing in the voice.
function M.setup()
  -- readfile returns nothing for a missing file: the parentheses make that
  -- a nil, so the assert fails with its own message.
  M.slt_data = assert((zips.readfile("data/kvoices/cmu_us_slt/model_data.bin")))
  M.slt_idxs = assert((zips.readfile("data/kvoices/cmu_us_slt/model_data.idx")))
  print("speak loaded ", #M.slt_data, #M.slt_idxs)
  core.setup(M.slt_data, M.slt_idxs)
end

M.setup()

return M
