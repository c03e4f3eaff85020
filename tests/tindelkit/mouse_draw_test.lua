-- The mouse mod's pointer drawn through the framework on a headless window
-- with real GL and read back: its place, its colours and its size at the
-- scale of the window's area.  Each window size runs in a process of its
-- own (one window and framework object per process).
local check = require "check"

local SIZES = {
  -- width, height, scale: 1 up to a million pixels, 2 up to four million.
  ["640x480"] = { 640, 480, 1 },
  ["1280x960"] = { 1280, 960, 2 },
}

local size = SIZES[arg[1] or ""]
if not size then
  for _, name in ipairs({ "640x480", "1280x960" }) do
    check.test("the pointer on a " .. name .. " window", function()
      local r = check.run { args = { check.morvex, arg[0], name } }
      io.stdout:write(r.out)
      io.stderr:write(r.err)
      check.eq(r.status, 0, name .. " run")
    end)
  end
  check.done()
end

local wintest = require "wintest"
local W, H, S = size[1], size[2], size[3]
local win = wintest.headless { width = W, height = H }
local gles = require "gles"
local gl = gles.gles1
local glframe = require "glframe"
local kit = require "morvex.tindelkit"
local kstate = require "morvex.tindelkit.state"

check.eq(win.flavour, "raspi")
check.same({ win.width, win.height }, { W, H })

local state = kstate.bake {}
state.win, state.gl = win, gl
kit.bake { state = state, disable_sounds = true }
local mouse = state.require_mod("morvex.tindelkit.mods.mouse")
check.eq(mouse.active, true)

-- The window read back: px(x, y) returns r, g, b of a window pixel, y
-- down, and the background red outside the window.
local function frame()
  local at = glframe.reader(W, H)
  return function(x, y)
    if x < 0 or y < 0 or x >= W or y >= H then return 255, 0, 0 end
    local p = at(x, y)
    return p[1], p[2], p[3]
  end
end

-- Red background, the pointer at (X, Y); returns the frame's pixels.
local function draw_at(X, Y)
  gl.Viewport(0, 0, W, H)
  wintest.clear(1, 0, 0, 1)
  mouse.msg({ class = "mouse", action = 0, keycode = 0, x = X, y = Y, xraw = X, yraw = Y })
  -- A viewport left elsewhere (a keys area, say) does not move the pointer.
  gl.Viewport(0, 0, 10, 10)
  mouse.draw()
  gl.CheckError()
  return frame()
end

local function is_red(r, g, b) return r == 255 and g == 0 and b == 0 end

-- The rectangle of pixels the pointer changed around (X, Y).
local function extent(px, X, Y)
  local x1, y1, x2, y2
  for y = Y - 4 * S, Y + 24 * S - 1 do
    for x = X - 4 * S, X + 22 * S - 1 do
      if not is_red(px(x, y)) then
        x1, x2 = math.min(x1 or x, x), math.max(x2 or x, x)
        y1, y2 = math.min(y1 or y, y), math.max(y2 or y, y)
      end
    end
  end
  return x1, y1, x2, y2
end

-- The pointer of scale S covers 15 S by 21 S pixels from (X - S, Y - 2 S):
-- every pixel it changes lies in that box, and unless the window cuts it
-- it reaches each side of the box to within one pixel (a sharp corner that
-- ends on a pixel edge lights no pixel there).
local function check_box(px, X, Y, cut)
  local x1, y1, x2, y2 = extent(px, X, Y)
  check.ok(x1, "something drawn")
  local bx1, by1 = math.max(X - S, 0), math.max(Y - 2 * S, 0)
  local bx2, by2 = math.min(X + 14 * S - 1, W - 1), math.min(Y + 19 * S - 1, H - 1)
  check.ok(x1 >= bx1 and y1 >= by1 and x2 <= bx2 and y2 <= by2,
    string.format("drawn %d,%d-%d,%d inside %d,%d-%d,%d", x1, y1, x2, y2, bx1, by1, bx2, by2))
  if cut then return end
  check.ok(x1 - bx1 <= 1 and y1 - by1 <= 1 and bx2 - x2 <= 1 and by2 - y2 <= 1,
    string.format("drawn %d,%d-%d,%d fills %d,%d-%d,%d", x1, y1, x2, y2, bx1, by1, bx2, by2))
end

check.test("the arrow covers 15 by 21 pixels times the scale, its tip at the pointer", function()
  for _, at in ipairs({ { 100, 120 }, { W - 300, H - 200 }, { 0, 0, true }, { W - 5, H - 3, true } }) do
    local X, Y = at[1], at[2]
    check_box(draw_at(X, Y), X, Y, at[3])
  end
end)

check.test("a black outline drawn first, the fill over it shading from white at the tip", function()
  local X, Y = 200, 150
  local px = draw_at(X, Y)
  -- Left of the fill's edge, inside the outline: black.
  check.same({ px(X - 1, Y + 8 * S) }, { 0, 0, 0 })
  check.same({ px(X + 8 * S, Y + 12 * S + S - 1) }, { 0, 0, 0 }, "below the fill's bottom edge")
  -- Beside the tip the fill is nearly opaque white over the black; far
  -- from it, three-quarter white (premultiplied) over the black is grey.
  local r, g, b = px(X + S, Y + 2 * S)
  check.ok(r == g and g == b and r > 230, "near the tip " .. r .. "," .. g .. "," .. b)
  r, g, b = px(X, Y + 14 * S)
  check.ok(r == g and g == b and r >= 188 and r <= 205, "the fill's foot " .. r .. "," .. g .. "," .. b)
  -- Right of the arrow's slanted edge: untouched.
  check.same({ px(X + 12 * S, Y + 4 * S) }, { 255, 0, 0 })
end)

check.test("raw records through the state's loop move the drawn pointer", function()
  mouse.setup()
  local REL = 2
  for _, r in ipairs({ { 0, 70 }, { 1, 90 }, { 0, -20 } }) do
    win:push_msg({ class = "posix_mouse", type = REL, code = r[1], value = r[2] % 4294967296 })
  end
  state.msgs()
  check.same({ mouse.xraw, mouse.yraw }, { 50, 90 })
  gl.Viewport(0, 0, W, H)
  wintest.clear(1, 0, 0, 1)
  mouse.draw()
  check_box(frame(), 50, 90)
end)

check.test("an inactive mod draws nothing", function()
  gl.Viewport(0, 0, W, H)
  wintest.clear(1, 0, 0, 1)
  mouse.msg({ class = "mouse", action = 0, keycode = 0, x = 200, y = 150 })
  check.same({ mouse.xraw, mouse.yraw }, { 200, 150 })
  mouse.active = false
  mouse.draw()
  mouse.active = true
  local px = frame()
  for y = 140, 179 do
    for x = 190, 229 do
      if not is_red(px(x, y)) then error("pixel " .. x .. "," .. y .. " changed") end
    end
  end
end)

check.done()
