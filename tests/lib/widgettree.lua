-- Widget trees for tests, with no GL: a skin stand-in whose draw writes
-- down which widgets it drew (and draws their children), and a gles stand-in
-- whose gles1 writes down the calls the master's draw makes.
--
--   local tree = require "widgettree"
--   local master, state = tree.master({ hx = 320, hy = 240 })
--   local b = master:add({ text = "OK", hx = 40, hy = 20 })
--   master:layout()
--   tree.press(master, 5, 5); tree.release(master, 5, 5)
--   master:draw(); -- tree.drawn: the widgets in drawing order
--
-- The stand-ins are installed when this module loads: the skin through
-- package.preload (so it wins over any built-in skin), gles in
-- package.loaded.
local kstate = require "morvex.tindelkit.state"

local M = {}

-- Widgets drawn since the last reset, in order; GL calls of the master;
-- the names given to the skin's load ("unload" for an unload).
M.drawn = {}
M.gl_calls = {}
M.skin_loads = {}

function M.reset()
  M.drawn = {}
  M.gl_calls = {}
  M.skin_loads = {}
end

package.preload["morvex.tindelkit.widgets.skin"] = function()
  return {
    bake = function(state, tbl)
      function tbl.setup(def)
        def.meta.draw = function(w)
          M.drawn[#M.drawn + 1] = w
          w.dirty = false
          for i = 1, #w do w[i]:draw() end
        end
      end
      function tbl.load(name) M.skin_loads[#M.skin_loads + 1] = name end
      function tbl.unload() M.skin_loads[#M.skin_loads + 1] = "unload" end
      return tbl
    end,
  }
end

local gl = { CULL_FACE = 0x0B44, LIGHTING = 0x0B50, DEPTH_TEST = 0x0B71 }
local names = { [0x0B44] = "CULL_FACE", [0x0B50] = "LIGHTING", [0x0B71] = "DEPTH_TEST" }
function gl.Disable(cap) M.gl_calls[#M.gl_calls + 1] = "Disable " .. names[cap] end
function gl.PushMatrix() M.gl_calls[#M.gl_calls + 1] = "PushMatrix" end
function gl.PopMatrix() M.gl_calls[#M.gl_calls + 1] = "PopMatrix" end
package.loaded.gles = { gles1 = gl }

-- A new state and a master made from `def` in it.
function M.master(def)
  local state = kstate.bake()
  local master = state.rebake("morvex.tindelkit.widgets").setup(def or {})
  return master, state
end

-- A data constructor of a new state.
function M.new_data(t)
  return kstate.bake().rebake("morvex.tindelkit.widgets.data").new_data(t)
end

-- Pointer messages in the master's pixel space.
function M.press(master, x, y) master:msg({ class = "mouse", action = 1, x = x, y = y, keycode = 1 }) end
function M.release(master, x, y) master:msg({ class = "mouse", action = -1, x = x, y = y, keycode = 1 }) end
function M.move(master, x, y) master:msg({ class = "mouse", action = 0, x = x, y = y, keycode = 0 }) end
function M.click(master, x, y) M.press(master, x, y) M.release(master, x, y) end

-- A key press (action 1 unless given) with the text it types.
function M.key(master, keyname, ascii, action)
  master:msg({ class = "key", keyname = keyname, ascii = ascii or "", action = action or 1, keycode = 0 })
end

-- A hooks table that writes "hook name widget-id" lines into `log`.
function M.logging_hooks(log)
  return function(name, w, extra)
    log[#log + 1] = name .. " " .. tostring(w.id) .. (extra ~= nil and (" " .. tostring(extra)) or "")
  end
end

return M
