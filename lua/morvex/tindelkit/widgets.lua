-- The widget toolkit's entry: `setup(def)` makes the master widget of a new
-- widget tree.
--
--   local widgets = state.rebake("morvex.tindelkit.widgets")
--   local master = widgets.setup({ hx = 480, hy = 480, font = 1 })
--   master.ids = {}
--   local col = master:add({ class = "flow", hx = 480, hy = 480, mx = 1 })
--   col:add({ id = "quit", text = "Quit", color = 0xffff4444 })
--   master:layout()
--   -- each frame: master:msg(m) for key and mouse messages, master:update(),
--   -- master:draw() inside the owner's projection
--
-- Baking bakes the common methods (and with them every widget class) and
-- the skin, which needs the state's framework object and canvas: bake the
-- toolkit after the framework object.
local type, error, setmetatable = type, error, setmetatable

local M = {}

function M.bake(state, tbl)
  local kmeta = state.rebake("morvex.tindelkit.widgets.meta")
  local kskin = state.rebake("morvex.tindelkit.widgets.skin")

  -- Makes and returns a master from `def`, which it changes: `def.master`
  -- and `def.meta` are the new master and its method table, and the
  -- defaults of a master are filled in.
  function tbl.setup(def)
    if def == nil then
      def = {}
    elseif type(def) ~= "table" then
      error("widgets.setup: a master definition table expected, got " .. type(def), 2)
    end
    local meta = {}
    meta.__index = meta
    local master = setmetatable({}, meta)
    master.parent = master
    master.master = master
    master.font = def.font
    def.master = master
    def.meta = meta
    kmeta.setup(def)
    kskin.setup(def)
    def.hx = def.hx or 640
    def.hy = def.hy or 480
    def.px = def.px or 0
    def.py = def.py or 0
    def.pxd = def.pxd or 0
    def.pyd = def.pyd or 0
    def.class = def.class or "master"
    master:setup(def)
    return master
  end

  return tbl
end

return M
