-- The console's line editor: one line of text with a cursor, a history of
-- entered lines to step through, and a blinking cursor counter.
--
--   local buffedit = require "morvex.tindelkit.mods.console.buffedit"
--   local ed = buffedit.create()
--   ed.enter = function(ed, line) run(line) end
--   buffedit.keypress(ed, m.ascii, m.keyname, m.action)  -- always true
--   buffedit.update(ed)                                   -- once per tick
--
-- The editor is a plain table: `line`, `line_idx` (the bytes before the
-- cursor, 0 to #line), `history` (entered lines, oldest first),
-- `history_idx` (0 to #history + 1; 0 is the empty line), `history_max`,
-- `throb` (255 down to 0; the cursor shows above 128) and `enter`, plus
-- the operations `keypress` and `update`, so ed.keypress(ed, ...) and
-- ed:update() work as well.
local type, byte, sub, remove = type, string.byte, string.sub, table.remove

local M = {}

local THROB_FULL = 255
local THROB_STEP = 4

-- The cursor kept inside the line, whatever a caller stored in it.
local function cursor(ed)
  local idx, len = ed.line_idx, #ed.line
  if type(idx) ~= "number" or idx ~= idx or idx < 0 then return 0 end
  if idx > len then return len end
  return idx - idx % 1
end

-- The line becomes history entry `idx` (or "" for 0 or a missing entry),
-- the cursor at its end.
local function recall(ed, idx)
  ed.history_idx = idx
  local entry = ed.history[idx]
  if type(entry) ~= "string" then entry = "" end
  ed.line, ed.line_idx = entry, #entry
end

local function enter(ed)
  local line, history = ed.line, ed.history
  history[#history + 1] = line
  local max = ed.history_max
  if type(max) == "number" then
    while #history > max and #history > 0 do remove(history, 1) end
  end
  ed.history_idx = #history + 1
  ed.line, ed.line_idx = "", 0
  if ed.enter then ed.enter(ed, line) end
end

-- Edits the line for a key message's parts; only press (1) and repeat (0)
-- act, Enter on press only.  Always returns true: the editor takes every
-- key it is given.
function M.keypress(ed, ascii, key, action)
  if action ~= 1 and action ~= 0 then return true end
  if type(ed.line) ~= "string" then ed.line = "" end
  local line = ed.line
  local idx, len = cursor(ed), #line
  ed.line_idx = idx
  if key == "left" then
    if idx > 0 then ed.line_idx = idx - 1 end
    ed.throb = THROB_FULL
  elseif key == "right" then
    if idx < len then ed.line_idx = idx + 1 end
    ed.throb = THROB_FULL
  elseif key == "home" then
    ed.line_idx = 0
  elseif key == "end" then
    ed.line_idx = len
  elseif key == "back" then
    if idx >= len then
      ed.line = sub(line, 1, -2)
      ed.line_idx = #ed.line
    elseif idx > 0 then
      ed.line = sub(line, 1, idx - 1) .. sub(line, idx + 1)
      ed.line_idx = idx - 1
    end
    ed.throb = THROB_FULL
  elseif key == "delete" then
    if idx < len then ed.line = sub(line, 1, idx) .. sub(line, idx + 2) end
    ed.throb = THROB_FULL
  elseif key == "enter" or key == "return" then
    if action == 1 then enter(ed) end
  elseif key == "up" then
    local i = (ed.history_idx or 0) - 1
    if i < 0 then i = #ed.history end
    recall(ed, i)
  elseif key == "down" then
    local i = (ed.history_idx or 0) + 1
    if i > #ed.history then i = 0 end
    recall(ed, i)
  elseif type(ascii) == "string" and ascii ~= "" then
    local first = byte(ascii)
    if first >= 32 and first <= 127 then
      ed.line = sub(line, 1, idx) .. ascii .. sub(line, idx + 1)
      ed.line_idx = idx + #ascii
      ed.throb = THROB_FULL
    end
  end
  return true
end

-- One tick of the cursor's blink: shown for 32 ticks, hidden for 32.
function M.update(ed)
  local throb = (ed.throb or THROB_FULL) - THROB_STEP
  if throb < 0 then throb = THROB_FULL end
  ed.throb = throb
end

function M.create()
  return {
    line = "",
    line_idx = 0,
    history = {},
    history_idx = 0,
    history_max = 64,
    throb = THROB_FULL,
    keypress = M.keypress,
    update = M.update,
  }
end

return M
