-- Replacements for the global `module` and `require` that remember where
-- each module came from, so that modules can be reloaded from their files
-- while the program runs:
--   local morvquire = require("morvquire")
--   morvquire.overload(false)        -- install the replacements
--   ...                              -- edit a module file
--   morvquire.set_reload_time()      -- its next require reloads it
local G = _G
local package, type, os, pcall, error, print, loadfile, setfenv =
  package, type, os, pcall, error, print, loadfile, setfenv
local getinfo = debug.getinfo
local sub = string.sub

-- The functions in force when this module loaded (normally the engine's).
local saved_module, saved_require = G.module, G.require

-- Modules whose code expects the standard functions.
local exempt = { lanes = true, socket = true }

local reload_time = 0

-- The chunk that rerequire is running to reload a module, and what
-- remodule raises when that chunk gives it no name: a file that takes its
-- name from the chunk's arguments (module(...)) gets none on a reload.
local reloading_chunk = nil
local cannot_reload = {}

-- The file a chunk was loaded from; for a chunk that came from no file (a
-- built-in or archive module) the engine's bracketed name, which no file
-- holds.  The full source is used, since the short form is cut for long
-- paths.
local function chunk_file(info)
  local source = info.source
  if sub(source, 1, 1) == "@" then return sub(source, 2) end
  return info.short_src
end

-- The replacement for `module`: refills the table the module already has,
-- so a reload reaches everyone who holds it.
local function remodule(name)
  -- A file that takes its name from the chunk's arguments gets none when it
  -- is reloaded, since the reload runs it with no arguments.
  if type(name) ~= "string" then
    if reloading_chunk and getinfo(2, "f").func == reloading_chunk then error(cannot_reload, 0) end
    error("bad argument #1 to 'remodule' (string expected, got " .. type(name) .. ")", 2)
  end
  local mod = package.loaded[name]
  if type(mod) ~= "table" then mod = {} end
  mod._MOD_NAME = name
  mod._MOD_FILENAME = chunk_file(getinfo(2, "S"))
  mod._MOD_LOADTIME = os.time()
  package.loaded[name] = mod
  if setfenv then setfenv(2, mod) end
  return mod
end

local M = remodule("morvquire")
M._MOD_DISABLE_RELOAD = true
M.module = saved_module
M.remodule = remodule

local rerequire

-- restore true puts the saved functions in force, false the replacements;
-- returns whether the saved ones were in force before.
local function overload(restore)
  local was = G.require == saved_require and G.module == saved_module
  if restore then
    G.require, G.module = saved_require, saved_module
  else
    G.require, G.module = rerequire, remodule
  end
  return was
end
M.overload = overload

-- Requires with the saved functions in force; what was in force before is
-- put back, also when the call fails.
function M.require(name)
  local was = overload(true)
  local ok, mod = pcall(saved_require, name)
  overload(was)
  if not ok then error(mod, 0) end
  return mod
end

-- The replacement for `require`: loads through the saved `require`, then
-- reloads a module from its file when it was loaded before the reload time.
function rerequire(name)
  if exempt[name] then return M.require(name) end
  local was = overload(false)
  local ok, mod = pcall(saved_require, name)
  if ok and type(mod) == "table" and type(mod._MOD_LOADTIME) == "number"
      and mod._MOD_LOADTIME < reload_time and mod._MOD_FILENAME
      and not mod._MOD_DISABLE_RELOAD then
    local chunk, err = loadfile(mod._MOD_FILENAME)
    if chunk then
      local outer = reloading_chunk
      reloading_chunk = chunk
      ok, err = pcall(chunk)
      reloading_chunk = outer
      if err == cannot_reload then
        -- Nothing of the module was touched: it stays in use as it is.
        ok = true
        print(mod._MOD_FILENAME .. ": module '" .. name
          .. "' takes its name from its chunk's arguments and cannot be reloaded")
      elseif not ok then
        mod = err
      end
    else
      print(err)
    end
  end
  overload(was)
  if not ok then error(mod, 0) end
  return mod
end
M.rerequire = rerequire

function M.set_reload_time(t)
  reload_time = t or os.time()
end

return M
