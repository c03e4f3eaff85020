-- The escape menu mod: a pause-style menu that the Escape key opens and
-- closes over the running application.  Its entries, top to bottom:
--
-- * "Layout: " and the layout mod's mode, only when the layout mod is
--   registered: steps the layout mod to its next mode;
-- * "Continue": closes the menu;
-- * "Restart": cleans the current application state and sets it up again
--   at the end of the pass;
-- * "Quit": ends the main loop at the end of the pass.
--
-- The menu is a widget tree drawn on a 480 x 480 view fitted into the
-- whole window: a column of six rows of 80 pixels with the layout entry,
-- five of 96 without it (an empty row above and below the buttons).  It
-- uses the font "Vera" when its file exists, else the built-in 8x8 font,
-- and the "soapbar" skin when its images exist.
--
--   state.require_mod("morvex.tindelkit.mods.layout")   -- optional, first
--   state.require_mod("morvex.tindelkit.mods.escmenu")
--
-- While open the menu takes every "key" and "mouse" message, so the mods
-- registered before it and the application state see none; mods
-- registered after it still see them first.
local kzips = require "morvex.zips"

local error, ipairs, tostring = error, ipairs, tostring

local M = {}

local LAYOUT = "morvex.tindelkit.mods.layout"

-- The menu's view, its projection (a quarter of the view's height seen
-- from 960 units away) and the model-view offset that puts view point
-- (0, 0) at the top-left and (480, 480) at the bottom-right of the square
-- fitted into the window.
local VIEW, HALF = 480, 240
local FOV, DEPTH, DISTANCE = 1 / 4, 1920, 960

local VERA = "Vera"
local SKIN, SKIN_PROBE = "soapbar", "data/kskins/soapbar/button.png"

local TEXT_SIZE = 32
local ENTRIES = {
  { id = "continue", text = "Continue", color = 0xff44ff44 },
  { id = "restart", text = "Restart", color = 0xffffff44 },
  { id = "quit", text = "Quit", color = 0xffff4444 },
}
local LAYOUT_COLOR = 0xffcccccc

local function layout_text(layout)
  return "Layout: " .. tostring(layout.mode)
end

function M.bake(state, menu)
  menu = menu or {}
  local canvas = state.canvas
  if not canvas then
    error("escape menu: the state has no canvas (bake the framework object before the mods)", 2)
  end
  -- A child canvas of its own, over the whole window whatever layout the
  -- application draws into.
  local view = canvas.child()
  view.layout = false
  menu.canvas = view
  menu.show = false

  local function fit()
    return view.project23d(VIEW, VIEW, FOV, DEPTH)
  end

  local function close()
    menu.show = false
  end

  local actions = {}
  function actions.layout(w)
    local layout = state.mods[LAYOUT]
    if not layout then return end
    layout.cycle_mode()
    w.text = layout_text(layout)
    w:set_dirty()
  end
  function actions.continue()
    close()
  end
  function actions.restart()
    -- The main loop cleans and sets up the current state again at the end
    -- of the pass (a pending change to the record that is current).
    state.next = state.now
    close()
  end
  function actions.quit()
    state.next = true
    close()
  end
  local hooks = {
    click = function(w)
      local act = actions[w.id]
      if act then act(w) end
    end,
  }

  function menu.setup()
    local tindel = state.tindel
    local fonts = tindel and tindel.fonts
    if not fonts then
      error("escape menu: the state's framework object has no font manager", 2)
    end
    fonts.load(1, 1)
    local font = 1
    if kzips.exists(fonts.prefix .. VERA .. fonts.postfix) then
      fonts.load(VERA, VERA)
      font = VERA
    end
    menu.font = font
    menu.show = false

    local master = state.rebake("morvex.tindelkit.widgets").setup({})
    master.ids = {}
    menu.master = master
    if kzips.exists(SKIN_PROBE) then
      state.rebake("morvex.tindelkit.widgets.skin").load(SKIN)
    end

    -- One widget per row: a line capacity of 1 puts every child of sx 1
    -- on a line of its own, and the rows share the height equally.
    local column = master:add({ class = "flow", hx = VIEW, hy = VIEW, mx = 1, font = font })
    column:add({})
    local layout = state.mods[LAYOUT]
    menu.layout_widget = nil
    if layout then
      menu.layout_widget = column:add({ class = "button", id = "layout", text = layout_text(layout),
        color = LAYOUT_COLOR, text_size = TEXT_SIZE, hooks = hooks })
    end
    for _, e in ipairs(ENTRIES) do
      column:add({ class = "button", id = e.id, text = e.text, color = e.color,
        text_size = TEXT_SIZE, hooks = hooks })
    end
    column:add({})
    master:layout()
  end

  function menu.clean() end

  function menu.update()
    if menu.show then menu.master:update() end
  end

  function menu.draw()
    if not menu.show then return end
    view.viewport()
    local pmtx = fit()
    view.gl_default()
    local gl = view.gl
    gl.MatrixMode(gl.PROJECTION)
    gl.LoadMatrix(pmtx)
    gl.MatrixMode(gl.MODELVIEW)
    gl.LoadIdentity()
    gl.Translate(-HALF, -HALF, -DISTANCE)
    gl.PushMatrix()
    menu.master:draw()
    gl.PopMatrix()
  end

  -- Open: every key and mouse message goes to the menu's widgets, a mouse
  -- message with its x, y in menu pixels from the top-left of the square,
  -- and is consumed; the release of Escape then closes the menu.  Closed:
  -- Escape is consumed (press and repeat too) and its release opens the
  -- menu.  Everything else passes on.
  function menu.msg(m)
    local class = m.class
    if menu.show then
      if class ~= "key" and class ~= "mouse" then return m end
      if m.xraw and m.yraw then
        -- Fitted afresh: the window may have changed size, or the menu
        -- opened in this very pass, since the last draw.
        fit()
        local x, y = view.xyscale(m.xraw, m.yraw)
        m.x, m.y = x + HALF, y + HALF
      end
      menu.master:msg(m)
      if class == "key" and m.action == -1 and m.keyname == "escape" then close() end
      return
    end
    if class == "key" and m.keyname == "escape" then
      if m.action == -1 then menu.show = true end
      return
    end
    return m
  end

  return menu
end

return M
