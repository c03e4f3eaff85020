-- The console mod drawn through the framework on a headless window with
-- real GL and read back: its band, its lines, the prompt and the cursor,
-- the status line and its frame counting.
local check = require "check"
local wintest = require "wintest"
local glcontext = require "glcontext"
local textpix = require "textpix"

-- The console's status line goes to the print of the time the module was
-- loaded while GL calls are switched off: this one.
local at_load = {}
print = function(...) at_load[#at_load + 1] = table.concat({ ... }, "\t") end

-- (A width that is a power of two keeps the glyphs' texels exactly on the
-- pixels under llvmpipe; at other sizes edges bleed by a step or two.)
local W, H = 128, 96
local win = wintest.headless { width = W, height = H }
local gles = require "gles"
local gl = gles.gles1
local kstate = require "morvex.tindelkit.state"
local kit = require "morvex.tindelkit"
local argb4_pmf4 = require("morvex.pack").argb4_pmf4

local state = kstate.bake { times = true }
state.win, state.gl = win, gl
kit.bake { state = state, disable_sounds = true }
local con = state.require_mod("morvex.tindelkit.mods.console")

-- A 16-bit ARGB colour drawn opaque over black, as RGBA bytes.
local function over_black(c)
  local r, g, b, a = argb4_pmf4(c)
  return { r * 255, g * 255, b * 255, a * 255 + (1 - a) * 255 }
end
local BLACK = { 0, 0, 0, 255 }
local BLUE = { 0, 0, 255, 255 }
local BAND = over_black(0xc040)
local TEXT = over_black(0xf4f4)
local WHITE = { 255, 255, 255, 255 }

local function clear(rgba)
  gles.ClearColor(rgba[1] / 255, rgba[2] / 255, rgba[3] / 255, 1)
  gles.Clear(gles.COLOR_BUFFER_BIT)
end

-- What every pixel should be: `ground` (a function of y), with the glyph
-- pixels of each text {text, x, y} in `ink`.
local function picture(ground, ink, texts)
  local glyphs = {}
  for _, t in ipairs(texts) do
    for k in pairs(textpix.expected(t[1], t[2], t[3], { width = W, height = H })) do
      glyphs[k] = true
    end
  end
  return function(x, y)
    if glyphs[y * W + x] then return ink end
    return ground(y)
  end
end

-- Compares the framebuffer with a picture, naming the first pixel off by
-- more than one step in a channel; only the columns left of `columns`
-- when given.
local function same_picture(want, label, columns)
  local bytes = glcontext.read_pixels(0, 0, W, H)
  for y = 0, H - 1 do
    for x = 0, (columns or W) - 1 do
      local at = ((H - 1 - y) * W + x) * 4
      local got = { bytes:byte(at + 1, at + 4) }
      local w = want(x, y)
      for i = 1, 4 do
        if math.abs(got[i] - w[i]) > 1 then
          error(("%s: pixel %d,%d is %d,%d,%d,%d, want %d,%d,%d,%d"):format(label or "picture",
            x, y, got[1], got[2], got[3], got[4], w[1], w[2], w[3], w[4]), 2)
        end
      end
    end
  end
end

-- Fresh console state for a test: shown or not, at height y, no status.
local function reset(show, y)
  con.setup()
  con.show, con.y, con.show_hud = show, y, false
end

check.test("the band, the newest lines up from the prompt, the prompt and the cursor", function()
  reset(true, 64)
  print("first")
  print("second")
  for _, ch in ipairs({ "a", "b" }) do con.keypress(ch, ch, 1) end
  clear(BLACK)
  con.draw()
  gles.CheckError()
  local band = function(y) if y < 64 then return BAND end return BLACK end
  same_picture(picture(band, TEXT, {
    { "second", 0, 48 }, { "first", 0, 40 }, { ">ab", 0, 56 }, { "_", 24, 56 } }))
  -- The cursor follows line_idx, and hides while throb is 128 or less.
  con.keypress("", "left", 1)
  clear(BLACK)
  con.draw()
  same_picture(picture(band, TEXT, {
    { "second", 0, 48 }, { "first", 0, 40 }, { ">ab", 0, 56 }, { "_", 16, 56 } }), "cursor moved")
  con.buff.throb = 128
  clear(BLACK)
  con.draw()
  same_picture(picture(band, TEXT, { { "second", 0, 48 }, { "first", 0, 40 }, { ">ab", 0, 56 } }),
    "cursor hidden")
end)

check.test("lines fill the band upwards as far as it reaches", function()
  reset(true, 40)
  for i = 1, 30 do print("l" .. i) end
  clear(BLACK)
  con.draw()
  local band = function(y) if y < 40 then return BAND end return BLACK end
  -- 40 - 16 = 24 down to 0: five lines; the one that would start at -8 is
  -- not drawn.
  same_picture(picture(band, TEXT, { { "l30", 0, 24 }, { "l29", 0, 16 }, { "l28", 0, 8 },
    { "l27", 0, 0 }, { ">", 0, 32 }, { "_", 8, 32 } }))
  -- A band of a few pixels shows the lines that reach into it.
  reset(true, 13)
  print("older")
  print("top")
  clear(BLACK)
  con.draw()
  same_picture(picture(function(y) if y < 13 then return BAND end return BLACK end, TEXT,
    { { ">", 0, 5 }, { "_", 8, 5 }, { "top", 0, -3 } }), "a thin band")
end)

check.test("nothing is drawn while hidden, nor when paged above the window", function()
  reset(false, 0)
  print("hidden")
  clear(BLUE)
  con.draw()
  same_picture(function() return BLUE end, "hidden")
  -- Shown, but paged up below 0: the console closes although show is true.
  reset(true, 0)
  for _ = 1, 9 do con.keypress("", "prior", 1) end
  check.eq(con.y_show, -8)
  for _ = 1, 10 do con.update() end
  check.eq(con.show, true)
  check.eq(con.y, -8)
  clear(BLUE)
  con.draw()
  same_picture(function() return BLUE end, "paged away")
end)

-- Runs fn with the status text of the next draw recorded.
local function status_of(fn)
  local shown = {}
  local display = con.display
  con.display = function(v) shown[#shown + 1] = v; return display(v) end
  local ok, err = pcall(fn)
  con.display = display
  if not ok then error(err, 0) end
  return shown
end

check.test("the status line: black on its very first frame, then white, below the band", function()
  reset(false, 0)
  con.show_hud = true
  clear(BLUE)
  local shown = status_of(con.draw)
  check.eq(#shown, 1)
  check.ok(shown[1]:match("^fps=%d%d %d+%.%d%d/%d+%.%d%d mem=%d+k$"), shown[1])
  same_picture(picture(function() return BLUE end, BLACK, { { shown[1], 0, 0 } }), "first frame")
  check.eq(con.flick, true)
  check.same(con.lines_display, {}, "status lines last one frame")
  -- Lines given to display come first; the band pushes them down.
  con.show, con.y = true, 24
  con.display("extra")
  clear(BLACK)
  shown = status_of(con.draw)
  local band = function(y) if y < 24 then return BAND end return BLACK end
  local want = picture(band, TEXT, { { ">", 0, 16 }, { "_", 8, 16 } })
  local status = picture(function() return nil end, WHITE, { { "extra", 0, 24 }, { shown[1], 0, 32 } })
  same_picture(function(x, y) return status(x, y) or want(x, y) end, "white, under the band")
  -- A later setup starts over with a black frame.
  con.setup()
  con.show_hud = true
  clear(BLUE)
  shown = status_of(con.draw)
  same_picture(picture(function() return BLUE end, BLACK, { { shown[1], 0, 0 } }), "after setup")
end)

check.test("frames are counted per second of window time; the timers are published", function()
  reset(false, 0)
  local t = 100
  local real = state.win
  state.win = setmetatable({ time = function() return t end }, { __index = real })
  local ok, err = pcall(function()
    con.fps, con.fps_count = nil, 0
    local texts = {}
    local function frame(at)
      t = at
      texts[#texts + 1] = status_of(con.draw)[1]
    end
    frame(100)
    check.eq(texts[1]:match("^fps=(%d+)"), "00", "no count yet")
    for i = 1, 4 do frame(100 + i / 10) end
    check.eq(texts[5]:match("^fps=(%d+)"), "00", "within the second")
    frame(101)
    check.eq(texts[6]:match("^fps=(%d+)"), "05", "five frames in that second")
    check.eq(con.fps_last, 101)
    frame(101.5)
    frame(102.25)
    check.eq(texts[8]:match("^fps=(%d+)"), "02")
    -- The timers' sums since the last frame, in milliseconds.
    local times = state.times
    times.update.time_live, times.draw.time_live = 0.0125, 0.5
    frame(102.3)
    check.eq(texts[9]:match(" (%S+) "), "12.50/500.00")
    check.eq(times.update.time_live, 0, "done() starts the sums again")
    local mem = tonumber(texts[9]:match("mem=(%d+)k$"))
    check.ok(math.abs(mem - collectgarbage("count")) < 1024, "memory in kilobytes: " .. mem)
  end)
  state.win = real
  if not ok then error(err, 0) end
end)

check.test("with GL calls switched off the status line goes to the print of load time", function()
  reset(false, 0)
  at_load = {}
  gles.patch_functions_method = "disable"
  local ok, err = pcall(con.draw)
  gles.patch_functions_method = "none"
  if not ok then error(err, 0) end
  check.eq(#at_load, 1)
  check.ok(at_load[1]:match("^fps="), at_load[1])
  for _, line in ipairs(con.lines) do check.ok(not line:match("^fps="), "not into the console") end
  at_load = {}
  con.draw()
  check.eq(#at_load, 0, "only while switched off")
end)

check.test("through the main loop: opened by its key, typed into, evaluated and drawn", function()
  reset(false, 0)
  local function key(name, action, ascii)
    win:push_msg({ class = "key", keyname = name, action = action, ascii = ascii or "", keycode = 0,
      time = 1 })
  end
  key("oem_3", -1)
  key("oem_3", -1)
  for _, ch in ipairs({ "6", "*", "7" }) do key(ch, 1, ch) end
  key("return", 1)
  -- A few passes: messages, the slide, a drawn frame and the swap each.
  for _ = 1, 20 do state.serv_pulse(state) end
  check.eq(con.y, 64)
  check.same(con.lines, { "42" })
  clear(BLACK)
  con.show_hud = false
  con.draw()
  same_picture(picture(function(y) if y < 64 then return BAND end return BLACK end, TEXT,
    { { "42", 0, 48 }, { ">", 0, 56 }, con.buff.throb > 128 and { "_", 8, 56 } or { "", 0, 0 } }))
end)

check.done()
