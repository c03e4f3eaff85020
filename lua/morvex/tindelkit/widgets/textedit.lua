-- One-line text fields over the string of a widget data object: `data.str`
-- is the text, `data.str_idx` the cursor (the number of bytes before it,
-- which the skin measures the same way).  The keys keep the cursor between
-- whole characters: back, delete, left and right take a UTF-8 sequence as
-- one character, so a text never loses half of one, and take any byte
-- that is not part of a whole sequence as a character of its own.  A key
-- that finds the cursor inside a character takes it as standing before it.
-- Pressing a field gives it the master's focus, and the master hands it
-- every key from then on, until another field takes the focus.
--
-- Hooks: "update" after every change of text or cursor, "click" on Enter
-- when the application has set the field's `onenter`.
local type, byte, sub = type, string.byte, string.sub
local max, min = math.max, math.min

local M = {}

-- The length of the sequence a UTF-8 lead byte announces; 1 for any other
-- byte (ASCII, a continuation byte, a byte that never leads).
local function seq_len(b)
  if b >= 0xC2 and b <= 0xDF then return 2 end
  if b >= 0xE0 and b <= 0xEF then return 3 end
  if b >= 0xF0 and b <= 0xF4 then return 4 end
  return 1
end

local function is_cont(b)
  return b ~= nil and b >= 0x80 and b <= 0xBF
end

-- The bytes of the character after the cursor at i (0 <= i < #s).
local function char_after(s, i)
  local n = seq_len(byte(s, i + 1))
  for k = 2, n do
    if not is_cont(byte(s, i + k)) then return 1 end
  end
  return n
end

-- The bytes of the character before the cursor at i (0 < i <= #s).
local function char_before(s, i)
  local j = i
  while j > 1 and i - j < 3 and is_cont(byte(s, j)) do j = j - 1 end
  local n = i - j + 1
  if n > 1 and seq_len(byte(s, j)) == n then return n end
  return 1
end

-- The cursor at i, or the start of the character i stands inside: the
-- application may set the cursor, or give the data a new text under it,
-- anywhere.
local function at_boundary(s, i)
  if i <= 0 or i >= #s or not is_cont(byte(s, i + 1)) then return i end
  local j = i
  while j > 1 and i - j < 3 and is_cont(byte(s, j)) do j = j - 1 end
  if char_after(s, j - 1) > i - j + 1 then return j - 1 end
  return i
end

local function mouse(w, action, x, y, button)
  w.meta.mouse(w, action, x, y, button)
  local m = w.master
  if m.active == w then
    if m.focus ~= w then
      if m.focus then m.focus:set_dirty() end
      m.focus = w
    end
    if action == 1 then
      w.data.str_idx = 0
      m.throb = 255
      w:set_dirty()
    end
  end
end

local function update(w)
  local str = w.data.str
  if w.text ~= str then
    w.text = str
    w:set_dirty()
  end
end

-- Edits the text for a press (1) or repeat (0) of a key; releases change
-- nothing.  Every edit and cursor move but Home and End restarts the cursor
-- blink, so the cursor shows at once.
local function key(w, ascii, name, action)
  if action ~= 1 and action ~= 0 then return true end
  if type(ascii) ~= "string" then ascii = "" end
  local d = w.data
  local s = d.str
  local i = at_boundary(s, d.str_idx)
  local n = #s
  local changed, blink = false, false
  if name == "left" then
    if i > 0 and i <= n then i = i - char_before(s, i) else i = max(i - 1, 0) end
    changed, blink = true, true
  elseif name == "right" then
    if i >= 0 and i < n then i = i + char_after(s, i) else i = min(i + 1, n) end
    changed, blink = true, true
  elseif name == "home" then
    i = 0
    changed = true
  elseif name == "end" then
    i = n
    changed = true
  elseif name == "back" then
    blink = true
    if i >= n then
      if n > 0 then s = sub(s, 1, n - char_before(s, n)) end
      i = #s
      changed = true
    elseif i > 0 then
      local k = char_before(s, i)
      s = sub(s, 1, i - k) .. sub(s, i + 1)
      i = i - k
      changed = true
    end
  elseif name == "delete" then
    blink = true
    if i < n then
      local k = i >= 0 and char_after(s, i) or 1
      s = sub(s, 1, i) .. sub(s, i + 1 + k)
      changed = true
    end
  elseif name == "enter" or name == "return" then
    if action == 1 then
      changed = true
      if w.onenter then w:call_hook("click") end
    end
  elseif ascii ~= "" then
    changed, blink = true, true
    local b = byte(ascii, 1)
    if b >= 32 and b <= 127 then
      if i >= n then
        s = s .. ascii
        i = #s
      elseif i <= 0 then
        s = ascii .. s
        i = 1
      else
        s = sub(s, 1, i) .. ascii .. sub(s, i + 1)
        i = i + 1
      end
    end
  end
  d.str, d.str_idx = s, i
  if blink then w.master.throb = 255 end
  if changed then
    w.text = d.str
    w:call_hook("update")
    w:set_dirty()
  end
  return true
end

function M.bake(state, tbl)
  local kdata = state.rebake("morvex.tindelkit.widgets.data")
  tbl.update, tbl.key, tbl.mouse = update, key, mouse
  function tbl.setup(w, def)
    w.class = "textedit"
    -- A field's own value is its text.
    w.data = def.data or kdata.new_data({ class = "string" })
    w.update, w.key, w.mouse = update, key, mouse
    return w
  end
  return tbl
end

return M
