-- Word-level differences between two texts, as a compact change list from
-- which either text is rebuilt from the other.
--
-- A change list holds, in text order, numbers (the byte length of a stretch
-- both texts share) and pairs of strings (the old stretch, the new stretch).
local M = {}

local find, sub = string.find, string.sub
local concat = table.concat
local assert, type, setmetatable = assert, type, setmetatable

-- Tokens keep the separator that follows them, so they join back to the text.
local function tokens(text, sep)
  local list, pos = {}, 1
  while true do
    local s, e = find(text, sep, pos)
    if not s then break end
    assert(e >= s, "separator matches the empty string")
    list[#list + 1] = sub(text, pos, e)
    pos = e + 1
  end
  if pos <= #text then list[#list + 1] = sub(text, pos) end
  return list
end

-- A table of rows whose unwritten cells read as 0, at any index.
local function new_table()
  local zero_row = { __index = function() return 0 end }
  return setmetatable({}, {
    __index = function(t, i)
      local row = setmetatable({}, zero_row)
      t[i] = row
      return row
    end,
  })
end

local SAME, OUT, IN = 0, 1, 2

function M.diff(old, new, separator)
  assert(old, "old text expected")
  assert(new, "new text expected")
  separator = separator or "%s+"
  local O, W = tokens(old, separator), tokens(new, separator)

  -- Drop the common ends, which most compared texts share.
  local first_o, first_w = 1, 1
  local prefix, suffix = {}, {}
  while O[first_o] ~= nil and W[first_w] ~= nil and O[first_o] == W[first_w] do
    prefix[#prefix + 1] = O[first_o]
    first_o, first_w = first_o + 1, first_w + 1
  end
  local last_o, last_w = #O, #W
  while last_o >= first_o and last_w >= first_w and O[last_o] == W[last_w] do
    suffix[#suffix + 1] = O[last_o]
    last_o, last_w = last_o - 1, last_w - 1
  end
  local o, w = {}, {}
  for i = first_o, last_o do o[#o + 1] = O[i] end
  for j = first_w, last_w do w[#w + 1] = W[j] end
  local m, k = #o, #w

  local C = new_table()
  for i = 1, m + 1 do
    for j = 1, k + 1 do
      if o[i - 1] == w[j - 1] then
        C[i + 1][j + 1] = C[i][j] + 1
      else
        local a, b = C[i + 1][j], C[i][j + 1]
        C[i + 1][j + 1] = a > b and a or b
      end
    end
  end

  local walk_tok, walk_kind = {}, {}
  local i, j = m + 1, k + 1
  for _ = 1, m + k + 1 do
    if i >= 1 and j >= 1 and o[i] == w[j] then
      if o[i] ~= nil then
        walk_tok[#walk_tok + 1], walk_kind[#walk_kind + 1] = o[i], SAME
      end
      i, j = i - 1, j - 1
    else
      local a, b = C[i][j - 1], C[i - 1][j]
      if j >= 1 and (i == 0 or a >= b) then
        walk_tok[#walk_tok + 1], walk_kind[#walk_kind + 1] = w[j], IN
        j = j - 1
      elseif i >= 1 and (j == 0 or a < b) then
        walk_tok[#walk_tok + 1], walk_kind[#walk_kind + 1] = o[i], OUT
        i = i - 1
      else
        break
      end
    end
  end

  local list, count = {}, 0
  local pend_old, pend_new = {}, {}
  local function flush_pending()
    list[#list + 1] = concat(pend_old)
    list[#list + 1] = concat(pend_new)
    pend_old, pend_new = {}, {}
  end
  local function entry(tok, kind)
    if kind == SAME then
      if #pend_old > 0 or #pend_new > 0 then flush_pending() end
      count = count + #tok
    else
      if count > 0 then
        list[#list + 1] = count
        count = 0
      end
      local pend = kind == OUT and pend_old or pend_new
      pend[#pend + 1] = tok
    end
  end
  entry(concat(prefix), SAME)
  for n = #walk_tok, 1, -1 do entry(walk_tok[n], walk_kind[n]) end
  local rev = {}
  for n = #suffix, 1, -1 do rev[#rev + 1] = suffix[n] end
  entry(concat(rev), SAME)
  if count > 0 then
    list[#list + 1] = count
  elseif #pend_old > 0 or #pend_new > 0 then
    flush_pending()
  end
  return list
end

function M.patch(s, t, undo)
  local out, pos, n = {}, 1, 1
  while t[n] ~= nil do
    local e = t[n]
    if type(e) == "number" then
      out[#out + 1] = sub(s, pos, pos + e - 1)
      pos = pos + e
      n = n + 1
    else
      local old, new = e, t[n + 1]
      if undo then
        out[#out + 1] = old
        pos = pos + #new
      else
        out[#out + 1] = new
        pos = pos + #old
      end
      n = n + 2
    end
  end
  return concat(out)
end

function M.unpatch(s, t)
  return M.patch(s, t, true)
end

return M
