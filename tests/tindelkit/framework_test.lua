-- The framework object and the buffer manager on a headless window with
-- real GL: baking, the managers' start and stop orders, and vertex buffers
-- that are deleted on stop and made again, refilled by their callbacks, on
-- start.
local check = require "check"
local wintest = require "wintest"
local glcount = require "glcount"
-- Baking the framework object opens the audio device: OpenAL Soft's null
-- back end stands in.
check.rerun_with({ ALSOFT_DRIVERS = "null", ALSOFT_CONF = false })

local win = wintest.headless { width = 32, height = 32 }
local gles = require "gles"
local kit = require "morvex.tindelkit"
local kstate = require "morvex.tindelkit.state"
local ffi = require "ffi"

-- The emulation over a face that writes every GL call down.
local recording_gl = glcount.emulation

local function floats(list)
  return ffi.string(ffi.new("float[?]", #list, list), 4 * #list)
end

-- A full-viewport quad in clip space, as a triangle strip.
local QUAD = floats { -1, -1, 1, -1, -1, 1, 1, 1 }

local function draw_buffer(gl, record, r, g, b)
  gl.Viewport(0, 0, 32, 32)
  gl.MatrixMode(gl.PROJECTION)
  gl.LoadIdentity()
  gl.MatrixMode(gl.MODELVIEW)
  gl.LoadIdentity()
  gl.ClearColor(0, 0, 0, 1)
  gl.Clear(gl.COLOR_BUFFER_BIT)
  gl.Color(r, g, b, 1)
  gl.BindBuffer(gl.ARRAY_BUFFER, record[0])
  gl.VertexPointer(2, gl.FLOAT, 0, 0)
  gl.DrawArrays(gl.TRIANGLE_STRIP, 0, 4)
  gl.BindBuffer(gl.ARRAY_BUFFER, 0)
  gl.CheckError()
  return { wintest.pixel(16, 16) }
end

check.test("baking fills the options, the object and the state, and lists the extensions", function()
  local gl, calls = recording_gl()
  local state = kstate.bake({})
  state.win, state.gl = win, gl
  gles.extensions = nil
  local opts = { state = state }
  local tindel = kit.bake(opts)
  check.eq(opts.tindel, tindel)
  check.eq(tindel.opts, opts)
  check.eq(opts.gl, gl)
  check.eq(opts.win, win)
  check.eq(tindel.state, state)
  check.eq(tindel.gl, gl)
  check.eq(tindel.win, win)
  check.same(tindel.mods, {})
  check.eq(state.tindel, tindel)
  check.eq(state.canvas, tindel.canvas)
  check.eq(calls.count("GetExtensions"), 1)
  check.eq(type(gles.extensions), "table")
  check.eq(tindel.buffers.gl, gl)
  check.eq(tindel.images.gl, gl)
  check.eq(tindel.images.opts, opts)
end)

check.test("options given win and gl keep them over the state's", function()
  local state = kstate.bake({})
  state.win, state.gl = "state win", "state gl"
  local gl = recording_gl()
  local tindel = kit.bake({ state = state, gl = gl, win = win })
  check.eq(tindel.gl, gl)
  check.eq(tindel.win, win)
end)

check.test("baking with no state and no gl object makes no GL call", function()
  local tindel = kit.bake()
  check.eq(tindel.gl, nil)
  check.eq(tindel.state, nil)
  check.raises(function() tindel.buffers.create() end, "no gl object")
  check.raises(function() kit.bake("opts") end, "options table expected")
  check.raises(function() kit.bake({ state = 1 }) end, "must be the state object")
end)

check.test("start and stop run the managers in their orders, then forget the GL programs", function()
  local gl, calls = recording_gl()
  local tindel = kit.bake({ gl = gl })
  local log = {}
  for _, name in ipairs { "buffers", "images", "sheets", "fonts", "sounds" } do
    tindel[name] = {
      start = function() log[#log + 1] = "start " .. name end,
      stop = function() log[#log + 1] = "stop " .. name end,
    }
  end
  -- A program built before the stop, and the emulation's note of it.
  gl.program("pos")
  gl.fix.cache.UseProgram, gl.fix.cache.color = 99, {}
  tindel.start()
  check.same(log, { "start buffers", "start images", "start sheets", "start fonts", "start sounds" })
  log = {}
  calls.reset()
  tindel.stop()
  check.same(log, { "stop fonts", "stop sheets", "stop images", "stop buffers", "stop sounds" })
  check.eq(gl.programs.pos[0], nil, "forgotten")
  check.eq(gl.fix.cache.UseProgram, nil)
  check.eq(gl.fix.cache.color, nil)
  check.eq(calls.total(), 0, "forgetting deletes nothing")
end)

check.test("setup, clean, update, beep and blit reach the sound manager and the canvas", function()
  local tindel = kit.bake({ gl = recording_gl() })
  local log = {}
  local sound_rec, texture = { "sound" }, { "texture" }
  tindel.sounds = {
    setup = function() log[#log + 1] = "setup" end,
    clean = function() log[#log + 1] = "clean" end,
    update = function() log[#log + 1] = "update" end,
    get = function(id) return id == "bang" and sound_rec or nil end,
    beep = function(rec) log[#log + 1] = rec end,
  }
  tindel.images.set(texture, "pic")
  tindel.canvas = { blit = function(...) log[#log + 1] = { ... } return "drawn" end }
  tindel.setup()
  tindel.update()
  tindel.beep("bang")
  check.eq(tindel.blit("pic", 1, 2, 3, 4, 5, 6), "drawn")
  tindel.clean()
  check.same(log, { "setup", "update", sound_rec, { texture, 1, 2, 3, 4, 5, 6 }, "clean" })
  check.raises(function() tindel.blit("nothing", 0, 0) end, "no texture loaded under id nothing")
end)

check.test("a buffer is made with its start callback, freed and made again with its callbacks", function()
  local gl, calls = recording_gl()
  local tindel = kit.bake({ gl = gl })
  local buffers = tindel.buffers
  local log = {}
  local rec = buffers.create(
    function(r, m)
      log[#log + 1] = { "start", r, m, r[0] }
      gl.BindBuffer(gl.ARRAY_BUFFER, r[0])
      gl.BufferData(gl.ARRAY_BUFFER, #QUAD, QUAD, gl.STATIC_DRAW)
      gl.BindBuffer(gl.ARRAY_BUFFER, 0)
    end,
    function(r, m) log[#log + 1] = { "stop", r, m, r[0] } end)
  local first = rec[0]
  check.eq(type(first), "number")
  check.ok(first > 0)
  check.same(log, { { "start", rec, buffers, first } })
  check.eq(buffers.data[rec], true)
  check.same(draw_buffer(gl, rec, 1, 0, 0), { 255, 0, 0, 255 })

  -- The first start after baking finds nothing to do.
  log = {}
  calls.reset()
  tindel.start()
  check.eq(calls.total(), 0)
  check.same(log, {})

  tindel.stop()
  check.eq(rec[0], nil)
  -- The canvas's buffer and the built-in font's atlas go as well.
  local canvas_buffer = tindel.canvas.vbuf
  check.eq(canvas_buffer[0], nil)
  check.eq(calls.count("DeleteTexture"), 1)
  local deleted = {}
  for _, c in ipairs(calls.of("DeleteBuffer")) do deleted[#deleted + 1] = c.args[1] end
  check.eq(#deleted, 2)
  check.ok(deleted[1] == first or deleted[2] == first, "the record's buffer deleted")
  check.same(log, { { "stop", rec, buffers, nil } })
  -- Stopped twice: nothing more is deleted or called.
  log = {}
  calls.reset()
  tindel.stop()
  check.eq(calls.count("DeleteBuffer"), 0)
  check.same(log, {})

  tindel.start()
  check.eq(calls.count("GenBuffer"), 2, "the record's and the canvas's")
  check.eq(type(rec[0]), "number")
  check.same(log, { { "start", rec, buffers, rec[0] } })
  check.same(draw_buffer(gl, rec, 0, 1, 0), { 0, 255, 0, 255 }, "refilled by its callback")
end)

check.test("a buffer without callbacks gets a new name and nothing else", function()
  local gl, calls = recording_gl()
  local buffers = kit.bake({ gl = gl }).buffers
  local recs = { buffers.create(), buffers.create() }
  check.ok(recs[1][0] ~= recs[2][0])
  -- With the canvas's buffer: three.
  buffers.stop()
  check.eq(calls.count("DeleteBuffer"), 3)
  check.eq(recs[1][0], nil)
  calls.reset()
  buffers.start()
  check.same(calls.names(), { "GenBuffer", "GenBuffer", "GenBuffer" })
  check.ok(recs[1][0] and recs[2][0])
  check.raises(function() buffers.create("not a function") end,
    "the start callback must be a function")
end)

check.test("the shared store: get, set and loads with numeric and named keys", function()
  local loaded = {}
  local m = kit.store({ load = function(file, id) loaded[#loaded + 1] = { file, id } end })
  m.loads({ "a", "b", third = "c" })
  table.sort(loaded, function(x, y) return x[2] < y[2] end)
  check.same(loaded, { { "a", "a" }, { "b", "b" }, { "c", "third" } })
  local rec = {}
  m.set(rec, "r")
  check.eq(m.get("r"), rec)
  m.set(nil, "r")
  check.eq(m.get("r"), nil)
  check.eq(m.get(nil), nil)
  check.raises(function() m.loads("a") end, "a table of names expected")
end)

check.test("the shared lifecycle brings every id back, two ids of one file included", function()
  local reloads = {}
  local m = kit.store({})
  function m.load(file, id)
    reloads[#reloads + 1] = id
    if file == "broken" then error("cannot read broken") end
    m.data[id] = { filename = file }
  end
  function m.unload(id) m.data[id] = nil end
  m.data.a = { filename = "pic" }
  m.data.b = { filename = "pic" }
  m.data[1] = { filename = 1 }
  m.data.own = { "made by its owner, no file" }
  kit.unload_all(m)
  check.same(m.data, {})
  check.same(m.remember, { a = "pic", b = "pic", [1] = 1 })
  -- A second stop keeps what the first noted.
  kit.unload_all(m)
  check.same(m.remember, { a = "pic", b = "pic", [1] = 1 })
  kit.reload_all(m)
  check.same(m.data, { a = { filename = "pic" }, b = { filename = "pic" }, [1] = { filename = 1 } })
  check.eq(m.remember, nil)
  check.eq(#reloads, 3)

  -- A failing reload keeps the ids not yet back for the next start.
  m.data.z = { filename = "broken" }
  kit.unload_all(m)
  check.raises(function() kit.reload_all(m) end, "cannot read broken")
  check.eq(m.remember.z, "broken")
  m.data.z = nil
  m.remember.z = "fixed"
  kit.reload_all(m)
  check.eq(m.data.z.filename, "fixed")
  check.eq(m.data.a.filename, "pic")
end)

check.done()
