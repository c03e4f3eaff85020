-- JPEG files: baseline, progressive, subsampled and greyscale files that
-- ImageMagick writes, decoded to the same pixels ImageMagick decodes; CMYK
-- refused; the failure messages; and how load picks its reader.
local check = require "check"
local files = require "grdfiles"
local grd = require "morvex.grd"

local byte, char = string.byte, string.char
local W, H = 37, 23  -- not a whole number of blocks either way

local load, raw_pixels = files.load, files.raw_pixels

-- A smooth picture with some edges, which JPEG keeps close.
local picture = files.noise(W, H, 1, function(p, i)
  local x, y = i % W, math.floor(i / W)
  return { (x * 7) % 256, (y * 11) % 256, ((x + y) * 5 + (x > 18 and 100 or 0)) % 256, 255 }
end)

-- The start-of-frame marker: its kind ("baseline" or "progressive") and
-- the number of components.
local function frame(bytes)
  local at = bytes:find("\255\192", 1, true)
  local kind = "baseline"
  if not at then
    at = bytes:find("\255\194", 1, true)
    kind = "progressive"
  end
  return kind, byte(bytes, at + 9), at
end

local dir = check.tmpdir("jpeg")
local function make(name, options)
  local path = dir .. "/" .. name .. ".jpg"
  local words = { "-quality", "90" }
  for _, o in ipairs(options) do words[#words + 1] = o end
  return files.from_rgba(W, H, picture, "JPG:", path, words)
end

-- ImageMagick's decoding as the bytes A, R, G, B the reader gives.
local function reference(path)
  local rgba = files.decode_rgba(path)
  local out = {}
  for i = 0, W * H - 1 do
    local r, g, b = byte(rgba, 4 * i + 1, 4 * i + 3)
    out[#out + 1] = char(255, r, g, b)
  end
  return table.concat(out)
end

local cases = {
  { name = "baseline 4:2:0", opts = { "-sampling-factor", "2x2" }, kind = "baseline", comps = 3 },
  { name = "baseline 4:2:2", opts = { "-sampling-factor", "2x1" }, kind = "baseline", comps = 3 },
  { name = "baseline 4:4:4", opts = { "-sampling-factor", "1x1" }, kind = "baseline", comps = 3 },
  { name = "progressive", opts = { "-sampling-factor", "2x2", "-interlace", "JPEG" },
    kind = "progressive", comps = 3 },
  { name = "greyscale", opts = { "-colorspace", "Gray" }, kind = "baseline", comps = 1 },
}
for _, c in ipairs(cases) do c.path = make(c.name:gsub("[ :]", "_"), c.opts) end

check.cases("decoding as ImageMagick decodes", cases, function(c)
  local bytes = check.read(c.path)
  local kind, comps = frame(bytes)
  check.same({ kind, comps }, { c.kind, c.comps }, "fixture")
  local want = reference(c.path)
  for _, opts in ipairs({ { filename = c.path, fmt = grd.HINT_JPG }, { data = bytes } }) do
    local g = assert(load(opts))
    check.same({ g.format, g.width, g.height, g.depth, g.err }, { grd.U8_ARGB, W, H, 1, nil })
    check.eq(raw_pixels(g), want)
  end
end)

check.test("greyscale decodes to equal colour samples", function()
  local g = assert(load({ filename = cases[5].path, fmt = grd.HINT_JPG }))
  local raw = raw_pixels(g)
  for i = 0, W * H - 1 do
    local a, r, gr, b = byte(raw, 4 * i + 1, 4 * i + 4)
    if a ~= 255 or r ~= gr or r ~= b then error("pixel " .. i .. " is not opaque grey") end
  end
end)

check.test("a progressive file gives the pixels of the baseline file", function()
  local base = assert(load({ data = check.read(cases[1].path) }))
  local prog = assert(load({ data = check.read(cases[4].path) }))
  check.eq(raw_pixels(prog), raw_pixels(base))
end)

local base_bytes = check.read(cases[1].path)
local _, _, sof_at = frame(base_bytes)
local scan_at = base_bytes:find("\255\218", 1, true)

-- The frame's height and width set to 65000.
local huge = base_bytes:sub(1, sof_at + 4) .. char(253, 232, 253, 232) .. base_bytes:sub(sof_at + 9)
local cmyk = make("cmyk", { "-colorspace", "CMYK" })

check.cases("failures and their messages", {
  { name = "missing file", opts = { filename = dir .. "/none.jpg", fmt = grd.HINT_JPG },
    msg = "jpg open fail" },
  { name = "file that is not a JPEG", file = "not a JPEG, only some words", msg = "jpg header fail" },
  { name = "bytes that are not a JPEG", data = "not a JPEG, only some words",
    msg = "jpg header fail" },
  { name = "no bytes", data = "", msg = "jpg header fail" },
  { name = "bytes cut inside the header", data = base_bytes:sub(1, sof_at + 5),
    msg = "jpg header fail" },
  { name = "bytes cut inside the scan", data = base_bytes:sub(1, scan_at + 200),
    msg = "jpg read fail" },
  { name = "file cut inside the header", file = base_bytes:sub(1, sof_at + 5),
    msg = "jpg header fail" },
  { name = "CMYK file", opts = { filename = cmyk, fmt = grd.HINT_JPG },
    msg = "jpg unsupported colour space" },
  { name = "CMYK bytes", data = check.read(cmyk), msg = "jpg unsupported colour space" },
  { name = "frame too large to hold", data = huge, msg = "grd realloc fail" },
}, function(c)
  local opts = c.opts or { data = c.data }
  if c.file then opts = { filename = check.write(dir .. "/bad.jpg", c.file), fmt = grd.HINT_JPG } end
  local g, msg = load(opts)
  check.eq(g, nil)
  check.eq(msg, c.msg)
end)

check.test("the CMYK fixture has four components", function()
  local _, comps = frame(check.read(cmyk))
  check.eq(comps, 4)
end)

check.test("a file cut inside the scan loads, with the lines that arrived", function()
  -- The library's file source ends a short file as if it were complete and
  -- warns; the lines before the cut are decoded as in the whole file.
  local path = files.from_rgba(64, 160, files.noise(64, 160, 2), "JPG:", dir .. "/tall.jpg")
  local bytes = check.read(path)
  local whole = assert(load({ data = bytes }))
  check.write(path, bytes:sub(1, math.floor(#bytes / 2)))
  local g = assert(load({ filename = path, fmt = grd.HINT_JPG }))
  check.same({ g.width, g.height }, { 64, 160 })
  check.eq(g:pixels(0, 0, 64, 32, ""), whole:pixels(0, 0, 64, 32, ""))
  check.ok(g:pixels(0, 128, 64, 32, "") ~= whole:pixels(0, 128, 64, 32, ""), "the lost lines")
end)

check.test("load picks the reader by content for bytes and by hint for files", function()
  local png = files.from_rgba(2, 2, files.noise(2, 2, 3), "PNG32:", dir .. "/small.png")
  local png_bytes = check.read(png)
  -- Bytes with the PNG signature are a PNG whatever the hint.
  check.eq(assert(load({ data = png_bytes, fmt = grd.HINT_JPG })).width, 2)
  check.eq(assert(grd.create():load_data(png_bytes, "jpg")).width, 2)
  -- A file is read as the hint says.
  check.same({ load({ filename = png, fmt = grd.HINT_JPG }) }, { nil, "jpg header fail" })
  check.same({ load({ filename = cases[1].path }) }, { nil, "png init io fail" })
  check.eq(grd.create():load_file(cases[1].path, "jpg").width, W)
  check.eq(grd.create(cases[1].path, "jpg").width, W)
end)

check.done()
