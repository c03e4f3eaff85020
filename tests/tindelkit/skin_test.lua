-- The widget skin drawn on a headless window with real GL and read back:
-- the built-in look (body at 12/16 of the colour, bevel light at the top
-- and left, dark at the bottom and right, reversed while held), highlight
-- modes, sprite-sheet backgrounds, the soapbar nine-patch with its corners
-- and images, text placement, alignment, shadow and hover colour, the text
-- cursor with the blink counter, pans drawn moved and clipped where the hit
-- test finds them, the skin images after stop and start, and clear errors.
local check = require "check"
local wintest = require "wintest"
local glframe = require "glframe"
local textpix = require "textpix"

local W, H = 160, 120
local win = wintest.headless { width = W, height = H }
local gles = require "gles"
local grd = require "morvex.grd"
local zips = require "morvex.zips"
local kit = require "morvex.tindelkit"
local kstate = require "morvex.tindelkit.state"
local kskin = require "morvex.tindelkit.widgets.skin"

local floor, char = math.floor, string.char
local gl = gles.gles1

-- Framework printing ("loading ...") kept out of the test output.
local quietly = check.quietly

--------------------------------------------------------------------------------
-- Data: the committed soapbar images, a sprite sheet and a TrueType font

local src = check.src
local dir = check.tmpdir("skin")
local SKIN_DIR = "/data/kskins/soapbar/"
os.execute("mkdir -p " .. check.quote(dir .. SKIN_DIR) .. " " .. check.quote(dir .. "/data/fonts"))
for _, part in ipairs({ "border", "buttof", "button", "buttin" }) do
  check.write(dir .. SKIN_DIR .. part .. ".png", assert(check.read(src .. SKIN_DIR .. part .. ".png")))
end
local SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
check.write(dir .. "/data/fonts/Sans.ttf",
  assert(check.read(SANS), SANS .. " is missing (fonts-dejavu-core, scripts/install-deps.sh)"))

-- "halves": 20 x 10, red on the left, blue on the right.
do
  local px = {}
  for y = 0, 9 do
    for x = 0, 19 do px[#px + 1] = x < 10 and char(255, 255, 0, 0) or char(255, 0, 0, 255) end
  end
  local g = grd.create("U8_ARGB", 20, 10, 1)
  g:pixels(0, 0, 20, 10, table.concat(px))
  assert(g:save(dir .. "/data/halves.png"))
  g:destroy()
end
zips.ioprefix = dir .. "/"

local state = kstate.bake()
state.win, state.gl = win, gl
local tindel
quietly(function() tindel = kit.bake { state = state, disable_sounds = true } end)
local widgets = state.rebake("morvex.tindelkit.widgets")
local skin = state.rebake("morvex.tindelkit.widgets.skin")

--------------------------------------------------------------------------------
-- Helpers

-- A master over the whole window.
local function new_master(def)
  def = def or {}
  def.hx, def.hy = def.hx or W, def.hy or H
  return widgets.setup(def)
end

-- Draws the master in window pixels (y down) over black and returns the
-- frame's reader: px(x, y) is { r, g, b }.
local function frame(master)
  glframe.begin(gl, W, H, { 0, 0, 0 })
  state.canvas.gl_default()
  gl.PushMatrix()
  master:draw()
  gl.PopMatrix()
  return glframe.reader(W, H)
end

local function pointer(master, action, x, y)
  master:msg({ class = "mouse", action = action, x = x, y = y, keycode = action == 0 and 0 or 1 })
end

local near = glframe.near

local function scaled(c, k)
  return { floor(c[1] * k + 0.5), floor(c[2] * k + 0.5), floor(c[3] * k + 0.5) }
end

-- The pixels of the frame whose channel `ch` (1 to 3) lies at least half
-- way from `ground` to `ink`, as a textpix set.  Text larger than the font's
-- 8 pixels is magnified with linear filtering, which blends the edges of
-- its glyph pixels: each screen pixel takes 9/16 of the glyph pixel it lies
-- in, so half way tells a glyph pixel from its neighbours.
local function ink_set(px, ch, ground, ink, only)
  local set = {}
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local p = px(x, y)
      if (p[ch] - ground) / (ink - ground) >= 0.5 and (not only or only(p)) then
        set[y * W + x] = true
      end
    end
  end
  return set
end

-- Where the built-in font at text size 16 (or `size`) puts the glyph pixels
-- of `text` whose cell starts at (x, y).
local function text_pixels(text, x, y, size)
  local s = (size or 16) / 8
  return textpix.expected(text, x, y, { s = s, step = 8 * s, width = W, height = H })
end

local BLACK = { 0, 0, 0 }

--------------------------------------------------------------------------------
-- Nine-patch geometry

check.cases("nine-patch: 54 vertices in one strip, corners shrunk to half the size", {
    { name = "roomy", vw = 100, vh = 60, mw = 24, mh = 24 },
    { name = "40 x 40", vw = 40, vh = 40, mw = 20, mh = 20 },
    { name = "narrow", vw = 30, vh = 100, mw = 15, mh = 24 },
  }, function(c)
    local list = kskin.nine_patch(128, 128, 24, 24, -15, -5, c.vw, c.vh)
    check.eq(#list, 270)
    local xs = { -15, -15 + c.mw, -15 + c.vw - c.mw, -15 + c.vw }
    local ys = { -5, -5 + c.mh, -5 + c.vh - c.mh, -5 + c.vh }
    local us = { 0, c.mw / 128, (128 - c.mw) / 128, 1 }
    local vs = { 0, c.mh / 128, (128 - c.mh) / 128, 1 }
    local function vertex(k)
      local i = (k - 1) * 5
      return { list[i + 1], list[i + 2], list[i + 3], list[i + 4], list[i + 5] }
    end
    for row = 1, 3 do
      for col = 1, 3 do
        local b = ((row - 1) * 3 + col - 1) * 6
        local tl = { xs[col], ys[row], 0, us[col], vs[row] }
        local br = { xs[col + 1], ys[row + 1], 0, us[col + 1], vs[row + 1] }
        check.same(vertex(b + 1), tl, "box top-left")
        check.same(vertex(b + 2), tl, "top-left repeated")
        check.same(vertex(b + 3), { xs[col + 1], ys[row], 0, us[col + 1], vs[row] }, "top-right")
        check.same(vertex(b + 4), { xs[col], ys[row + 1], 0, us[col], vs[row + 1] }, "bottom-left")
        check.same(vertex(b + 5), br, "bottom-right")
        check.same(vertex(b + 6), br, "bottom-right repeated")
      end
    end
end)

check.test("soapbar images: what the generator draws, 128 x 128 greys with alpha", function()
  local out = check.tmpdir("soapbar")
  local r = check.morvex_run({ src .. SKIN_DIR .. "make.lua", out })
  check.eq(r.status, 0, r.err)
  for _, part in ipairs({ "border", "buttof", "button", "buttin" }) do
    local committed = check.read(src .. SKIN_DIR .. part .. ".png")
    check.eq(check.read(out .. "/" .. part .. ".png") == committed, true, part .. " as committed")
    local g = grd.create(dir .. SKIN_DIR .. part .. ".png")
    assert(g:convert("U8_RGBA"))
    check.same({ g.width, g.height }, { 128, 128 }, part)
    local bytes, seen = g:pixels(0, 0, 128, 128, ""), {}
    for i = 1, #bytes, 4 do
      local rr, gg, bb, aa = bytes:byte(i, i + 3)
      if rr ~= gg or gg ~= bb then error(part .. ": a pixel that is not grey") end
      seen[aa > 0 and aa < 255 and "part" or aa] = true
    end
    check.same(seen[0] and seen.part, true, part .. ": transparent and part-transparent pixels")
    g:destroy()
  end
end)

--------------------------------------------------------------------------------
-- The built-in look

local C = { 128, 64, 192 }
local COLOR = 0xff8040c0

local function light(body) return scaled({ 64 + 0.75 * body[1], 64 + 0.75 * body[2], 64 + 0.75 * body[3] }, 1) end
local function dark(body) return scaled(body, 0.75) end

check.cases("built-in look: body and bevel by pointer, state and highlight", {
    { name = "away from the pointer", body = 12 / 16 },
    { name = "under the pointer", move = true, body = 1 },
    { name = "pressed under the pointer", press = true, body = 14 / 16, reversed = true },
    { name = "pressed, then the pointer moved off", press = true, leave = true, body = 12 / 16 },
    { name = "selected", state = "selected", body = 12 / 16, reversed = true },
    { name = "highlight none", highlight = "none", body = 1 },
    { name = "highlight text, pressed", highlight = "text", press = true, body = 1, reversed = true },
    { name = "highlight shrink, away", highlight = "shrink", body = 1 },
  }, function(c)
    local master = new_master()
    local w = master:add({ color = COLOR, hx = 60, hy = 40, px = 20, py = 20, highlight = c.highlight })
    master:layout()
    if c.move then pointer(master, 0, 50, 40) end
    if c.press then pointer(master, 1, 50, 40) end
    if c.leave then pointer(master, 0, 150, 110) end
    w.state = c.state or w.state
    local px = frame(master)
    local body = scaled(C, c.body)
    local top, bottom = light(body), dark(body)
    if c.reversed then top, bottom = bottom, top end
    near(px(50, 40), body, "body")
    near(px(50, 22), body, "body inside the bevel")
    for _, p in ipairs({ { 50, 20 }, { 50, 21 }, { 20, 40 }, { 21, 40 } }) do
      near(px(p[1], p[2]), top, "top or left edge at " .. p[1] .. "," .. p[2])
    end
    for _, p in ipairs({ { 50, 58 }, { 50, 59 }, { 78, 40 }, { 79, 40 } }) do
      near(px(p[1], p[2]), bottom, "bottom or right edge at " .. p[1] .. "," .. p[2])
    end
    for _, p in ipairs({ { 50, 19 }, { 50, 60 }, { 19, 40 }, { 80, 40 } }) do
      near(px(p[1], p[2]), BLACK, "outside at " .. p[1] .. "," .. p[2])
    end
    check.eq(w.dirty, false, "drawing clears dirty")
end)

check.test("highlight shrink: under the pointer the widget is drawn at 7/8, centred", function()
  local master = new_master()
  master:add({ color = COLOR, hx = 64, hy = 32, px = 16, py = 16, highlight = "shrink" })
  master:layout()
  local px = frame(master)
  near(px(19, 30), C, "left part, away")
  near(px(77, 30), C, "right part, away")
  pointer(master, 0, 40, 30)
  px = frame(master)
  -- 56 x 28 at (20, 18): the bevel now starts at x 20 and y 18.
  near(px(19, 30), BLACK, "left of the shrunk widget")
  near(px(76, 30), BLACK, "right of the shrunk widget")
  near(px(40, 17), BLACK, "above the shrunk widget")
  near(px(40, 30), C, "body")
  near(px(40, 18), light(C), "shrunk top edge", 3)
end)

check.test("text moves one pixel right and down while held, with the bevel reversed", function()
  local master = new_master()
  local w = master:add({ color = COLOR, text = "H", text_color = 0xffffffff,
                         hx = 48, hy = 32, px = 20, py = 20 })
  master:layout()
  local px = frame(master)
  check.same({ w.text_x, w.text_y }, { 16, 8 })
  textpix.same(ink_set(px, 2, 48, 255), text_pixels("H", 36, 28), W, H, "text away")
  pointer(master, 1, 30, 30)
  px = frame(master)
  check.same({ w.text_x, w.text_y }, { 17, 9 })
  textpix.same(ink_set(px, 2, 56, 255), text_pixels("H", 37, 29), W, H, "text held")
  near(px(40, 20), dark(scaled(C, 14 / 16)), "top edge dark")
end)

--------------------------------------------------------------------------------
-- Text

check.cases("text: alignment, bubbled size and loaded fonts", {
    { name = "centred", want = { 34, 12 } },
    { name = "left", align = "left", want = { 0, 0 } },
    { name = "right", align = "right", want = { 68, 24 } },
    { name = "anything else centres", align = "middle", want = { 34, 12 } },
    { name = "size from the master", master_size = 8, want = { 42, 16 }, size = 8 },
    { name = "the nearest size wins", master_size = 8, parent_size = 16, align = "right",
      want = { 68, 24 } },
    { name = "a loaded font sits s/8 higher", font = "Sans", want_y = 12 - 2 },
    { name = "a font not loaded gives way to the built-in one", font = "Nosuch", want = { 34, 12 } },
  }, function(c)
    if c.font == "Sans" then quietly(tindel.fonts.load, c.font, c.font) end
    local master = new_master({ text_size = c.master_size })
    local box = master:add({ hx = W, hy = H, text_size = c.parent_size })
    local w = box:add({ text = "HI", hx = 100, hy = 40, px = 30, py = 40, text_color = 0xffffffff,
                        text_align = c.align, font = c.font })
    master:layout()
    local px = frame(master)
    if c.want_y then
      check.near(w.text_y, c.want_y, 1e-9)
      return
    end
    check.same({ w.text_x, w.text_y }, c.want)
    textpix.same(ink_set(px, 1, 0, 255), text_pixels("HI", 30 + c.want[1], 40 + c.want[2], c.size),
      W, H, c.name)
end)

check.test("text: shadow one pixel down and right, hover colour", function()
  local master = new_master()
  -- At text size 8 the font is drawn 1:1, so the shadow lies one whole
  -- glyph pixel off.
  master:add({ text = "H", hx = 48, hy = 32, px = 20, py = 20, text_color = 0xffff0000, text_size = 8,
               text_color_shadow = 0xff0000ff, text_color_over = 0xff00ff00 })
  master:layout()
  local px = frame(master)
  -- Red text over a blue shadow: the red channel is the text alone; where
  -- no text reaches, the blue channel is the shadow alone.
  local text = text_pixels("H", 40, 32, 8)
  textpix.same(ink_set(px, 1, 0, 255), text, W, H, "text")
  local away = function(p) return p[1] == 0 end
  local shadow = {}
  for i in pairs(text_pixels("H", 41, 33, 8)) do
    local x, y = i % W, floor(i / W)
    if away(px(x, y)) then shadow[i] = true end
  end
  check.eq(textpix.count(shadow) > 0, true, "the shadow shows beside the text")
  textpix.same(ink_set(px, 3, 0, 255, away), shadow, W, H, "shadow")
  pointer(master, 0, 30, 30)
  px = frame(master)
  textpix.same(ink_set(px, 2, 0, 255), text, W, H, "text under the pointer")
  check.eq(textpix.count(ink_set(px, 1, 0, 255)), 0, "no red under the pointer")
end)

check.test("text cursor: a focused field while the blink counter is 128 or more", function()
  local kdata = state.rebake("morvex.tindelkit.widgets.data")
  local master = new_master()
  local empty = kdata.new_data({ class = "string", str = "" })
  local data = kdata.new_data({ class = "string", str = "ab" })
  local e = master:add({ class = "textedit", data = empty, hx = 100, hy = 40, px = 30, py = 0,
                         text_color = 0xffffffff })
  local field = master:add({ class = "textedit", data = data, hx = 100, hy = 40, px = 30, py = 60,
                             text_color = 0xffffffff })
  master:layout()
  master:update()
  check.eq(field.text, "ab")
  local function shot(focus, throb, idx)
    master.focus, master.throb, data.str_idx = focus, throb, idx
    return ink_set(frame(master), 1, 0, 255)
  end
  -- Text "ab" is 32 wide: its cell starts at (30 + 34, 60 + 12); the empty
  -- field's cursor cell at (30 + 50, 0 + 12).
  local x0, y0 = 64, 72
  local plain = shot(nil, 255, 1)
  textpix.same(plain, text_pixels("ab", x0, y0), W, H, "no focus")
  local want = text_pixels("_", 80, 12)
  for i in pairs(plain) do want[i] = true end
  textpix.same(shot(e, 255, 0), want, W, H, "the empty field's cursor")
  for _, c in ipairs({
    { name = "counter 255, cursor at 1", throb = 255, idx = 1, shown = true },
    { name = "counter 128, cursor at 0", throb = 128, idx = 0, shown = true },
    { name = "counter 131, cursor at the end", throb = 131, idx = 2, shown = true },
    { name = "counter 127", throb = 127, idx = 1 },
    { name = "counter 3", throb = 3, idx = 2 },
  }) do
    local got = shot(field, c.throb, c.idx)
    if not c.shown then
      textpix.same(got, plain, W, H, c.name)
    else
      -- The cursor's pixels (those the text does not have) lie in its
      -- cell, after the first idx characters.
      local added, n = {}, 0
      for i in pairs(got) do
        if not plain[i] then
          n = n + 1
          local x, y = i % W, floor(i / W)
          local cx = x0 + 16 * c.idx
          if x < cx or x >= cx + 16 or y < y0 or y >= y0 + 16 then
            error(("%s: cursor pixel %d,%d outside its cell at %d,%d"):format(c.name, x, y, cx, y0))
          end
        end
      end
      check.eq(n > 0, true, c.name .. ": the cursor shows")
      for i in pairs(plain) do check.eq(got[i], true, c.name .. ": the text stays") end
    end
  end
end)

--------------------------------------------------------------------------------
-- Sprite sheets

quietly(function()
  tindel.images.load("halves")
  tindel.sheets.createimg("halves"):chop(1 / 2, 1)
end)
check.cases("a sheet's first image fills the widget, tinted by its colour", {
    { name = "white", color = 0xffffffff, want = { 255, 0, 0 } },
    { name = "grey tint", color = 0xff808080, want = { 128, 0, 0 } },
  }, function(c)
    local master = new_master()
    master:add({ sheet = "halves", color = c.color, highlight = "none", hx = 40, hy = 20, px = 10, py = 10 })
    master:layout()
    local px = frame(master)
    -- Texture filtering blends the sprite's edges with the blue column
    -- beside it and the transparent row below; a few pixels in, the sprite
    -- is plain red.
    for _, p in ipairs({ { 11, 11 }, { 46, 11 }, { 11, 27 }, { 46, 27 }, { 30, 20 } }) do
      near(px(p[1], p[2]), c.want, "inside at " .. p[1] .. "," .. p[2])
    end
    for _, p in ipairs({ { 9, 20 }, { 50, 20 }, { 30, 9 }, { 30, 30 } }) do
      near(px(p[1], p[2]), BLACK, "outside at " .. p[1] .. "," .. p[2])
    end
end)

--------------------------------------------------------------------------------
-- The soapbar skin

-- The image of a part as premultiplied r, g, b, a bytes: img(x, y).
local function skin_image(part)
  return (glframe.png(dir .. SKIN_DIR .. part .. ".png"))
end

-- Checks the four corners (m x m pixels on the screen) of a nine-patch
-- drawn 1:1 at (x0, y0) in the size w x h against the image.  The
-- rasterizer's texture coordinates may be a little off a texel's centre,
-- so a pixel may take a few per cent of a neighbouring texel: it must lie
-- within the range of its texel and the texels around it.
local function check_corners(px, img, x0, y0, w, h, m, what)
  for _, corner in ipairs({ { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }) do
    for dy = 0, m - 1 do
      for dx = 0, m - 1 do
        local sx = x0 + corner[1] * (w - m) + dx
        local sy = y0 + corner[2] * (h - m) + dy
        local tx, ty = corner[1] * (128 - m) + dx, corner[2] * (128 - m) + dy
        local got = px(sx, sy)
        for ch = 1, 3 do
          local lo, hi = 255, 0
          for v = math.max(ty - 1, 0), math.min(ty + 1, 127) do
            for u = math.max(tx - 1, 0), math.min(tx + 1, 127) do
              local t = img(u, v)[ch]
              if t < lo then lo = t end
              if t > hi then hi = t end
            end
          end
          if got[ch] < lo - 2 or got[ch] > hi + 2 then
            error(("%s: pixel %d,%d is %d, texel %d,%d and its neighbours %d to %d")
              :format(what, sx, sy, got[ch], tx, ty, lo, hi), 0)
          end
        end
      end
    end
  end
end

-- Nothing drawn on the ring of pixels just outside (x0, y0, w, h).
local function check_ring(px, x0, y0, w, h, what)
  for x = x0 - 1, x0 + w do
    near(px(x, y0 - 1), BLACK, what .. ": above")
    near(px(x, y0 + h), BLACK, what .. ": below")
  end
  for y = y0 - 1, y0 + h do
    near(px(x0 - 1, y), BLACK, what .. ": left")
    near(px(x0 + w, y), BLACK, what .. ": right")
  end
end

local soapbar_cases = {
  { name = "a 10 x 10 button: 40 x 40 with corners of 20", hx = 10, hy = 10, part = "button", m = 20,
    text_offset = { 0, -2 } },
  { name = "a 60 x 40 button: corners of 24", hx = 60, hy = 40, part = "button", m = 24,
    text_offset = { 0, -2 } },
  { name = "held: the pressed image", hx = 60, hy = 40, press = true, part = "buttin", m = 24,
    text_offset = { 0, -1 } },
  { name = "selected: the pressed image", hx = 60, hy = 40, state = "selected", part = "buttin", m = 24,
    text_offset = { 0, -1 } },
  { name = "class string: the border", hx = 60, hy = 40, class = "string", part = "border", m = 24,
    text_offset = { 0, -2 } },
}

local function soapbar_frames(what)
  check.cases("soapbar " .. what, soapbar_cases, function(c)
    local master = new_master()
    local w = master:add({ color = 0xffffffff, highlight = "none", class = c.class, text = "",
                           hx = c.hx, hy = c.hy, px = 60, py = 50 })
    master:layout()
    if c.press then pointer(master, 1, 62, 52) end
    w.state = c.state or w.state
    local px = frame(master)
    local x0, y0, vw, vh = 45, 35, c.hx + 30, c.hy + 30
    check_corners(px, skin_image(c.part), x0, y0, vw, vh, c.m, what .. ", " .. c.name)
    check_ring(px, x0, y0, vw, vh, what .. ", " .. c.name)
    local tw = 0
    check.same({ w.text_x, w.text_y },
      { (c.hx - tw) / 2 + c.text_offset[1], (c.hy - 16) / 2 + c.text_offset[2] }, "text offset")
  end)
end

check.test("soapbar: loaded without mipmaps, drawn as nine-patches 15 pixels out", function()
  quietly(skin.load, "soapbar")
  check.eq(skin.mode, "soapbar")
  check.eq(skin.margin, 15)
  check.eq(tindel.images.TEXTURE_MIN_FILTER, nil, "the manager's filter is cleared again")
  for _, part in ipairs({ "border", "buttof", "button", "buttin" }) do
    local record = tindel.images.get("kskins/soapbar/" .. part)
    check.eq(type(record), "table", part .. " loaded under its id")
    tindel.images.bind(record)
    check.eq(gles.GetTexParameter(gles.TEXTURE_2D, gles.TEXTURE_MIN_FILTER), gles.LINEAR, part .. " filter")
  end
end)
soapbar_frames("loaded")

check.test("soapbar: the images come back after stop and start", function()
  local before = tindel.images.get("kskins/soapbar/button")
  quietly(function()
    tindel.stop()
    tindel.start()
  end)
  local after = tindel.images.get("kskins/soapbar/button")
  check.eq(after ~= nil and after ~= before, true, "a new record")
end)
soapbar_frames("after stop and start")

check.test("soapbar: every master of the state draws with it; unload and other names", function()
  local function body_of(master)
    local px = frame(master)
    return px(50, 40)
  end
  local function master_with_button()
    local master = new_master()
    master:add({ color = COLOR, hx = 60, hy = 40, px = 20, py = 20 })
    master:layout()
    return master
  end
  local made_before = master_with_button()
  skin.unload()
  check.eq(skin.mode, nil)
  near(body_of(made_before), scaled(C, 12 / 16), "built in after unload")
  quietly(skin.load, "soapbar")
  local made_after = master_with_button()
  local want = body_of(made_after)
  check.eq(want[1] ~= scaled(C, 12 / 16)[1], true, "the soapbar body differs from the built-in one")
  near(body_of(made_before), want, "a master made earlier draws the same")
  quietly(skin.load, "plain")
  check.eq(skin.mode, nil, "another name")
  near(body_of(made_after), scaled(C, 12 / 16), "built in again")
end)

check.test("soapbar: a missing image raises and leaves the built-in look", function()
  quietly(skin.load, "soapbar")
  local empty = check.tmpdir("noskin")
  local other = kstate.bake()
  other.win, other.gl = win, gl
  quietly(function() kit.bake { state = other, disable_sounds = true } end)
  local other_skin = other.rebake("morvex.tindelkit.widgets.skin")
  zips.ioprefix = empty .. "/"
  local ok, err = pcall(quietly, other_skin.load, "soapbar")
  zips.ioprefix = dir .. "/"
  check.eq(ok, false)
  check.contains(tostring(err), "kskins/soapbar/")
  check.eq(other_skin.mode, nil)
  check.eq(other.tindel.images.TEXTURE_MIN_FILTER, nil, "the manager's filter is cleared")
  check.eq(skin.mode, "soapbar", "another state keeps its own look")
  skin.unload()
end)

--------------------------------------------------------------------------------
-- Pans and scroll areas

check.test("scroll area: content drawn moved by the pan offsets, limited to the visible part", function()
  local master = new_master()
  local scroll = master:add({ class = "scroll", hx = 60, hy = 60, px = 10, py = 10 })
  local red = scroll.pan:add({ color = 0xffff0000, highlight = "none", hx = 100, hy = 20 })
  local green = scroll.pan:add({ color = 0xff00ff00, highlight = "none", hx = 40, hy = 20 })
  master:layout()
  master:update()
  check.same({ scroll.pan.sx, scroll.pan.sy, scroll.datx.max }, { 44, 44, 56 })
  local R, G = { 255, 0, 0 }, { 0, 255, 0 }
  local px = frame(master)
  near(px(12, 15), R, "red at its place")
  near(px(53, 15), R, "red up to the visible edge")
  near(px(75, 15), BLACK, "red beyond the scroll area is cut off")
  near(px(25, 40), G, "green at its place")

  scroll.datx:value(30)
  master:update()
  check.eq(scroll.pan.pan_px, -30)
  px = frame(master)
  near(px(12, 15), R, "red still fills the left")
  near(px(75, 15), BLACK, "and stays cut off")
  near(px(15, 40), G, "green moved left")
  near(px(25, 40), BLACK, "where green was")
  near(px(5, 40), BLACK, "green left of the area is cut off")

  -- The pointer finds what is seen there.
  pointer(master, 0, 15, 40)
  check.eq(master.over == green, true, "green under the pointer")
  pointer(master, 0, 25, 40)
  check.eq(master.over ~= green, true, "green no longer there")
  pointer(master, 0, 12, 15)
  check.eq(master.over == red, true, "red under the pointer")
  check.eq(gles.IsEnabled(gles.SCISSOR_TEST), false, "clipping is off after the draw")
end)

check.test("pan: its content drawn moved by its offsets", function()
  local master = new_master()
  local pan = master:add({ class = "pan", hx = 100, hy = 100, px = 20, py = 20 })
  local b = pan:add({ color = 0xff0000ff, highlight = "none", hx = 20, hy = 20 })
  master:layout()
  pan.pan_px, pan.pan_py = 30, 10
  local px = frame(master)
  near(px(60, 40), { 0, 0, 255 }, "blue moved")
  near(px(25, 25), BLACK, "not at its laid-out place")
  pointer(master, 0, 60, 40)
  check.eq(master.over == b, true, "the pointer finds it where it is drawn")
end)

--------------------------------------------------------------------------------
-- Walk, hook and errors

check.test("draw walks the tree depth first through the module's debug hook", function()
  local master = new_master()
  local a = master:add({ color = COLOR, hx = 10, hy = 10 })
  local a1 = a:add({ text = "x", hx = 5, hy = 5 })
  local b = master:add({ hx = 10, hy = 10 })
  master:layout()
  local seen = {}
  kskin.debug_hook = function(what, w) seen[#seen + 1] = { what, w } end
  local ok, err = pcall(frame, master)
  kskin.debug_hook = nil
  if not ok then error(err, 0) end
  check.eq(#seen, 4)
  for i, w in ipairs({ master, a, a1, b }) do
    check.eq(seen[i][1], "draw")
    check.eq(seen[i][2] == w, true, "widget " .. i)
    check.eq(w.dirty, false, "widget " .. i .. " clean")
  end
end)

check.test("errors name what is missing", function()
  local bare = kstate.bake()
  local master = bare.rebake("morvex.tindelkit.widgets").setup({ hx = W, hy = H })
  master:add({ color = COLOR, hx = 10, hy = 10 })
  master:layout()
  check.raises(function() frame(master) end, "framework object")
  check.raises(function() bare.rebake("morvex.tindelkit.widgets.skin").load("soapbar") end,
    "framework object")

  local m2 = new_master()
  m2:add({ sheet = "nosuch", color = COLOR, hx = 10, hy = 10 })
  m2:layout()
  check.raises(function() frame(m2) end, "no sprite sheet loaded under id nosuch")
  check.raises(function() skin.setup({}) end, "method table")
  -- A draw cut short leaves nothing behind: the next one draws whole.
  local m3 = new_master()
  m3:add({ color = COLOR, hx = 60, hy = 40, px = 20, py = 20 })
  m3:layout()
  near(frame(m3)(50, 40), scaled(C, 12 / 16), "next draw")
end)

check.done()
