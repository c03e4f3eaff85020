-- The best score, kept in the player's files folder between runs as a
-- table written by morvex.string.serialize and read back by
-- morvex.sandbox.lson, which runs the text with no access to anything.
local kwin = require "morvex.win"
local kstring = require "morvex.string"
local sandbox = require "morvex.sandbox"
local lfs = require "lfs"

local M = {}

local function path()
  return kwin.files_prefix .. "starcatch.lua"   -- "./files/starcatch.lua"
end

function M.read()
  local f = io.open(path(), "r")
  if not f then return 0 end
  local text = f:read("*a")
  f:close()
  local ok, saved = pcall(sandbox.lson, text)
  if ok and type(saved) == "table" and tonumber(saved.best) then return tonumber(saved.best) end
  return 0
end

function M.write(best)
  lfs.mkdir(kwin.files_prefix)   -- nothing happens when it is there already
  local f = assert(io.open(path(), "w"))
  f:write(kstring.serialize({ best = best }), "\n")
  f:close()
end

return M
