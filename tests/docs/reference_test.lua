-- The module reference (docs/reference/*.md) against the modules: every
-- module it documents is required, and the names each one offers are
-- compared with the names the reference gives it, both ways; so are the
-- names of the objects it documents, made here as a game makes them.  A
-- name added or removed without its entry fails.
--
-- How the pages mark what is checked:
--   ## `module.name`               a section per module
--   <!-- names: m [i] -->          entries written m.x or m:x are the
--                                  module table's names; with i, entries
--                                  i.x are the names of the table its
--                                  metatable's __index holds (without i
--                                  both count as m's)
--   <!-- names: none -->           the module gives no table
--   <!-- same: other -->           require gives the table of `other`
--   <!-- same-names: other -->     its names are those of module `other`
--   <!-- object key: p -->         entries p.x or p:x are the names of the
--                                  object the builder `key` below makes
--                                  (its own fields alone when its methods
--                                  are the module's [i] table); the key
--                                  "baked" is the record the module bakes
--                                  into the state
--   <!-- constants: pattern -->    the module's (and its __index table's)
--                                  names matching the Lua pattern whose
--                                  values are numbers are documented by
--                                  the section's text as a family
--   <!-- includes: other -->      the entries of module `other`'s section
--                                  that are functions there count as this
--                                  module's too
--   <!-- names: upstream -->       the module is a library this system
--                                  carries with that library's own names:
--                                  it must load, and every entry the
--                                  section gives (prefix: the module's
--                                  last name part) must be there
-- An entry is a heading (###, ####) or a table row whose first cell holds
-- code spans; a bare `y` after a `p.x` in the same cell is p.y.
local check = require "check"

check.rerun_with({ DISPLAY = false, ALSOFT_DRIVERS = "null", ALSOFT_CONF = false,
  LIBGL_ALWAYS_SOFTWARE = "1" })

local REF = check.src .. "/docs/reference"

-- Names a module defined with module(...) gets from the engine.
local MODULE_FIELDS = { _M = true, _NAME = true, _PACKAGE = true }

--------------------------------------------------------------------------------
-- The pages

local function page_list()
  local list, f = {}, io.popen("ls " .. check.quote(REF) .. "/*.md")
  for path in f:lines() do list[#list + 1] = path end
  f:close()
  return list
end

-- The code spans of a line's entry part: a heading's text, or a table
-- row's first cell.
local function entry_spans(line)
  local part
  if line:match("^###") then
    part = line
  elseif line:match("^|") then
    part = line:match("^|([^|]*)|")
  end
  local spans = {}
  if part then
    for s in part:gmatch("`([^`]+)`") do spans[#spans + 1] = s end
  end
  return spans
end

-- "socket.http" -> "http", "lua51-lanes" -> "lanes".
local function heading_last(name)
  return name:match("([%a_][%w_]*)$")
end

-- sections[name] = { page, line, prefixes, index, none, same, same_names,
-- entries = { prefix = { name = line } }, objects = { key = prefix } }
local function read_pages()
  local sections, order = {}, {}
  for _, path in ipairs(page_list()) do
    local page = path:sub(#REF + 2)
    local cur, n = nil, 0
    for line in io.lines(path) do
      n = n + 1
      local heading = line:match("^## `([^`]+)`%s*$")
      if heading then
        assert(not sections[heading], page .. ":" .. n .. ": " .. heading .. " documented twice")
        cur = { name = heading, page = page, line = n, entries = {}, objects = {} }
        sections[heading] = cur
        order[#order + 1] = heading
      elseif line:match("^## ") then
        cur = nil
      elseif cur then
        local names = line:match("^<!%-%- names: (.-) %-%->$")
        local same = line:match("^<!%-%- same: (%S+) %-%->$")
        local same_names = line:match("^<!%-%- same%-names: (%S+) %-%->$")
        local okey, oprefix = line:match("^<!%-%- object (%S+): (%S+) %-%->$")
        local constants = line:match("^<!%-%- constants: (%S+) %-%->$")
        local includes = line:match("^<!%-%- includes: (%S+) %-%->$")
        if names == "none" then
          cur.none = true
        elseif names == "upstream" then
          cur.upstream = true
          cur.prefix = heading_last(cur.name)
        elseif constants then
          cur.constants = constants
        elseif includes then
          cur.includes = includes
        elseif names then
          cur.prefix, cur.index = names:match("^(%S+)%s*(%S*)$")
          if cur.index == "" then cur.index = nil end
        elseif same then
          cur.same = same
        elseif same_names then
          cur.same_names = same_names
        elseif okey then
          cur.objects[okey] = oprefix
        else
          local last
          for _, s in ipairs(entry_spans(line)) do
            local p, name = s:match("^([%a_][%w_]*)[.:]([%a_][%w_]*)")
            if p then
              last = p
            elseif last then
              name = s:match("^([%a_][%w_]*)")
              p = last
            end
            if p and name then
              local e = cur.entries[p] or {}
              cur.entries[p] = e
              e[name] = e[name] or (page .. ":" .. n)
            end
          end
        end
      end
    end
  end
  return sections, order
end

--------------------------------------------------------------------------------
-- The names a table offers

-- Metamethods ("__index", "__gc", ...) are no names a script calls.
local function names_of(t, skip)
  local set = {}
  if type(t) ~= "table" then return set end
  for k in pairs(t) do
    if type(k) == "string" and k:sub(1, 2) ~= "__" and not (skip and skip(k, t[k])) then
      set[k] = true
    end
  end
  return set
end

local function index_of(t)
  local mt = getmetatable(t)
  local idx = type(mt) == "table" and rawget(mt, "__index")
  if type(idx) == "table" and idx ~= t then return idx end
end

local function union(a, b)
  local u = {}
  for k, v in pairs(a or {}) do u[k] = v end
  for k, v in pairs(b or {}) do u[k] = v end
  return u
end

-- Both ways: names offered but not documented, documented but not offered.
local function compare(what, offered, documented)
  local missing, extra = {}, {}
  for k in pairs(offered) do
    if not (documented and documented[k]) then missing[#missing + 1] = k end
  end
  for k, where in pairs(documented or {}) do
    if not offered[k] then extra[#extra + 1] = k .. " (" .. where .. ")" end
  end
  table.sort(missing)
  table.sort(extra)
  local msg = {}
  if #missing > 0 then msg[#msg + 1] = "not documented: " .. table.concat(missing, ", ") end
  if #extra > 0 then msg[#msg + 1] = "documented but not offered: " .. table.concat(extra, ", ") end
  check.ok(#msg == 0, what .. ": " .. table.concat(msg, "; ")
    .. " (each public name has its entry in the module's section of docs/reference)")
end

--------------------------------------------------------------------------------
-- Requiring: modules whose native half a platform or an application brings
-- get an empty stand-in for it, once the window layer has chosen its
-- platform (so the stand-ins do not change its choice).

-- Every built-in module a script can require: the preloaded ones and the
-- built-in script table.
local BUILTIN = {}
for name in pairs(package.preload) do BUILTIN[name] = true end
for line in io.lines(check.build .. "/embed/builtin.manifest") do
  BUILTIN[line:match("^[^\t]+")] = true
end

require "morvex.win"
for _, core in ipairs({ "morvex.win.linux.core", "morvex.win.android.core",
    "morvex.win.windows.core", "morvex.win.nacl.core", "morvex.nacl.core", "box2d.core" }) do
  package.preload[core] = function() return {} end
end

-- Speech reads its voice from data/, which the build made.
local lfs = require "lfs"
local here = lfs.currentdir()

local function load(name)
  assert(lfs.chdir(check.build))
  local ok, m = pcall(require, name)
  assert(lfs.chdir(here))
  return ok, m
end

--------------------------------------------------------------------------------
-- The objects, made as a game makes them: a window headless, the state,
-- the framework object, a sheet, the mods.

local wintest = require "wintest"
local objects
local function world()
  if objects then return objects end
  local win = wintest.headless({ width = 64, height = 64 })
  local gl = require("gles").gles1
  local state = require("morvex.tindelkit.state").bake({ times = true })
  state.win, state.gl = win, gl
  local tindel = check.quietly(require("morvex.tindelkit").bake, { state = state })
  for _, mod in ipairs({ "layout", "keys", "escmenu", "console", "mouse" }) do
    check.quietly(state.require_mod, "morvex.tindelkit.mods." .. mod)
  end
  local images = tindel.images
  local img = require("morvex.grd").create("U8_ARGB", 32, 16, 1)
  local t = images.upload_grd(nil, img)
  img:destroy()
  images.set(t, "strip")
  local sheet = tindel.sheets.createimg("strip"):chop(1 / 2, 1, 1 / 4, 1 / 2)
  -- An image whose last call failed, so that it holds its message.
  local image = require("morvex.grd").create("U8_RGBA", 2, 2, 1)
  image:save(check.tmpdir("image") .. "/no.png")
  local widgets = state.rebake("morvex.tindelkit.widgets")
  local master = widgets.setup({})
  -- The state through two changes of screen, paced, a message read; the
  -- canvas with a view.
  state.next = { modname = "first" }
  state.change()
  state.next = { modname = "second" }
  state.change()
  state.frame_rate, state.frame_time = 1 / 60, win:time()
  win:push_msg({ class = "app", cmd = "gained_focus" })
  state.msgs()
  state.next = false
  tindel.canvas.project23d(64, 64, 1 / 4, 256)
  gl.MatrixMode(gl.MODELVIEW)
  objects = {
    state = state, tindel = tindel, buffers = tindel.buffers, images = images,
    sheets = tindel.sheets, sheet = sheet, fonts = tindel.fonts, sounds = tindel.sounds,
    canvas = tindel.canvas, font = tindel.canvas.font, flat = tindel.canvas.flat,
    widget = getmetatable(master), win = win, gl = gl,
    image = image, master = master,
  }
  local db = require("sqlite").open_memory()
  objects.db, objects.stmt = db, db:prepare("SELECT 1")
  objects.linda = require("lanes").linda()
  for _, mod in ipairs({ "layout", "keys", "escmenu", "console", "mouse" }) do
    objects[mod] = state.mods["morvex.tindelkit.mods." .. mod]
  end
  return objects
end

local builders = {}
for _, key in ipairs({ "state", "tindel", "buffers", "images", "sheets", "sheet", "fonts",
    "sounds", "canvas", "font", "flat", "widget", "layout", "keys", "escmenu", "console",
    "mouse", "win", "gl", "image", "master", "db", "stmt", "linda" }) do
  builders[key] = function() return world()[key] end
end

--------------------------------------------------------------------------------

local sections, order = read_pages()

-- The tables of the documented modules and objects.
local MODULE_TABLES, OBJECT_TABLES = {}, {}

-- The objects first, so that every module is compared as a running game
-- leaves it (the window layer opens its input devices on the first read).
for _, obj in pairs(world()) do OBJECT_TABLES[obj] = true end
-- (Sections marked "none" are not loaded: requiring `start` would put the
-- source tree's folders on the search path.)
for name, sec in pairs(sections) do
  local ok, m = false, nil
  if not sec.none then ok, m = load(name) end
  if ok and type(m) == "table" then MODULE_TABLES[m] = name end
end

check.test("every built-in module has a section", function()
  local missing = {}
  for name in pairs(BUILTIN) do
    if not sections[name] then missing[#missing + 1] = name end
  end
  table.sort(missing)
  check.ok(#missing == 0, "no section for " .. table.concat(missing, ", "))
end)

for _, name in ipairs(order) do
  local sec = sections[name]
  check.test(name .. " (" .. sec.page .. ")", function()
    local where = sec.page .. ":" .. sec.line
    if sec.none then
      check.ok(BUILTIN[name], where .. ": " .. name .. " is no built-in module")
      return
    end
    local ok, m = load(name)
    check.ok(ok, where .. ": require failed: " .. tostring(m))
    if sec.same then
      local _, other = load(sec.same)
      check.ok(rawequal(m, other), name .. " is not the table of " .. sec.same)
      return
    end
    if sec.same_names then
      local _, other = load(sec.same_names)
      compare(name .. " against " .. sec.same_names, names_of(m), names_of(other))
      return
    end
    check.ok(sec.prefix, where .. ": no names mark")
    check.eq(type(m), "table", name)
    local function family(k, v)
      return sec.constants and type(v) == "number" and k:match(sec.constants) ~= nil
    end
    local own = names_of(m, function(k, v)
      return MODULE_FIELDS[k] or family(k, v) or (name == "morvex" and type(v) == "table"
        and package.loaded["morvex." .. k] == v)
    end)
    local idx = index_of(m)
    local shared = idx and names_of(idx, family)
    if sec.upstream then
      local offered = union(own, shared)
      for k, at in pairs(sec.entries[sec.prefix] or {}) do
        check.ok(offered[k], name .. ": documented but not offered: " .. k .. " (" .. at .. ")")
      end
      return
    end
    local documented = sec.entries[sec.prefix]
    if sec.includes then
      local other = sections[sec.includes]
      check.ok(other, where .. ": no section " .. sec.includes)
      local _, om = load(sec.includes)
      local fns = {}
      for k, at in pairs(other.entries[other.prefix] or {}) do
        if type(om) == "table" and type(om[k]) == "function" then fns[k] = at end
      end
      documented = union(documented, fns)
    end
    if sec.index then
      compare(name, own, documented)
      compare(name .. " (shared)", shared, sec.entries[sec.index])
    else
      compare(name, union(own, shared), documented)
    end
    for key, prefix in pairs(sec.objects) do
      local build = builders[key]
      if key == "baked" then
        build = function() return world().state.rebake(name) end
      end
      check.ok(build, where .. ": no way to make the object " .. key)
      local obj = build()
      -- An object whose methods are the module's shared table, compared
      -- above, or that reads through to another documented module or
      -- object (the gl object to the face, the master to the widget
      -- methods), is compared by its own fields alone.
      local offered = names_of(obj)
      local oidx = index_of(obj)
      if not ((sec.index and idx and oidx == idx) or MODULE_TABLES[oidx] or OBJECT_TABLES[oidx]) then
        offered = union(offered, names_of(index_of(obj)))
      end
      compare(name .. " object " .. key, offered, sec.entries[prefix])
    end
  end)
end

check.done()
