-- PNG files: every colour type and bit depth read from files that
-- ImageMagick writes, hand-made files for the palette and size edges, the
-- failure messages, and saving (what is written, and that a failed save
-- leaves an existing file as it was).
local check = require "check"
local files = require "grdfiles"
local grd = require "morvex.grd"
local core = require "morvex.grd.core"
local lfs = require "lfs"

local byte, char = string.byte, string.char
local W, H = 37, 23  -- odd sizes: packed rows end mid-byte, interlace passes are uneven

local load, raw_pixels = files.load, files.raw_pixels

local function expect_argb(g, src)
  check.eq(g.format, grd.U8_ARGB, "format")
  local got = raw_pixels(g)
  for i = 0, W * H - 1 do
    local r, gr, b, a = byte(src, 4 * i + 1, 4 * i + 4)
    local ga, gr2, gg, gb = byte(got, 4 * i + 1, 4 * i + 4)
    if ga ~= a or gr2 ~= r or gg ~= gr or gb ~= b then
      error(string.format("pixel %d: got %d,%d,%d,%d, want %d,%d,%d,%d",
        i, ga, gr2, gg, gb, a, r, gr, b))
    end
  end
end

local function expect_grey(g, src)
  check.eq(g.format, grd.U8_LUMINANCE, "format")
  local got = raw_pixels(g)
  for i = 0, W * H - 1 do
    check.eq(byte(got, i + 1), byte(src, 4 * i + 1), "pixel " .. i)
  end
  check.same(g:palette(200, 1), { 255, 200, 200, 200 }, "grey ramp")
end

-- Palette files: each pixel's palette entry has the source's alpha, and
-- its colour wherever the pixel is not fully transparent.
local function expect_indexed(g, src)
  check.eq(g.format, grd.U8_INDEXED, "format")
  local got = raw_pixels(g)
  local pal = g:palette(0, 256, "")
  for i = 0, W * H - 1 do
    local k = byte(got, i + 1)
    local a, r, gr, b = byte(pal, 4 * k + 1, 4 * k + 4)
    local sr, sg, sb, sa = byte(src, 4 * i + 1, 4 * i + 4)
    check.eq(a, sa, "alpha of pixel " .. i)
    if sa > 0 then check.same({ r, gr, b }, { sr, sg, sb }, "colour of pixel " .. i) end
  end
end

local function grey_of(level)
  return function(p)
    local v = level(p[1])
    return { v, v, v, 255 }
  end
end

local function palette_of(colours)
  return function(p)
    local c = colours[p[1] % #colours + 1]
    return { c[1], c[2], c[3], c[4] }
  end
end

local function colours(n, transparent)
  local list = {}
  for i = 1, n do
    list[i] = { (i * 71) % 256, (i * 151) % 256, (i * 29 + 7) % 256, 255 }
    if transparent and i % 3 == 0 then list[i] = { 0, 0, 0, 0 } end
  end
  return list
end

local colour = files.noise(W, H, 1)
local opaque = files.noise(W, H, 2, function(p) p[4] = 255; return p end)
local grey_alpha = files.noise(W, H, 3, function(p) return { p[1], p[1], p[1], p[2] } end)
local grey = {
  [1] = files.noise(W, H, 4, grey_of(function(v) return v < 128 and 0 or 255 end)),
  [2] = files.noise(W, H, 5, grey_of(function(v) return 85 * (v % 4) end)),
  [4] = files.noise(W, H, 6, grey_of(function(v) return 17 * (v % 16) end)),
  [8] = files.noise(W, H, 7, grey_of(function(v) return v end)),
}
local pal = {
  [1] = files.noise(W, H, 8, palette_of(colours(2))),
  [2] = files.noise(W, H, 9, palette_of(colours(4))),
  [4] = files.noise(W, H, 10, palette_of(colours(16))),
  [8] = files.noise(W, H, 11, palette_of(colours(200))),
  trns = files.noise(W, H, 12, palette_of(colours(100, true))),
}

local function defines(t, d)
  return { "-define", "png:color-type=" .. t, "-define", "png:bit-depth=" .. d }
end

local interlaced = { "-interlace", "PNG" }
local function also(list, more)
  local out = {}
  for _, w in ipairs(list) do out[#out + 1] = w end
  for _, w in ipairs(more) do out[#out + 1] = w end
  return out
end

local dir = check.tmpdir("png")

check.cases("reading each colour type and bit depth", {
  { name = "rgba 8", src = colour, prefix = "PNG32:", type = 6, depth = 8, want = expect_argb },
  { name = "rgba 16", src = colour, prefix = "PNG64:", opts = { "-depth", "16" }, type = 6,
    depth = 16, want = expect_argb },
  { name = "rgb 8", src = opaque, prefix = "PNG24:", type = 2, depth = 8, want = expect_argb },
  { name = "rgb 16", src = opaque, prefix = "PNG48:", opts = { "-depth", "16" }, type = 2,
    depth = 16, want = expect_argb },
  { name = "grey 1", src = grey[1], opts = defines(0, 1), type = 0, depth = 1, want = expect_grey },
  { name = "grey 2", src = grey[2], opts = defines(0, 2), type = 0, depth = 2, want = expect_grey },
  { name = "grey 4", src = grey[4], opts = defines(0, 4), type = 0, depth = 4, want = expect_grey },
  { name = "grey 8", src = grey[8], opts = defines(0, 8), type = 0, depth = 8, want = expect_grey },
  { name = "grey 16", src = grey[8], opts = defines(0, 16), type = 0, depth = 16,
    want = expect_grey },
  { name = "grey alpha 8", src = grey_alpha, opts = defines(4, 8), type = 4, depth = 8,
    want = expect_argb },
  { name = "grey alpha 16", src = grey_alpha, opts = defines(4, 16), type = 4, depth = 16,
    want = expect_argb },
  { name = "palette 1", src = pal[1], prefix = "PNG8:", opts = { "-define", "png:bit-depth=1" },
    type = 3, depth = 1, want = expect_indexed },
  { name = "palette 2", src = pal[2], prefix = "PNG8:", opts = { "-define", "png:bit-depth=2" },
    type = 3, depth = 2, want = expect_indexed },
  { name = "palette 4", src = pal[4], prefix = "PNG8:", opts = { "-define", "png:bit-depth=4" },
    type = 3, depth = 4, want = expect_indexed },
  { name = "palette 8", src = pal[8], prefix = "PNG8:", type = 3, depth = 8,
    want = expect_indexed },
  { name = "palette with transparency", src = pal.trns, prefix = "PNG8:", type = 3, depth = 8,
    trns = true, want = expect_indexed },
  { name = "rgba 8 interlaced", src = colour, prefix = "PNG32:", opts = interlaced, type = 6,
    depth = 8, interlace = 1, want = expect_argb },
  { name = "rgb 16 interlaced", src = opaque, prefix = "PNG48:",
    opts = also(interlaced, { "-depth", "16" }), type = 2, depth = 16, interlace = 1,
    want = expect_argb },
  { name = "grey 2 interlaced", src = grey[2], opts = also(interlaced, defines(0, 2)), type = 0,
    depth = 2, interlace = 1, want = expect_grey },
  { name = "palette 4 interlaced", src = pal[4], prefix = "PNG8:",
    opts = also(interlaced, { "-define", "png:bit-depth=4" }), type = 3, depth = 4,
    interlace = 1, want = expect_indexed },
}, function(c)
  local path = files.from_rgba(W, H, c.src, c.prefix, dir .. "/" .. c.name:gsub(" ", "_") .. ".png",
    c.opts)
  local bytes = check.read(path)
  -- The file is the kind the case is about.
  local ihdr = files.ihdr(bytes)
  check.same({ ihdr.type, ihdr.depth, ihdr.interlace }, { c.type, c.depth, c.interlace or 0 },
    "type, depth, interlace of the fixture")
  check.eq(bytes:find("tRNS", 1, true) ~= nil, c.trns == true, "fixture has tRNS")
  for _, opts in ipairs({ { filename = path }, { data = bytes } }) do
    local g = assert(load(opts))
    check.same({ g.width, g.height, g.depth, g.err }, { W, H, 1, nil }, "sizes")
    c.want(g, c.src)
  end
end)

-- A 4-bit palette file of width 3 with 3 palette entries and 2 alphas.
local small_palette = files.png({
  w = 3, h = 2, depth = 4, type = 3,
  rows = { char(0x01, 0x20), char(0x21, 0x00) },
  chunks = { { "PLTE", char(10, 20, 30, 40, 50, 60, 70, 80, 90) }, { "tRNS", char(0, 128) } },
})

check.test("a small palette file: unpacked indices, file entries, the rest zero", function()
  local g = assert(load({ data = small_palette }))
  check.eq(g.format, grd.U8_INDEXED)
  check.eq(raw_pixels(g), char(0, 1, 2, 2, 1, 0))
  check.same(g:palette(0, 3), { 0, 10, 20, 30, 128, 40, 50, 60, 255, 70, 80, 90 })
  check.eq(g:palette(3, 253, ""), string.rep("\0", 253 * 4), "entries past the file's palette")
end)

check.test("transparency chunks of RGB and grey files are not applied", function()
  local rgb = files.png({
    w = 2, h = 1, depth = 8, type = 2, rows = { char(1, 2, 3, 4, 5, 6) },
    chunks = { { "tRNS", char(0, 1, 0, 2, 0, 3) } },
  })
  check.same(assert(load({ data = rgb })):pixels(0, 0, 2, 1), { 255, 1, 2, 3, 255, 4, 5, 6 })
  local grey_file = files.png({
    w = 2, h = 1, depth = 8, type = 0, rows = { char(7, 9) }, chunks = { { "tRNS", char(0, 7) } },
  })
  local g = assert(load({ data = grey_file }))
  check.same({ g.format, raw_pixels(g) }, { grd.U8_LUMINANCE, char(7, 9) })
end)

local big = files.from_rgba(64, 64, files.noise(64, 64, 13), "PNG32:", dir .. "/big.png")
local big_bytes = check.read(big)
local idat_at = big_bytes:find("IDAT", 1, true)

local function corrupt(bytes, at)
  return bytes:sub(1, at - 1) .. char((byte(bytes, at) + 1) % 256) .. bytes:sub(at + 1)
end

check.cases("failures and their messages", {
  { name = "missing file", opts = { filename = dir .. "/none.png" }, msg = "png open fail" },
  { name = "file that is not a PNG", file = "GIF89a and more bytes than a header needs",
    msg = "png init io fail" },
  { name = "memory with the signature then garbage", data = "\137PNG\r\n\26\n" .. string.rep("x", 40),
    msg = "png init io fail" },
  { name = "memory cut inside the header", data = big_bytes:sub(1, 20), msg = "png init io fail" },
  { name = "file cut inside the header", file = big_bytes:sub(1, 20), msg = "png init io fail" },
  { name = "memory cut inside the image data", data = big_bytes:sub(1, idat_at + 200),
    msg = "png read fail" },
  { name = "file cut inside the image data", file = big_bytes:sub(1, idat_at + 200),
    msg = "png read fail" },
  { name = "image data failing its check value", data = corrupt(big_bytes, idat_at + 100),
    msg = "png read fail" },
  { name = "header with an image too large to hold",
    data = files.png({ w = 40000, h = 40000, depth = 8, type = 6 }), msg = "grd realloc fail" },
}, function(c)
  local opts = c.opts or { data = c.data }
  if c.file then opts = { filename = check.write(dir .. "/bad.png", c.file) } end
  local g, msg = load(opts)
  check.eq(g, nil)
  check.eq(msg, c.msg)
end)

check.test("a failed load leaves the image as it was", function()
  local g = assert(load({ data = small_palette }))
  local data = g.data
  check.eq(g:load_data(big_bytes:sub(1, idat_at + 200)), nil)
  check.same({ g.format, g.width, g.data, g.err, raw_pixels(g) },
    { grd.U8_INDEXED, 3, data, nil, char(0, 1, 2, 2, 1, 0) })
end)

-- Saving --------------------------------------------------------------------

local function argb_image(w, h, d, seed)
  local g = grd.create("U8_ARGB", w, h, d or 1)
  g:pixels(0, 0, 0, w, h, d or 1, files.noise(w, h * (d or 1), seed))
  return g
end

local function indexed_image(palette_alpha)
  local g = grd.create("U8_INDEXED", W, H, 1)
  g:pixels(0, 0, W, H, files.noise(W, H / 4 + 1, 14):sub(1, W * H))
  local pal = {}
  for i = 0, 255 do
    pal[4 * i + 1] = palette_alpha(i)
    pal[4 * i + 2], pal[4 * i + 3], pal[4 * i + 4] = i, 255 - i, (i * 7) % 256
  end
  g:palette(0, 256, files.bytes(pal))
  return g
end

local function chunk_data(path, kind)
  for _, c in ipairs(files.chunks(check.read(path))) do
    if c.kind == kind then return c.data end
  end
end

check.test("an ARGB image saves as RGBA and reads back byte for byte", function()
  local src = files.noise(W, H, 15)
  local rgba = {}
  for i = 0, W * H - 1 do
    local a, r, gr, b = byte(src, 4 * i + 1, 4 * i + 4)
    rgba[#rgba + 1] = char(r, gr, b, a)
  end
  -- Premultiplied values are written as they stand.
  for _, fmt in ipairs({ "U8_ARGB", "U8_ARGB_PREMULT" }) do
    local g = grd.create(fmt, W, H, 1)
    g:pixels(0, 0, W, H, src)
    local path = dir .. "/saved_" .. fmt .. ".png"
    check.eq(g:save(path), g)
    check.eq(g.err, nil)
    local ihdr = files.ihdr(check.read(path))
    check.same({ ihdr.type, ihdr.depth, ihdr.interlace }, { 6, 8, 0 })
    local back = assert(load({ filename = path }))
    check.eq(back.format, grd.U8_ARGB)
    check.eq(raw_pixels(back), src, fmt)
    check.eq(files.decode_rgba(path), table.concat(rgba), "decoded by ImageMagick")
  end
end)

check.test("an indexed image saves its 256 palette entries and the alphas up to the last", function()
  local cases = {
    { alpha = function() return 255 end, trns = nil },
    { alpha = function(i) return i == 5 and 0 or 255 end, trns = "\255\255\255\255\255\0" },
    { alpha = function(i) return i % 256 end, trns = nil, full = true },
  }
  for n, c in ipairs(cases) do
    local g = indexed_image(c.alpha)
    local path = dir .. "/indexed" .. n .. ".png"
    check.eq(g:save(path), g)
    check.eq(#chunk_data(path, "PLTE"), 768, "PLTE entries")
    local trns = chunk_data(path, "tRNS")
    if c.full then
      check.eq(#trns, 255, "alphas up to the last entry that is not opaque")
    else
      check.eq(trns, c.trns, "tRNS chunk")
    end
    local back = assert(load({ filename = path }))
    check.eq(back.format, grd.U8_INDEXED)
    check.eq(raw_pixels(back), raw_pixels(g), "indices")
    check.eq(back:palette(0, 256, ""), g:palette(0, 256, ""), "palette")
  end
end)

check.test("a layered image saves layer 0", function()
  local g = argb_image(5, 4, 3, 16)
  local path = dir .. "/layered.png"
  check.eq(g:save(path), g)
  local back = assert(load({ filename = path }))
  check.same({ back.width, back.height, back.depth }, { 5, 4, 1 })
  check.eq(raw_pixels(back), g:pixels(0, 0, 0, 5, 4, 1, ""))
end)

-- The messages of failed saves, and what stays in the folder.
local function folder(path)
  local names = {}
  for name in lfs.dir(path) do
    if name ~= "." and name ~= ".." then names[#names + 1] = name end
  end
  table.sort(names)
  return names
end

check.test("a format that cannot be saved touches no file", function()
  local d = check.tmpdir("nosave")
  check.write(d .. "/keep.png", "old bytes")
  local g = argb_image(4, 4, 1, 17)
  g:convert("U8_RGBA")
  local r, msg = core.save(g[0], d .. "/keep.png")
  check.same({ r, msg }, { nil, "failed to save" })
  check.eq(g:save(d .. "/new.png"), nil)
  check.eq(g.err, "unsupported png save format")
  check.eq(check.read(d .. "/keep.png"), "old bytes")
  check.same(folder(d), { "keep.png" })
end)

check.test("a file name holding a zero byte is refused, not cut short", function()
  local d = check.tmpdir("zero")
  check.write(d .. "/cut.png", "old bytes")
  local g = argb_image(4, 4, 1, 19)
  check.raises(function() g:save(d .. "/cut.png\0.txt") end, "file name holds a zero byte")
  check.eq(check.read(d .. "/cut.png"), "old bytes")
  check.same(folder(d), { "cut.png" })
  check.raises(function() g:load_file(d .. "/cut.png\0.txt") end, "file name holds a zero byte")
  check.same({ g.format, g.width }, { grd.U8_ARGB, 4 })
end)

-- Saves a 128 x 128 noise image (far more than 4 KiB as a PNG) to
-- keep.png in `dir`, in a child whose files may not pass 4 KiB (ulimit -f
-- counts 512-byte blocks); `shell` comes before the save in its shell.
-- Returns the run: its output is what the save returned and the error.
local function save_under_limit(dir, seed, shell)
  local script = string.format([[
    local grd = require "morvex.grd"
    local files = require "grdfiles"
    local g = grd.create("U8_ARGB", 128, 128, 1)
    g:pixels(0, 0, 128, 128, files.noise(128, 128, %d))
    io.write(tostring(g:save("keep.png")), " ", tostring(g.err))
  ]], seed)
  return check.run({ cwd = dir, cmd = "ulimit -f 8; " .. (shell or "") .. check.quote(check.morvex)
    .. " -e " .. check.quote(script) })
end

check.test("a save that fails while writing leaves the old file and no temporary", function()
  local d = check.tmpdir("full")
  check.write(d .. "/keep.png", "old bytes")
  -- The limit makes the writes fail part way (the signal it raises is
  -- ignored, so write reports the error instead).
  local r = save_under_limit(d, 18, "trap '' XFSZ; ")
  check.eq(r.out, "nil png write fail", r.err)
  check.eq(check.read(d .. "/keep.png"), "old bytes")
  check.same(folder(d), { "keep.png" })
end)

check.test("saving replaces the file whole, through a link, with its permissions", function()
  local d = check.tmpdir("replace")
  local g = argb_image(6, 6, 1, 19)
  check.write(d .. "/real.png", "old bytes")
  os.execute("chmod 640 " .. check.quote(d .. "/real.png") .. " && ln -s real.png "
    .. check.quote(d .. "/link.png"))
  check.eq(g:save(d .. "/link.png"), g)
  check.eq(lfs.symlinkattributes(d .. "/link.png", "mode"), "link")
  check.eq(lfs.attributes(d .. "/real.png", "permissions"), "rw-r-----")
  check.eq(raw_pixels(assert(load({ filename = d .. "/real.png" }))), raw_pixels(g))
  check.same(folder(d), { "link.png", "real.png" })
end)

check.test("saving to a pipe writes into it and leaves the pipe in its place", function()
  local posix = require "posix"
  local d = check.tmpdir("pipe")
  local path = d .. "/out.png"
  check.eq(posix.mkfifo(path), 0)
  -- A reader held open without waiting, so the save's open does not block;
  -- the small file fits the pipe's buffer.
  local fd = assert(posix.open(path, posix.O_RDONLY + posix.O_NONBLOCK))
  local g = argb_image(4, 4, 1, 21)
  check.eq(g:save(path), g)
  check.eq(lfs.attributes(path, "mode"), "named pipe")
  local bytes = posix.read(fd, 65536)
  posix.close(fd)
  check.eq(raw_pixels(assert(load({ data = bytes }))), raw_pixels(g))
  check.same(folder(d), { "out.png" })
end)

-- Where replacing the file by rename would change more than its bytes, the
-- save writes the file itself: other hard links see the new image, the
-- owner and permissions stay, and a folder the saver may not write is no
-- obstacle.  A failed encode still leaves the old bytes.
local posix = require "posix"
local root = posix.geteuid() == 0
local nobody = 65534

-- Runs a save of argb_image(6, 6, 1, seed) to path in a child process; as
-- root, as the unprivileged user `nobody`.  Returns what the save returned.
local function save_as_other_user(path, seed)
  local script = string.format([[
    local grd = require "morvex.grd"
    local files = require "grdfiles"
    local g = grd.create("U8_ARGB", 6, 6, 1)
    g:pixels(0, 0, 0, 6, 6, 1, files.noise(6, 6, %d))
    io.write(tostring(g:save(%q) == g), " ", tostring(g.err))
  ]], seed, path)
  local prefix = root and string.format("setpriv --reuid=%d --regid=%d --clear-groups ",
    nobody, nobody) or ""
  local r = check.run({ cmd = prefix .. check.quote(check.morvex) .. " -e " .. check.quote(script) })
  return r.out, r.err
end

check.cases("saving in place keeps the file", {
  { name = "a file with a second hard link", link = true },
  { name = "a file of another owner", owner = nobody, root_only = true },
  { name = "a folder the saver may not write", locked = true },
  { name = "a failed encode", link = true, width = 1000001, err = "png write header fail" },
}, function(c)
  if c.root_only and not root then return end
  local d = check.tmpdir("inplace")
  local path = d .. "/keep.png"
  check.write(path, "old bytes")
  if c.link then check.eq(posix.link(path, d .. "/other.png"), 0) end
  if c.owner then check.eq(posix.chown(path, c.owner, c.owner), 0) end
  os.execute("chmod 640 " .. check.quote(path))
  local before = lfs.attributes(path)
  local g = argb_image(c.width or 6, 1, 1, 23)
  if c.locked then
    -- The file is the saver's to write, the folder is not.
    if root then check.eq(posix.chown(path, nobody, nobody), 0) end
    os.execute("chmod 644 " .. check.quote(path) .. " && chmod 555 " .. check.quote(d))
    before = lfs.attributes(path)
    g = argb_image(6, 6, 1, 24)
    local out, err = save_as_other_user(path, 24)
    os.execute("chmod 755 " .. check.quote(d))
    check.eq(out, "true nil", err)
  elseif c.err then
    check.eq(g:save(path), nil)
    check.eq(g.err, c.err)
  else
    check.eq(g:save(path), g)
  end
  local after = lfs.attributes(path)
  for _, field in ipairs({ "ino", "nlink", "uid", "gid", "permissions" }) do
    check.eq(after[field], before[field], field)
  end
  if c.err then
    check.eq(check.read(path), "old bytes")
  else
    check.eq(raw_pixels(assert(load({ filename = path }))), raw_pixels(g))
  end
  if c.link then check.eq(check.read(d .. "/other.png"), check.read(path), "the other link") end
  local names = c.link and { "keep.png", "other.png" } or { "keep.png" }
  check.same(folder(d), names)
end)

-- A file saved in place that the new image would take past the file size
-- limit is not touched: the limit is checked before the first write, so
-- the limit's signal, left at its default here, is never raised.
check.test("a save in place that does not fit leaves the old bytes in every link", function()
  local d = check.tmpdir("inplacefull")
  local old = string.rep("old bytes ", 150)
  check.write(d .. "/keep.png", old)
  check.eq(posix.link(d .. "/keep.png", d .. "/other.png"), 0)
  local r = save_under_limit(d, 25)
  check.eq(r.out, "nil png write fail", r.err)
  check.eq(check.read(d .. "/keep.png"), old)
  check.eq(check.read(d .. "/other.png"), old)
  check.same(folder(d), { "keep.png", "other.png" })
end)

check.cases("save failures", {
  { name = "missing folder", target = "nofolder/x.png", msg = "png file open fail" },
  { name = "target is a folder", target = "sub", msg = "png file rename fail" },
}, function(c)
  local d = check.tmpdir("savefail")
  lfs.mkdir(d .. "/sub")
  local g = argb_image(4, 4, 1, 20)
  check.eq(g:save(d .. "/" .. c.target), nil)
  check.eq(g.err, c.msg)
  check.same(folder(d), { "sub" })
  check.same(folder(d .. "/sub"), {})
end)

check.done()
