-- The layout mod: divides the window into up to three areas.
--
-- * `main`, where the application draws its view (the layout of the
--   state's base canvas);
-- * `chat`, a place for what other people type (for a chat mod, looked
--   for by the name "morvex.tindelkit.mods.chat");
-- * `keys`, where the keys mod draws its on-screen keyboard.
--
-- Each area is a table {active, x, y, w, h} in window pixels from the
-- top-left corner, the form of a canvas layout.  The tables are made once
-- at bake and then updated in place, so other modules may keep them; an
-- area the current mode does not show keeps its last rectangle with
-- `active` false.  The mode names the areas shown: "main" (the default),
-- "main+chat", "main+chat+keys" or "main+keys"; `cycle_mode` steps
-- through those the registered mods can fill.
--
--   local layout = state.require_mod("morvex.tindelkit.mods.layout")
--   layout.cycle_mode()

local error, floor = error, math.floor

local M = {}

local CHAT = "morvex.tindelkit.mods.chat"
local KEYS = "morvex.tindelkit.mods.keys"

local function put(area, x, y, w, h)
  area.active, area.x, area.y, area.w, area.h = true, x, y, w, h
end

-- The areas of each mode for a w x h window: fill(main, chat, keys, w, h,
-- portrait).  A square window counts as landscape.
local modes = {
  ["main"] = function(main, chat, keys, w, h)
    put(main, 0, 0, w, h)
  end,
  ["main+chat"] = function(main, chat, keys, w, h, portrait)
    if portrait then
      local c = floor(h / 2)
      put(chat, 0, 0, w, c)
      put(main, 0, c, w, h - c)
    else
      local m = floor(w * 2 / 3)
      put(main, 0, 0, m, h)
      put(chat, m, 0, w - m, h)
    end
  end,
  ["main+chat+keys"] = function(main, chat, keys, w, h, portrait)
    if portrait then
      local c = floor(h / 3)
      put(chat, 0, 0, w, c)
      put(main, 0, c, w, c)
      put(keys, 0, 2 * c, w, h - 2 * c)
    else
      local m, n = floor(w * 2 / 3), floor(h * 2 / 3)
      put(main, 0, 0, m, n)
      put(chat, m, 0, w - m, h)
      put(keys, 0, n, m, h - n)
    end
  end,
  ["main+keys"] = function(main, chat, keys, w, h)
    local n = floor(h * 2 / 3)
    put(main, 0, 0, w, n)
    put(keys, 0, n, w, h - n)
  end,
}

function M.bake(state, layout)
  layout = layout or {}
  layout.mode = "main"
  local main, chat, keys = {}, {}, {}
  layout.main, layout.chat, layout.keys = main, chat, keys

  -- Recomputes the three areas for a w x h window in the current mode; a
  -- mode of another name shows no area.
  local function compute(w, h)
    main.active, chat.active, keys.active = false, false, false
    local fill = modes[layout.mode]
    if fill then fill(main, chat, keys, w, h, w < h) end
  end

  local function registered(name)
    return state.mods[name] ~= nil
  end

  function layout.cycle_mode()
    local mode = layout.mode
    if mode == "main" then
      if registered(CHAT) then
        mode = "main+chat"
      elseif registered(KEYS) then
        mode = "main+keys"
      end
    elseif mode == "main+chat" then
      mode = registered(KEYS) and "main+chat+keys" or "main"
    elseif mode == "main+chat+keys" then
      mode = "main+keys"
    else
      mode = "main"
    end
    layout.mode = mode
  end

  function layout.setup() end
  function layout.clean() end

  function layout.update()
    local win = state.win
    if not win then
      error("layout mod: the state has no window (state.win) to lay out", 2)
    end
    win:info()
    compute(win.width, win.height)
  end

  -- Again at draw time, so the areas follow a size change within the frame.
  function layout.draw()
    layout.update()
  end

  -- Filled once now from the size the window last reported: a mod that
  -- is only baked (as the keys mod bakes it) is never updated, and the
  -- base canvas below must get a whole rectangle all the same.
  local win = state.win
  if win and win.width and win.height then compute(win.width, win.height) end

  -- The application draws into the main area, unless it gave the base
  -- canvas a layout of its own.
  local canvas = state.canvas
  if canvas and not canvas.layout then canvas.layout = main end

  return layout
end

return M
