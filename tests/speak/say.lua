-- Speaks one line in a fresh process and writes its samples to a file:
--   morvex say.lua <out file> <text> [<voice arguments as Lua text>]
-- Run from a directory that holds data/kvoices/cmu_us_slt/.  With no voice
-- arguments voice is not called; "" calls it with none.
local out, text, voice_args = ...
local speak = require "morvex.speak"
if voice_args then speak.voice(assert(loadstring("return " .. voice_args))()) end
local samples, size = speak.text(text)
local bytes = require("morvex.pack.core").tostring(samples)
assert(#bytes == size, "size " .. tostring(size) .. " for " .. #bytes .. " bytes")
local f = assert(io.open(out, "wb"))
f:write(bytes)
f:close()
