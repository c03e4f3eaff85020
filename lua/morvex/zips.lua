-- The archive registry: an ordered list of zip archives (files, Android
-- packages, or archives held in memory) searched before the file system.
-- Every data file is read through readfile, and require finds "lua/" module
-- files inside the archives through loader, so an application shipped as an
-- archive runs without unpacking it.

local zip = require "zip"

local error, io, ipairs, loadstring, tostring, type = error, io, ipairs, loadstring, tostring, type
local string = string

module(...)

-- Registered archives, searched from index 1 upward.
files = {}

-- Put in front of every path opened on the file system.
ioprefix = ""

-- The member name of a relative path inside an Android package.
function apk_munge_filename(s)
  return "res/raw/" .. string.gsub(string.lower(s), "[^a-z0-9_]+", "_")
end

-- Registers an archive file; one that cannot be opened is kept without a
-- handle and skipped by every search.
function add_zip_file(fname, t)
  t = t or {}
  t.fname = fname
  t.z = zip.open(fname)
  files[#files + 1] = t
  return t
end

function add_apk_file(fname, t)
  t = t or {}
  t.munge = apk_munge_filename
  return add_zip_file(fname, t)
end

-- Registers an archive held in a string or raw buffer.  The entry holds the
-- value too, so it stays alive as long as the registry does.
function add_zip_data(mem, t)
  t = t or {}
  t.fname = "**data**"
  t.mem = mem
  t.z = zip.open_mem(mem)
  files[#files + 1] = t
  return t
end

local function member_name(entry, name)
  return entry.munge and entry.munge(name) or name
end

-- The first member called `name` in the registered archives, or nil.
local function open_member(name)
  for _, entry in ipairs(files) do
    if entry.z then
      local f = entry.z:open(member_name(entry, name))
      if f then return f end
    end
  end
end

-- The package.loaders searcher over the archives: module a.b is the member
-- lua/a/b.lua or lua/a/b/init.lua, archive order first.
function loader(name)
  if not files[1] then return "\n\tno zips : no files to search" end
  if not name then return "\n\tno zips : no module name" end
  local path = string.gsub(name, "%.", "/")
  local members = { "lua/" .. path .. ".lua", "lua/" .. path .. "/init.lua" }
  for _, entry in ipairs(files) do
    if entry.z then
      for _, member in ipairs(members) do
        local f = entry.z:open(member_name(entry, member))
        if f then
          local text = f:read("*a")
          f:close()
          if not text then error("cannot read " .. member .. " in " .. entry.fname, 0) end
          -- A "#!" line becomes a comment, so line numbers stay.
          if string.sub(text, 1, 2) == "#!" then text = "--" .. text end
          local chunk, err = loadstring(text)
          if not chunk then error(err, 0) end
          return chunk
        end
      end
    end
  end
  return "\n\tno zips '" .. name .. "'"
end

-- A relative path is a string (or a number, taken as its text); anything
-- else is named as the caller's wrong argument.
local function check_path(fname, fn)
  local t = type(fname)
  if t ~= "string" and t ~= "number" then
    error("bad argument #1 to '" .. fn .. "' (string expected, got " .. t .. ")", 3)
  end
end

-- A member of the first archive that holds fname, else the file opened
-- from the file system (or nil and a message).
function open(fname)
  check_path(fname, "open")
  local f = open_member(fname)
  if f then return f end
  return io.open(ioprefix .. fname, "rb")
end

-- The whole content of the file open finds, or nothing.  A file that is
-- found but cannot be read (a damaged archive member, a directory) gives
-- nil and the reason, so that a caller asserting on the result reports it.
function readfile(fname)
  check_path(fname, "readfile")
  local f = open(fname)
  if not f then return end
  local d, err = f:read("*a")
  f:close()
  if d == nil then return nil, "cannot read " .. fname .. ": " .. tostring(err) end
  return d
end

function exists(fname)
  check_path(fname, "exists")
  local f = open(fname)
  if not f then return false end
  f:close()
  return true
end
