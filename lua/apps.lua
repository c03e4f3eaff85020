-- Finds the script trees near the current directory and puts their folders
-- in front of `package.path` and `package.cpath`.
local package, require, pcall, print, io, os, ipairs, type, error, tostring =
  package, require, pcall, print, io, os, ipairs, type, error, tostring
local concat = table.concat
local gsub, sub = string.gsub, string.sub

module("apps")
local M = _M

-- The current directory; it cannot be read when it has been removed or
-- may not be searched, which is reported as such.
local function currentdir()
  local lfs = require("lfs")
  local dir, err = lfs.currentdir()
  if not dir then error("cannot read the current directory: " .. tostring(err), 0) end
  return (gsub(dir, "\\", "/"))
end

local function exists(path)
  local file = io.open(path, "r")
  if not file then return false end
  file:close()
  return true
end

-- The native-library extension: Unix names when SHELL lives in "/bin/",
-- Windows names otherwise.
local function extension()
  local shell = os.getenv("SHELL")
  if shell and sub(shell, 1, 5) == "/bin/" then return "so" end
  return "dll"
end

-- Puts the entries made from each directory prefix of dirs, in order, in
-- front of the search paths (the native one only when dll is given).
function setpaths(dll, dirs)
  if dll then
    local entries = {}
    for _, d in ipairs(dirs) do
      entries[#entries + 1] = d .. "?." .. dll
      entries[#entries + 1] = d .. "?/init." .. dll
    end
    entries[#entries + 1] = package.cpath
    package.cpath = concat(entries, ";")
  end
  local entries = {}
  for _, d in ipairs(dirs) do
    entries[#entries + 1] = d .. "?.lua"
    entries[#entries + 1] = d .. "?/init.lua"
    entries[#entries + 1] = d .. "lua/?.lua"
    entries[#entries + 1] = d .. "lua/?/init.lua"
  end
  entries[#entries + 1] = package.path
  package.path = concat(entries, ";")
end

local bin_places = { "", "/bin", "/..", "/../bin", "/../lua", "/../lua/bin",
  "/../..", "/../../bin", "/../../..", "/../../../bin" }

-- The first directory near the current one that holds "lua/apps.lua", with
-- a trailing "/"; the current directory when none does.
function find_bin()
  local dir = currentdir()
  for _, place in ipairs(bin_places) do
    local v = dir .. place
    if exists(v .. "/lua/apps.lua") then return v .. "/" end
  end
  return dir .. "/"
end

-- Search paths for the script tree and for the current directory.
function default_paths()
  if not pcall(require, "lfs") then return end
  setpaths(extension(), { find_bin(), "./" })
  M.dir = currentdir()
end

local app_roots = { "", "/..", "/../.." }

-- The application's directory (with a trailing "/") and module name.
function find(name)
  if type(name) ~= "string" then
    error("bad argument #1 to 'find' (string expected, got " .. type(name) .. ")", 2)
  end
  require("lfs")
  local ext = extension()
  M.bin_dir = find_bin()
  print("BIN PATH", M.bin_dir, ext)
  local dir = currentdir()
  local app_dir, app_name = dir .. "/", name
  local places = { "", "/" .. name, "/apps/" .. name, "/lua/" .. name, "/lua/apps/" .. name }
  local found = false
  for _, root in ipairs(app_roots) do
    for _, place in ipairs(places) do
      local v = dir .. root .. place
      if exists(v .. "/lua/" .. name .. ".lua") then
        app_dir, app_name, found = v .. "/", name, true
      elseif exists(v .. "/lua/app.lua") then
        app_dir, app_name, found = v .. "/", "app", true
      end
      if found then break end
    end
    if found then break end
  end
  print("APP PATH", app_dir, ext)
  setpaths(ext, { app_dir, M.bin_dir })
  return app_dir, app_name
end

-- Finds the application `name` and hands the other arguments to its start.
function start(name, ...)
  M.path_orig, M.cpath_orig = package.path, package.cpath
  M.exe = "exe"
  M.name = name
  M.dll = "so"
  M.dir, M.appname = find(name)
  M.path, M.cpath = package.path, package.cpath
  M.args = (...)
  print("appname ", M.appname)
  print("apps.exe", M.exe)
  print("apps.name", M.name)
  print("apps.dll", M.dll)
  print("apps.dir", M.dir)
  print("apps.args", M.args)
  return require(M.appname).start(...)
end
