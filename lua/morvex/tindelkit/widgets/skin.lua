-- The widget skin: how every widget is drawn.  A widget with a `color`
-- gets a background (image 1 of its sprite sheet, the "soapbar" nine-patch
-- images, or the built-in look: a flat body with a bevel 2 pixels wide, light
-- at the top and left, dark at the bottom and right, reversed while held
-- down); a widget with `text` gets its text, aligned, with an optional
-- shadow; a focused text field shows its cursor while the master's blink
-- counter is high.  Then the children are drawn.
--
--   local skin = state.rebake("morvex.tindelkit.widgets.skin")
--   skin.load("soapbar")   -- data/kskins/soapbar/*.png, for every master
--   skin.unload()          -- back to the built-in look
--
-- The widget toolkit installs `draw` into each master's method table with
-- `setup(def)`.  The look is kept per state, so every master of the state
-- draws with the skin last loaded.  Drawing needs the state's framework
-- object and canvas (their images, sheets and fonts managers, the canvas's
-- flat drawing and font cursor) and goes through gles.gles1.
--
-- Every widget is drawn with its top-left corner at the origin: the skin
-- returns to the matrix the master's draw pushed and moves to the widget's
-- place.  A widget with pan offsets (`pan_px`, `pan_py`: a pan) is drawn
-- with everything in it moved by them, as the pointer's hit test expects;
-- the pan of a scroll area is limited to its visible rectangle (its `sx` x
-- `sy` at its place).
local type, tostring, error, require, ipairs, pcall, floor, sub =
      type, tostring, error, require, ipairs, pcall, math.floor, string.sub
local band, rshift = bit.band, bit.rshift
local argb8_pmf4 = require("morvex.pack").argb8_pmf4

local M = {}

-- The soapbar images: their size, their corners, and how far they reach
-- past the widget on every side.
local SOAPBAR_PARTS = { "border", "buttof", "button", "buttin" }
local SOAPBAR_TEXTURE, SOAPBAR_CORNER, SOAPBAR_MARGIN = 128, 24, 15

-- Bevel colours, premultiplied: white and black at a quarter.
local LIGHT = { 0.25, 0.25, 0.25, 0.25 }
local DARK = { 0, 0, 0, 0.25 }

-- The nine boxes of a nine-patch as one triangle strip of 54 vertices (x,
-- y, z, u, v): texture tw x th with corners mw x mh, drawn at (vx, vy) in
-- the size vw x vh.  Corners larger than half the drawn size shrink to it,
-- in the texture as on the screen.  Returns the list of 270 numbers,
-- written into `list` when given.
local xs, ys, us, vs = {}, {}, {}, {}
function M.nine_patch(tw, th, mw, mh, vx, vy, vw, vh, list)
  if 2 * mw > vw then mw = vw / 2 end
  if 2 * mh > vh then mh = vh / 2 end
  xs[1], xs[2], xs[3], xs[4] = vx, vx + mw, vx + vw - mw, vx + vw
  ys[1], ys[2], ys[3], ys[4] = vy, vy + mh, vy + vh - mh, vy + vh
  us[1], us[2], us[3], us[4] = 0, mw / tw, (tw - mw) / tw, 1
  vs[1], vs[2], vs[3], vs[4] = 0, mh / th, (th - mh) / th, 1
  list = list or {}
  local n = 0
  local function vertex(i, j)
    list[n + 1], list[n + 2], list[n + 3], list[n + 4], list[n + 5] = xs[i], ys[j], 0, us[i], vs[j]
    n = n + 5
  end
  for row = 1, 3 do
    for col = 1, 3 do
      -- Top-left twice and bottom-right twice: degenerate triangles join
      -- the boxes into one strip.
      vertex(col, row)
      vertex(col, row)
      vertex(col + 1, row)
      vertex(col, row + 1)
      vertex(col + 1, row + 1)
      vertex(col + 1, row + 1)
    end
  end
  return list
end

-- A colour 0xAARRGGBB as straight r, g, b, a in 0..1.
local function straight(c)
  return band(rshift(c, 16), 255) / 255, band(rshift(c, 8), 255) / 255,
         band(c, 255) / 255, band(rshift(c, 24), 255) / 255
end

-- Where point (x, y, 0) of the current model-view frame lands in window
-- pixels (GL's, counted from the bottom), or nothing when it lies behind
-- the eye.
local function window_point(P, V, vp, x, y)
  local ex = V[1] * x + V[5] * y + V[13]
  local ey = V[2] * x + V[6] * y + V[14]
  local ez = V[3] * x + V[7] * y + V[15]
  local ew = V[4] * x + V[8] * y + V[16]
  local cx = P[1] * ex + P[5] * ey + P[9] * ez + P[13] * ew
  local cy = P[2] * ex + P[6] * ey + P[10] * ez + P[14] * ew
  local cw = P[4] * ex + P[8] * ey + P[12] * ez + P[16] * ew
  if not (cw > 0) then return end
  return vp[1] + (cx / cw + 1) * vp[3] / 2, vp[2] + (cy / cw + 1) * vp[4] / 2
end

local function round(v)
  return floor(v + 0.5)
end

function M.bake(state, tbl)
  -- The look: mode nil (built in) or "soapbar", the soapbar margin, and the
  -- image ids of the soapbar parts.
  tbl.mode = nil
  tbl.margin = 0
  tbl.names = {}

  local function tindel_of(what)
    local tindel = state.tindel
    if type(tindel) ~= "table" then
      error("widget skin: " .. what .. " needs the state's framework object "
        .. "(bake morvex.tindelkit before drawing widgets)", 3)
    end
    return tindel
  end

  local function gles1()
    local gl = require("gles").gles1
    if not gl then error("widget skin: drawing needs the GL emulation gles.gles1", 3) end
    return gl
  end

  function tbl.unload()
    tbl.mode = nil
    tbl.margin = 0
  end

  -- Loads the skin `name`: "soapbar" reads its four images (without
  -- mipmaps) through the images manager; any other name leaves the
  -- built-in look.  A missing image raises the manager's error and leaves
  -- the built-in look.
  function tbl.load(name)
    tbl.unload()
    if name ~= "soapbar" then return end
    local images = tindel_of("loading a skin").images
    local names, list = {}, {}
    for i, part in ipairs(SOAPBAR_PARTS) do
      local id = "kskins/" .. name .. "/" .. part
      names[part] = id
      list[i] = id
    end
    images.TEXTURE_MIN_FILTER = gles1().LINEAR
    local ok, err = pcall(images.loads, list)
    images.TEXTURE_MIN_FILTER = nil
    if not ok then error(err, 0) end
    tbl.names = names
    tbl.margin = SOAPBAR_MARGIN
    tbl.mode = "soapbar"
  end

  -- While a widget tree is drawn: the offsets of the pans the widget being
  -- drawn lies in, and the clipping rectangles of the scroll areas, the
  -- innermost last.
  local ox, oy = 0, 0
  local clips = {}

  -- Limits drawing to the rectangle (x, y, w, h) of the master's frame,
  -- within any limit already set; the base model-view matrix is current.
  local function push_clip(gl, x, y, w, h)
    local vp = gl.fix and gl.fix.viewport
    local other = state.gl
    if not vp and type(other) == "table" and type(other.fix) == "table" then
      vp = other.fix.viewport
    end
    if not vp then
      local win = state.win or (state.tindel and state.tindel.win)
      if not win or not win.width then return false end
      vp = { 0, 0, win.width, win.height }
    end
    local P, V = gl.matrix(gl.PROJECTION), gl.matrix(gl.MODELVIEW)
    local x0, y0 = window_point(P, V, vp, x, y)
    local x1, y1 = window_point(P, V, vp, x + w, y + h)
    if x0 and x1 then
      if x1 < x0 then x0, x1 = x1, x0 end
      if y1 < y0 then y0, y1 = y1, y0 end
      x0, y0, x1, y1 = round(x0), round(y0), round(x1), round(y1)
    else
      x0, y0, x1, y1 = 0, 0, 0, 0
    end
    local outer = clips[#clips]
    if outer then
      if x0 < outer[1] then x0 = outer[1] end
      if y0 < outer[2] then y0 = outer[2] end
      if x1 > outer[3] then x1 = outer[3] end
      if y1 > outer[4] then y1 = outer[4] end
    end
    if x1 < x0 then x1 = x0 end
    if y1 < y0 then y1 = y0 end
    clips[#clips + 1] = { x0, y0, x1, y1 }
    gl.Enable(gl.SCISSOR_TEST)
    gl.Scissor(x0, y0, x1 - x0, y1 - y0)
    return true
  end

  local function pop_clip(gl)
    clips[#clips] = nil
    local outer = clips[#clips]
    if outer then
      gl.Scissor(outer[1], outer[2], outer[3] - outer[1], outer[4] - outer[2])
    else
      gl.Disable(gl.SCISSOR_TEST)
    end
  end

  local strip = {}

  local function background(gl, canvas, tindel, w, held)
    local hx, hy = w.hx, w.hy
    local tx, ty = 0, 0
    if held then tx, ty = 1, 1 end
    local sheet_id = w.sheet
    if sheet_id ~= nil then
      local sheets = tindel.sheets
      local sheet = sheets and sheets.get(sheet_id)
      if not sheet then
        error("widget skin: no sprite sheet loaded under id " .. tostring(sheet_id), 0)
      end
      sheet:draw(1, 0, 0, 0, hx, hy)
    elseif tbl.mode == "soapbar" then
      local names = tbl.names
      local part = names.button
      if held then
        part = names.buttin
        tx, ty = 0, -1
      else
        tx, ty = 0, -2
      end
      if w.class == "string" then part = names.border end
      local images = tindel.images
      local record = images.get(part)
      if not record then
        error("widget skin: the skin image " .. tostring(part) .. " is not loaded", 0)
      end
      images.bind(record)
      local m = tbl.margin
      canvas.flat.tristrip("xyzuv", M.nine_patch(SOAPBAR_TEXTURE, SOAPBAR_TEXTURE,
        SOAPBAR_CORNER, SOAPBAR_CORNER, -m, -m, hx + 2 * m, hy + 2 * m, strip))
    else
      local flat = canvas.flat
      flat.quad(0, 0, hx, hy)
      local light, dark = LIGHT, DARK
      if held then light, dark = DARK, LIGHT end
      gl.Color(light[1], light[2], light[3], light[4])
      flat.quad(0, 0, hx, 0, hx - 2, 2, 2, 2)
      flat.quad(0, 0, 2, 2, 2, hy - 2, 0, hy)
      gl.Color(dark[1], dark[2], dark[3], dark[4])
      flat.quad(hx, hy, 0, hy, 2, hy - 2, hx - 2, hy - 2)
      flat.quad(hx, 0, hx, hy, hx - 2, hy - 2, hx - 2, 2)
    end
    return tx, ty
  end

  local function text(gl, canvas, tindel, w, m, over, tx, ty)
    local str = tostring(w.text)
    local s = w:bubble("text_size") or 16
    local f = w.font or m.font or 1
    -- A font that is not loaded (a mod naming a font file the application
    -- does not ship) gives way to the built-in one.
    local fonts = tindel.fonts
    local dat = fonts.get(f)
    if not dat then
      dat, f = fonts.get(1), 1
      if not dat then error("widget skin: no font loaded under id 1", 0) end
    end
    if type(f) ~= "number" then ty = ty - s / 8 end
    local font = canvas.font
    font.set(dat)
    font.set_size(s)
    local width = font.width(str)
    local c = w.text_color or 0xff000000
    if over and w.text_color_over then c = w.text_color_over end
    local align, x, y = w.text_align, nil, nil
    if align == "left" then
      x, y = 0, 0
    elseif align == "right" then
      x, y = w.hx - width, w.hy - s
    else
      x, y = (w.hx - width) / 2, (w.hy - s) / 2
    end
    x, y = x + tx, y + ty
    w.text_x, w.text_y = x, y
    local shadow = w.text_color_shadow
    if shadow then
      gl.Color(argb8_pmf4(shadow))
      font.set_xy(x + 1, y + 1)
      font.draw(str)
    end
    gl.Color(argb8_pmf4(c))
    font.set_xy(x, y)
    font.draw(str)
    if w.class == "textedit" and m.focus == w and (m.throb or 0) >= 128 then
      local idx = w.data and w.data.str_idx or 0
      font.set_xy(x + font.width(sub(str, 1, idx)), y)
      font.draw("_")
    end
  end

  local function draw(w)
    local hook = M.debug_hook
    if type(hook) == "function" then hook("draw", w) end
    local gl = gles1()
    local m = w.master
    if w == m then
      -- A new tree: no pans around it, and no limit left over from a draw
      -- that an error cut short.
      ox, oy = 0, 0
      if #clips > 0 then
        clips = {}
        gl.Disable(gl.SCISSOR_TEST)
      end
    end
    gl.PopMatrix()
    gl.PushMatrix()

    -- The pan of a scroll area shows only what lies in its visible part.
    local p = w.parent
    local clipped = false
    if p and p ~= w and p.class == "scroll" and p.pan == w then
      clipped = push_clip(gl, w.pxd + ox, w.pyd + oy, w.sx, w.sy)
    end
    local sx, sy = ox, oy
    ox, oy = ox + (w.pan_px or 0), oy + (w.pan_py or 0)

    gl.Translate(w.pxd + ox, w.pyd + oy, 0)
    w.dirty = false
    local tx, ty = 0, 0
    local color = w.color
    local over = m.over == w
    local tindel, canvas
    if color or w.text then
      tindel = tindel_of("drawing")
      canvas = state.canvas or tindel.canvas
      if type(canvas) ~= "table" then
        error("widget skin: drawing needs the state's canvas (bake morvex.tindelkit first)", 0)
      end
    end

    if color then
      local held = (m.press and over) or w.state == "selected"
      local r, g, b, a = straight(color)
      local highlight = w.highlight
      if highlight == "shrink" then
        if over then
          gl.Translate(w.hx / 16, w.hy / 16, 0)
          gl.Scale(7 / 8, 7 / 8, 1)
        end
      elseif highlight ~= "none" and highlight ~= "text" then
        local k = 1
        if not over then k = 12 / 16 elseif held then k = 14 / 16 end
        r, g, b = r * k, g * k, b * k
      end
      gl.Color(r, g, b, a)
      tx, ty = background(gl, canvas, tindel, w, held)
    end

    if w.text then text(gl, canvas, tindel, w, m, over, tx, ty) end

    for i = 1, #w do
      local c = w[i]
      c:draw()
    end

    ox, oy = sx, sy
    if clipped then pop_clip(gl) end
  end
  tbl.draw = draw

  -- Installs draw into the master's method table.
  function tbl.setup(def)
    local meta = type(def) == "table" and def.meta
    if type(meta) ~= "table" then
      error("skin.setup: the definition carries no method table (meta)", 2)
    end
    meta.draw = draw
  end

  return tbl
end

return M
