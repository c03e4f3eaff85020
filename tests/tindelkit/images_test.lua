-- The image manager on a headless window with real GL: PNG and JPEG files
-- become power-of-two textures with transparent padding and a CPU mip
-- chain, kept by id; loads, unload, and stop and start bringing every id
-- back with its pixels.
local check = require "check"
-- Baking the framework object opens the audio device: OpenAL Soft's null
-- back end stands in.
check.rerun_with({ ALSOFT_DRIVERS = "null", ALSOFT_CONF = false })
local wintest = require "wintest"
local glcount = require "glcount"
local glframe = require "glframe"
local files = require "grdfiles"

local W, H = 128, 64
local win = wintest.headless { width = W, height = H }
local gles = require "gles"
local grd = require "morvex.grd"
local zips = require "morvex.zips"
local kit = require "morvex.tindelkit"
local ffi = require "ffi"

local char = string.char

-- The emulation over a face that writes every GL call down.
local recording_gl = glcount.emulation

-- The lines printed while fn runs.
local function printed(fn)
  local lines, real = {}, print
  print = function(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    lines[#lines + 1] = table.concat(parts, "\t")
  end
  local ok, err = pcall(fn)
  print = real
  if not ok then error(err, 0) end
  return lines
end

-- A picture of w x h pixels from a function of (x, y) giving r, g, b, a:
-- as the image library's A, R, G, B bytes, or as R, G, B, A bytes.
local function picture(w, h, colour, rgba)
  local rows = {}
  for y = 0, h - 1 do
    local row = {}
    for x = 0, w - 1 do
      local r, g, b, a = colour(x, y)
      row[x + 1] = rgba and char(r, g, b, a) or char(a, r, g, b)
    end
    rows[y + 1] = table.concat(row)
  end
  return table.concat(rows)
end

local function image_of(w, h, argb)
  local g = grd.create("U8_ARGB", w, h, 1)
  g:pixels(0, 0, w, h, argb)
  return g
end

-- The fixture: a 100 x 50 picture with a half-transparent white corner.
local function colour(x, y)
  if x < 10 and y < 10 then return 255, 255, 255, 128 end
  return 2 * x + 10, 4 * y + 5, 77, 255
end
local FIXTURE = picture(100, 50, colour)

local dir = check.tmpdir("images")
os.execute("mkdir -p " .. check.quote(dir .. "/data"))
local function save_png(name, w, h, rgba)
  local g = image_of(w, h, rgba)
  assert(g:save(dir .. "/data/" .. name .. ".png"), "fixture saved")
  g:destroy()
end
save_png("pic", 100, 50, FIXTURE)
save_png("red", 3, 2, picture(3, 2, function() return 255, 0, 0, 255 end))
save_png("blue", 5, 5, picture(5, 5, function() return 0, 0, 255, 255 end))
check.write(dir .. "/data/garbage.png", "\137PNG\r\n\26\nnot really")
-- A JPEG under the manager's ".png" name: the reader goes by content.
files.from_rgba(16, 16, picture(16, 16, function() return 0, 255, 0, 255 end, true),
  "JPG:", dir .. "/data/green.png", { "-quality", "100" })
zips.ioprefix = dir .. "/"

-- Framebuffer pixels as RGBA bytes, rows from the top of the window down.
local function framebuffer()
  return glframe.rows(W, H)
end

local function floats(list)
  return ffi.string(ffi.new("float[?]", #list, list), 4 * #list)
end

-- The background the textures are drawn over.
local BG = { 0, 0, 200 }

-- Draws texture coordinates 0..u, 0..v of the texture bound into the
-- window rectangle (0, 0)-(w, h), window pixels with y down, blended as
-- premultiplied colour over the background (the window may have no alpha
-- channel to read back, so transparency shows as the background).
local function draw_texture(gl, images, record, w, h, u, v)
  glframe.begin(gl, W, H, BG)
  images.bind(record)
  gl.Color(1, 1, 1, 1)
  gl.EnableClientState(gl.TEXTURE_COORD_ARRAY)
  gl.VertexPointer(2, gl.FLOAT, 0, floats { 0, 0, w, 0, 0, h, w, h })
  gl.TexCoordPointer(2, gl.FLOAT, 0, floats { 0, 0, u, 0, 0, v, u, v })
  gl.DrawArrays(gl.TRIANGLE_STRIP, 0, 4)
  gl.DisableClientState(gl.TEXTURE_COORD_ARRAY)
  gl.CheckError()
end

-- The texture drawn 1:1 over the whole window, as RGBA rows.
local function texture_pixels(gl, images, record)
  draw_texture(gl, images, record, record.texture_width, record.texture_height, 1, 1)
  return framebuffer()
end

local function pixel_at(rows, x, y)
  return glframe.at(rows, W, x, y)
end

-- What a premultiplied texel r, g, b, a gives over the background.
local function over(r, g, b, a)
  local keep = 1 - a / 255
  return { r + BG[1] * keep, g + BG[2] * keep, b + BG[3] * keep }
end

-- Every pixel of a W x H framebuffer against what the fixture should give:
-- premultiplied colours in the image, transparent black around it.
local function check_fixture(rows, label)
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local want
      if x < 100 and y < 50 then
        local r, g, b, a = colour(x, y)
        local floor = math.floor
        want = over(floor(r * a / 255), floor(g * a / 255), floor(b * a / 255), a)
      else
        want = over(0, 0, 0, 0)
      end
      check.near(pixel_at(rows, x, y), want, 1, (label or "") .. " pixel " .. x .. "," .. y)
    end
  end
end

local function bake(opts)
  opts = opts or {}
  local gl, calls = recording_gl()
  opts.gl = gl
  local tindel = kit.bake(opts)
  return tindel.images, gl, calls, tindel
end

check.test("a 100 x 50 PNG becomes a 128 x 64 texture with transparent padding", function()
  local images, gl = bake()
  local rec
  local lines = printed(function() rec = images.load("pic") end)
  check.same(lines, { "loading\tpic\tpic" })
  check.eq(images.get("pic"), rec)
  check.eq(rec.filename, "pic")
  check.same({ rec.x, rec.y, rec.width, rec.height, rec.texture_width, rec.texture_height },
    { 0, 0, 100, 50, 128, 64 })
  check.eq(type(rec.id), "number")
  check_fixture(texture_pixels(gl, images, rec))
end)

check.test("a JPEG file is read by its content whatever its name", function()
  local images, gl = bake()
  local rec
  printed(function() rec = images.load("green") end)
  check.same({ rec.width, rec.height, rec.texture_width, rec.texture_height }, { 16, 16, 16, 16 })
  draw_texture(gl, images, rec, 16, 16, 1, 1)
  local p = pixel_at(framebuffer(), 8, 8)
  check.ok(p[1] < 8 and p[2] > 247 and p[3] < 8, table.concat(p, ","))
end)

-- Level, width and height of every TexImage2D call.
local function uploads(calls)
  local list = {}
  for _, c in ipairs(calls.of("TexImage2D")) do
    list[#list + 1] = { c.args[2], c.args[4], c.args[5] }
  end
  return list
end

check.cases("uploads make the whole mip chain on the CPU", {
  { name = "1 x 1", w = 1, h = 1, tw = 16, th = 16,
    levels = { { 0, 16, 16 }, { 1, 8, 8 }, { 2, 4, 4 }, { 3, 2, 2 }, { 4, 1, 1 } } },
  { name = "128 x 32", w = 128, h = 32, tw = 128, th = 32,
    levels = { { 0, 128, 32 }, { 1, 64, 16 }, { 2, 32, 8 }, { 3, 16, 4 }, { 4, 8, 2 },
               { 5, 4, 1 }, { 6, 2, 1 }, { 7, 1, 1 } } },
  { name = "17 x 4096", w = 17, h = 4096, tw = 32, th = 4096 },
  { name = "4096 x 1", w = 4096, h = 1, tw = 4096, th = 16 },
}, function(c)
  local images, _, calls = bake()
  local g = image_of(c.w, c.h, string.rep("\255\255\0\0", c.w * c.h))
  calls.reset()
  local rec = images.upload_grd(nil, g)
  check.same({ rec.width, rec.height, rec.texture_width, rec.texture_height },
    { c.w, c.h, c.tw, c.th })
  local list = uploads(calls)
  if c.levels then check.same(list, c.levels) end
  check.same(list[1], { 0, c.tw, c.th })
  check.same(list[#list], { #list - 1, 1, 1 })
  check.eq(calls.count("CheckError"), #list - 1, "each mip level checked")
  check.eq(calls.count("GenTexture"), 1)
  check.eq(next(images.data), nil, "not stored")
  check.eq(rec.filename, nil)
  check.same({ g.width, g.height }, { 1, 1 }, "the image is used up")
  g:destroy()
end)

check.test("the mip chain is box-filtered: a far smaller draw shows the average colour", function()
  local images, gl = bake()
  -- Left half red, right half blue: every level below 16 x 16 is purple.
  local g = image_of(16, 16, picture(16, 16, function(x)
    if x < 8 then return 255, 0, 0, 255 end
    return 0, 0, 255, 255
  end))
  local rec = images.upload_grd(nil, g)
  draw_texture(gl, images, rec, 1, 1, 1, 1)
  local p = pixel_at(framebuffer(), 0, 0)
  check.near(p, { 128, 0, 128 }, 2)
end)

check.test("texture parameters are set in order, the minifying filter last", function()
  local MIPS = { "TexImage2D", "CheckError", "TexImage2D", "CheckError", "TexImage2D",
    "CheckError", "TexImage2D", "CheckError" }
  local cases = {
    { manager = nil, record = nil, want = gles.LINEAR_MIPMAP_LINEAR, mips = MIPS },
    { manager = gles.LINEAR, record = nil, want = gles.LINEAR, mips = {} },
    { manager = gles.LINEAR, record = gles.NEAREST, want = gles.NEAREST, mips = {} },
    { manager = gles.LINEAR, record = gles.NEAREST_MIPMAP_LINEAR, want = gles.NEAREST_MIPMAP_LINEAR,
      mips = MIPS },
  }
  for i, c in ipairs(cases) do
    local images, gl, calls = bake()
    images.TEXTURE_MIN_FILTER = c.manager
    local g = image_of(2, 2, string.rep("\255\0\0\0", 4))
    calls.reset()
    local rec = images.upload_grd({ TEXTURE_MIN_FILTER = c.record }, g)
    local params = {}
    for _, call in ipairs(calls.of("TexParameter")) do
      params[#params + 1] = { call.args[2], call.args[3] }
    end
    check.same(params, {
      { gl.TEXTURE_MIN_FILTER, gl.LINEAR }, { gl.TEXTURE_MAG_FILTER, gl.LINEAR },
      { gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE }, { gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE },
      { gl.TEXTURE_MIN_FILTER, c.want } }, "case " .. i)
    local names = { "GenTexture", "BindTexture", "TexParameter", "TexParameter",
      "TexParameter", "TexParameter", "TexParameter", "TexImage2D" }
    for _, name in ipairs(c.mips) do names[#names + 1] = name end
    check.same(calls.names(), names, "case " .. i)
    check.eq(gl.GetTexParameter(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER), c.want, "case " .. i)
    g:destroy()
  end
end)

-- Only a mipmapped filter samples levels below 0: a plain one gets level
-- 0 alone, and the texture is still complete, so a draw far smaller than
-- the texture shows its pixels and not the black of an incomplete one.
check.cases("a plain minifying filter gets level 0 alone, a mipmapped one the whole chain", {
  { name = "NEAREST", filter = gles.NEAREST, levels = 1 },
  { name = "LINEAR", filter = gles.LINEAR, levels = 1 },
  { name = "NEAREST_MIPMAP_NEAREST", filter = gles.NEAREST_MIPMAP_NEAREST, levels = 5 },
  { name = "LINEAR_MIPMAP_NEAREST", filter = gles.LINEAR_MIPMAP_NEAREST, levels = 5 },
  { name = "NEAREST_MIPMAP_LINEAR", filter = gles.NEAREST_MIPMAP_LINEAR, levels = 5 },
  { name = "LINEAR_MIPMAP_LINEAR", filter = gles.LINEAR_MIPMAP_LINEAR, levels = 5 },
  { name = "the default", filter = nil, levels = 5 },
}, function(c)
  local images, gl, calls = bake()
  local g = image_of(16, 16, picture(16, 16, function() return 255, 0, 0, 255 end))
  calls.reset()
  local rec = images.upload_grd({ TEXTURE_MIN_FILTER = c.filter }, g)
  g:destroy()
  check.eq(#uploads(calls), c.levels)
  check.eq(gl.GetError(), gl.NO_ERROR)
  draw_texture(gl, images, rec, 4, 4, 1, 1)
  check.near(pixel_at(framebuffer(), 2, 2), { 255, 0, 0 }, 1, "drawn at a quarter of its size")
  check.near(pixel_at(texture_pixels(gl, images, rec), 3, 9), { 255, 0, 0 }, 1, "drawn 1:1")
end)

check.cases("an image with an empty edge gives a named texture without contents", {
  { name = "empty image", image = function() return grd.create() end, tw = 0, th = 0 },
  -- Stand-ins for an image with one empty edge, which the image library
  -- never makes.
  { name = "no height", image = function() return { [0] = true, width = 5, height = 0 } end,
    tw = 16, th = 0 },
  { name = "no width", image = function() return { [0] = true, width = 0, height = 300 } end,
    tw = 0, th = 512 },
}, function(c)
  local images, _, calls = bake()
  calls.reset()
  local rec = images.upload_grd(nil, c.image())
  check.eq(type(rec.id), "number")
  check.ok(rec.id > 0)
  check.same({ rec.width, rec.texture_width, rec.texture_height },
    { rec.width, c.tw, c.th })
  check.eq(calls.count("TexImage2D"), 0)
  check.eq(calls.count("TexParameter"), 5)
end)

check.cases("an image over 4096 pixels on a side is refused before any GL call", {
  { w = 4097, h = 1 }, { w = 1, h = 5000 },
}, function(c)
  local images, _, calls = bake()
  local g = grd.create("U8_RGBA", c.w, c.h, 1)
  calls.reset()
  check.raises(function() images.upload_grd(nil, g) end,
    ("image of %d x %d pixels: a texture is at most 4096 pixels on a side"):format(c.w, c.h))
  check.eq(calls.total(), 0)
  g:destroy()
end)

check.test("load of an id already held returns it without reading anything", function()
  local images, _, calls = bake()
  local rec
  printed(function() rec = images.load("red", "r") end)
  calls.reset()
  local lines = printed(function()
    check.eq(images.load("no such file", "r"), rec)
    check.eq(images.load("red", "r"), rec)
  end)
  check.same(lines, {})
  check.eq(calls.total(), 0)
  -- The id is the file name unless one is given.
  printed(function() check.ok(images.load("red") ~= rec) end)
  check.ok(images.get("red"))
end)

check.test("loads takes numeric keys under their own names and other keys as ids", function()
  local images = bake()
  local lines = printed(function() images.loads({ "red", "blue", sky = "red" }) end)
  table.sort(lines)
  check.same(lines, { "loading\tblue\tblue", "loading\tred\tred", "loading\tred\tsky" })
  check.same({ images.get("red").width, images.get("blue").width, images.get("sky").width },
    { 3, 5, 3 })
  check.eq(images.get("sky").filename, "red")
  check.ok(images.get("sky") ~= images.get("red"))
end)

check.cases("a failed load raises a clear error and stores nothing", {
  { name = "missing file", file = "nothing", want = "cannot read image file data/nothing.png" },
  { name = "not an image", file = "garbage", want = "cannot decode image file data/garbage.png" },
  { name = "bad name", file = {}, want = "load: a file name expected, got table" },
}, function(c)
  local images, _, calls = bake()
  calls.reset()
  printed(function()
    check.raises(function() images.load(c.file, "x") end, c.want)
  end)
  check.eq(images.get("x"), nil)
  check.eq(calls.total(), 0)
end)

check.test("a GL error in the mip uploads raises its name, stores nothing and frees the texture", function()
  local gl, calls = recording_gl()
  -- Once baked, the second mip level is uploaded with a width GL refuses.
  local fail = false
  local failing = setmetatable({
    TexImage2D = function(target, level, ifmt, w, ...)
      if fail and level == 2 then w = -1 end
      return gl.TexImage2D(target, level, ifmt, w, ...)
    end,
  }, { __index = gl })
  local images = kit.bake({ gl = failing }).images
  fail = true
  calls.reset()
  printed(function()
    check.raises(function() images.load("blue", "x") end, "data/blue.png: ")
    check.raises(function() images.load("blue", "y") end, "INVALID_VALUE")
  end)
  check.eq(images.get("x"), nil)
  check.eq(images.get("y"), nil)
  check.eq(calls.count("GenTexture"), 2)
  check.eq(calls.count("DeleteTexture"), 2, "each texture made for a failed load goes")
  check.eq(gl.GetError(), 0, "the error was read")
end)

check.test("the manager reads its prefix, postfix and zip from the options", function()
  local zip = check.zip(check.tmpdir("zip") .. "/art.zip", {
    ["art/tile.img"] = check.read(dir .. "/data/blue.png"),
  })
  local entry = zips.add_zip_file(zip)
  local images = bake({ grdprefix = "art/", grdpostfix = ".img", zip = "the zip" })
  check.same({ images.prefix, images.postfix, images.zip }, { "art/", ".img", "the zip" })
  local rec
  printed(function() rec = images.load("tile") end)
  check.eq(rec.width, 5)
  for i, e in ipairs(zips.files) do
    if e == entry then table.remove(zips.files, i) end
  end
  local defaults = bake()
  check.same({ defaults.prefix, defaults.postfix, defaults.zip }, { "data/", ".png", nil })
end)

check.test("unload deletes the texture and forgets the record", function()
  local images, gl, calls = bake()
  local rec
  printed(function() rec = images.load("red") end)
  local name = rec.id
  calls.reset()
  images.unload("red")
  check.same(calls.names(), { "DeleteTexture" })
  check.same(calls.of("DeleteTexture")[1].args, { name })
  check.eq(rec.id, nil)
  check.eq(images.get("red"), nil)
  check.eq(gl.IsTexture(name), false)
  images.unload("red")
  check.eq(calls.count("DeleteTexture"), 1, "unloading twice deletes once")
end)

check.test("stop and start bring every id back with its pixels, two ids of one file included", function()
  local images, gl, calls, tindel = bake()
  local old = {}
  printed(function()
    old.a = images.load("pic", "a")
    old.b = images.load("pic", "b")
    old.red = images.load("red")
  end)
  local owned = images.upload_grd(nil, image_of(1, 1, "\1\2\3\4"))
  images.set(owned, "owned")
  local names = { old.a.id, old.b.id, old.red.id, owned.id }

  calls.reset()
  tindel.stop()
  check.eq(calls.count("DeleteTexture"), 5, "with the built-in font's atlas")
  for id, rec in pairs(old) do check.eq(rec.id, nil, id .. " holds no GL name") end
  check.eq(owned.id, nil)
  check.same(images.data, {})
  check.same(images.remember, { a = "pic", b = "pic", red = "red" })

  local lines = printed(function() tindel.start() end)
  table.sort(lines)
  check.same(lines, { "Loading font 8x8", "loading\tpic\ta", "loading\tpic\tb", "loading\tred\tred" })
  check.eq(images.remember, nil)
  check.eq(images.get("owned"), nil, "a record with no file is its owner's to rebuild")
  for id in pairs(old) do
    local rec = images.get(id)
    check.ok(rec and rec ~= old[id], id .. " is back as a new record")
    check.eq(type(rec.id), "number")
    for _, n in ipairs(names) do
      if n == rec.id then check.eq(gl.IsTexture(n), true) end
    end
  end
  check_fixture(texture_pixels(gl, images, images.get("a")), "a")
  check_fixture(texture_pixels(gl, images, images.get("b")), "b")
  draw_texture(gl, images, images.get("red"), 16, 16, 1, 1)
  check.same(pixel_at(framebuffer(), 1, 1), { 255, 0, 0 })
  check.same(pixel_at(framebuffer(), 4, 4), BG)

  -- Nothing to reload on a start without a stop.
  calls.reset()
  check.same(printed(function() tindel.start() end), {})
  check.eq(calls.total(), 0)
end)

check.test("an id unloaded between stop and start stays unloaded", function()
  local images, _, _, tindel = bake()
  printed(function()
    images.load("pic", "kept")
    images.load("pic", "dropped")
    images.load("red")
  end)
  tindel.stop()
  images.unload("dropped")
  images.unload("red")
  images.unload("never loaded")
  local lines = printed(function() tindel.start() end)
  table.sort(lines)
  check.same(lines, { "Loading font 8x8", "loading\tpic\tkept" })
  check.ok(images.get("kept"), "the others come back")
  check.eq(images.get("dropped"), nil)
  check.eq(images.get("red"), nil)
  printed(function()
    tindel.stop()
    tindel.start()
  end)
  check.eq(images.get("dropped"), nil, "nor on a later start")
end)

check.test("a texture loaded under a filter of its own gets it back after stop and start", function()
  local images, gl, _, tindel = bake()
  printed(function()
    images.TEXTURE_MIN_FILTER = gl.LINEAR
    images.load("pic", "sharp")
    images.TEXTURE_MIN_FILTER = nil
    images.load("red")
  end)
  local function min_filter(id)
    gl.BindTexture(gl.TEXTURE_2D, images.get(id).id)
    return gl.GetTexParameter(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER)
  end
  check.eq(min_filter("sharp"), gl.LINEAR)
  printed(function()
    tindel.stop()
    tindel.start()
  end)
  check.eq(min_filter("sharp"), gl.LINEAR)
  check.eq(min_filter("red"), gl.LINEAR_MIPMAP_LINEAR)
  check.eq(images.TEXTURE_MIN_FILTER, nil, "the manager's own filter is as it was")
end)

check.test("the window's term_window and init_window messages free and restore the textures", function()
  local gl = recording_gl()
  local state = require("morvex.tindelkit.state").bake({})
  state.win, state.gl = win, gl
  local tindel = kit.bake({ state = state })
  local images = tindel.images
  local before
  printed(function() before = images.load("pic") end)
  win:push_msg({ class = "app", cmd = "term_window", time = 0 })
  state.msgs()
  check.eq(state.paused, true)
  check.eq(before.id, nil)
  check.eq(images.get("pic"), nil)
  win:push_msg({ class = "app", cmd = "init_window", time = 0 })
  local lines = printed(function() state.msgs() end)
  check.same(lines, { "loading\tpic\tpic", "Loading font 8x8" })
  check.eq(state.paused, false)
  check_fixture(texture_pixels(gl, images, images.get("pic")))
end)

check.done()
