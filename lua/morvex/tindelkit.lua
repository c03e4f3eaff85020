-- The framework object `tindel`: the owner of every GPU and audio resource
-- of an application.  It bakes the managers of vertex buffers, textures,
-- sprite sheets, fonts and sounds and the default canvas, all sharing one
-- options table, and has them free and rebuild their resources when the GL
-- context is lost and found again (the state's stop and start).
--
--   local tindel = require("morvex.tindelkit").bake({ state = state })
--   local hero = tindel.images.load("hero")        -- data/hero.png
--   tindel.images.bind(hero)
--   tindel.stop()  -- context lost: every GL name is freed, the files noted
--   tindel.start() -- every texture, sheet, font and sound is back by id
--
-- The window's GL context must be current before baking: baking queries the
-- GL extensions and makes GL objects at once.
--
-- The module also holds what the file-backed managers (images, fonts,
-- sounds) share: their record store (`data`, get, set, loads) and the
-- lifecycle that unloads every record on stop, noting the file each id was
-- loaded from, and loads every id again on start.
local type, pairs, require, error, tostring = type, pairs, require, error, tostring

local M = {}

--------------------------------------------------------------------------------
-- What the managers share

-- Gives `manager` a table `data` (id -> record) and
--   get(id)          the record under id, or nil
--   set(record, id)  stores a record under id (nil removes it)
-- Every manager keeps its records this way, the sheet manager too.
function M.records(manager)
  local data = manager.data or {}
  manager.data = data
  function manager.get(id)
    return data[id]
  end
  function manager.set(record, id)
    if id == nil then error("set: no id given", 2) end
    data[id] = record
  end
  return manager
end

-- Gives a file-backed `manager` its record store: `data`, get and set as
-- above, and
--   loads(list)      manager.load for every entry: a value at a numeric key
--                    under its own name (load(v, v)), a value at any other
--                    key under that key (load(v, k))
-- load is looked up when loads runs, so it may be defined afterwards.
function M.store(manager)
  M.records(manager)
  function manager.loads(list)
    if type(list) ~= "table" then
      error("loads: a table of names expected, got " .. type(list), 2)
    end
    local load = manager.load
    for k, v in pairs(list) do
      if type(k) == "number" then load(v, v) else load(v, k) end
    end
  end
  return manager
end

-- The start of a file-backed manager's load(filename, id): the id (by
-- default the file name) and the record already stored under it, if any.
-- Without one, a file name that is neither a string nor a number raises.
function M.lookup(manager, filename, id)
  if id == nil then id = filename end
  local record = manager.data[id]
  if record == nil and type(filename) ~= "string" and type(filename) ~= "number" then
    error("load: a file name expected, got " .. type(filename), 3)
  end
  return record, id
end

-- The first half of a lost context: every stored record is unloaded with
-- manager.unload(id), and the name its `filename` field holds is noted in
-- manager.remember under its id.  Keyed by id, so every id comes back on
-- reload, also when two ids were loaded from one file.  A record with no
-- filename (made by its owner, not loaded) is freed and not noted; its
-- owner rebuilds it.  A second stop before the reload adds to the notes
-- instead of replacing them, so nothing noted earlier is lost.  The note
-- is made after the unload, which strikes the id (see forget).
function M.unload_all(manager)
  local remember = manager.remember or {}
  manager.remember = remember
  local ids = {}
  for id in pairs(manager.data) do ids[#ids + 1] = id end
  for i = 1, #ids do
    local id = ids[i]
    local record = manager.data[id]
    if record ~= nil then
      local filename = type(record) == "table" and record.filename or nil
      manager.unload(id)
      if filename ~= nil then remember[id] = filename end
    end
  end
end

-- Strikes `id` from the ids noted for the next reload: a manager's unload
-- calls it, so an id unloaded between stop and start stays unloaded.
function M.forget(manager, id)
  local remember = manager.remember
  if remember and id ~= nil then remember[id] = nil end
end

-- The second half: every noted id is loaded again from its file with
-- load(filename, id), by default manager.load.  An id is struck from the
-- notes once it is back, so when a load fails (the error goes on to the
-- caller) the ids not yet reloaded stay noted for the next try.
function M.reload_all(manager, load)
  local remember = manager.remember
  if not remember then return end
  load = load or manager.load
  local ids = {}
  for id in pairs(remember) do ids[#ids + 1] = id end
  for i = 1, #ids do
    local id = ids[i]
    load(remember[id], id)
    remember[id] = nil
  end
  manager.remember = nil
end

--------------------------------------------------------------------------------
-- The framework object

-- The managers in their start order; stop runs them in STOP_ORDER.  A
-- manager not baked is passed over.
local START_ORDER = { "buffers", "images", "sheets", "fonts", "sounds" }
local STOP_ORDER = { "fonts", "sheets", "images", "buffers", "sounds" }

local function each(tindel, order, op)
  for i = 1, #order do
    local manager = tindel[order[i]]
    if manager and manager[op] then manager[op]() end
  end
end

function M.bake(opts)
  if opts == nil then opts = {} end
  if type(opts) ~= "table" then
    error("bake: an options table expected, got " .. type(opts), 2)
  end
  local tindel = { opts = opts, mods = {} }
  opts.tindel = tindel

  local state = opts.state
  if state ~= nil and type(state) ~= "table" then
    error("bake: opts.state must be the state object, got " .. type(state), 2)
  end
  if state then
    if opts.gl == nil then opts.gl = state.gl end
    if opts.win == nil then opts.win = state.win end
  end
  tindel.state, tindel.gl, tindel.win = state, opts.gl, opts.win

  function tindel.setup()
    local sounds = tindel.sounds
    if sounds then sounds.setup() end
  end

  function tindel.clean()
    local sounds = tindel.sounds
    if sounds then sounds.clean() end
  end

  function tindel.start()
    each(tindel, START_ORDER, "start")
  end

  -- Frees every GL and audio resource.  Compiled GL programs and shaders
  -- are forgotten and rebuilt at their next use; the emulation's note of
  -- its current program and colour goes with them, since in a new context
  -- a rebuilt program may get the very name the old one had and would then
  -- never be made current.
  function tindel.stop()
    each(tindel, STOP_ORDER, "stop")
    local gl = tindel.gl
    if gl and gl.forget then
      gl.forget()
      local fix = gl.fix
      if type(fix) == "table" and type(fix.cache) == "table" then
        fix.cache.UseProgram, fix.cache.color = nil, nil
      end
    end
  end

  -- Once per pass of the main loop, also while paused: the sound streams
  -- are refilled.
  function tindel.update()
    local sounds = tindel.sounds
    if sounds then sounds.update() end
  end

  -- Draws (part of) the texture loaded under `id` through the default
  -- canvas; the rest of the arguments are the canvas's.
  function tindel.blit(id, ...)
    local canvas = tindel.canvas
    if not canvas then error("blit: the framework object has no canvas", 2) end
    local record = tindel.images.get(id)
    if not record then error("blit: no texture loaded under id " .. tostring(id), 2) end
    return canvas.blit(record, ...)
  end

  function tindel.beep(id)
    local sounds = tindel.sounds
    if not sounds then error("beep: the framework object has no sound manager", 2) end
    return sounds.beep(sounds.get(id))
  end

  local gl = tindel.gl
  if gl and gl.GetExtensions then gl.GetExtensions() end

  -- The order matters: the sheet manager takes the image manager from
  -- tindel, the font manager uploads through the image manager, and the
  -- canvas makes a vertex buffer and loads the built-in font.
  tindel.buffers = require("morvex.tindelkit.buffers").bake(opts)
  tindel.images = require("morvex.tindelkit.images").bake(opts)
  tindel.sheets = require("morvex.tindelkit.sheets").bake(opts)
  tindel.fonts = require("morvex.tindelkit.fonts").bake(opts)
  tindel.sounds = require("morvex.tindelkit.sounds").bake(opts)
  tindel.canvas = require("morvex.tindelkit.canvas").bake(opts)

  if state then
    state.tindel = tindel
    state.canvas = tindel.canvas
  end
  tindel.setup()
  return tindel
end

return M
