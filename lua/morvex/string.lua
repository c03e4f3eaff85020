-- Text utilities shared by the whole library: cutting text into lists,
-- trimming, small byte maps, a writer of Lua table-constructor text, a
-- debugging view of any value, a small template language and the parser of
-- "#define" header text behind every constant table.
local M = {}

local tonumber, tostring, type, select, pairs, ipairs, error, setmetatable =
  tonumber, tostring, type, select, pairs, ipairs, error, setmetatable
local rawget, rawset = rawget, rawset
local floor, huge, max = math.floor, math.huge, math.max
local concat = table.concat
local byte, char, find, format, gmatch, gsub, lower, match, sub =
  string.byte, string.char, string.find, string.format, string.gmatch,
  string.gsub, string.lower, string.match, string.sub

--------------------------------------------------------------------------------
-- Cutting

-- Errors of the public functions name their caller's position: `level` is
-- how many calls lie between this helper and that caller.
local function cut(div, str, flag, level)
  if str == "" then return { "" } end
  if div == nil or div == "" then error("div expected", level + 1) end
  if str == nil then error("str expected", level + 1) end
  local list, pos, plain = {}, 1, not flag
  while true do
    local s, e = find(str, div, pos, plain)
    if not s then break end
    if e < s then error("divider matches the empty string", level + 1) end
    list[#list + 1] = sub(str, pos, s - 1)
    pos = e + 1
  end
  list[#list + 1] = sub(str, pos)
  return list
end

-- (The results go through a local so that these are no tail calls: the
-- error level counts their frames.)
function M.str_split(div, str, flag)
  local list = cut(div, str, flag, 2)
  return list
end

function M.split(str, div, flag)
  local list = cut(div, str, flag, 2)
  return list
end

function M.split_lines(text)
  local list, pos = {}, 1
  while true do
    local nl = find(text, "\n", pos, true)
    if not nl then break end
    list[#list + 1] = sub(text, pos, nl)
    pos = nl + 1
  end
  if pos <= #text then list[#list + 1] = sub(text, pos) end
  return list
end

-- The pieces between the matches of `sep`; with `keep` the matches too, so
-- that the pieces join back into the text.
local function words(text, sep, keep)
  local list, pos = {}, 1
  while true do
    local s, e = find(text, sep, pos)
    if not s then break end
    if e < s then error("separator matches the empty string", 3) end
    if s ~= 1 then list[#list + 1] = sub(text, pos, s - 1) end
    if keep then list[#list + 1] = sub(text, s, e) end
    pos = e + 1
  end
  if pos <= #text then list[#list + 1] = sub(text, pos) end
  return list
end

function M.split_words(text, split)
  local list = words(text, split or "%s+", false)
  return list
end

function M.split_whitespace(text)
  local list = words(text, "%s+", true)
  return list
end

function M.split_equal(text)
  local at = find(text, "=", 1, true)
  if at and at ~= 1 and at ~= #text then
    return sub(text, 1, at - 1), sub(text, at + 1)
  end
  return nil
end

--------------------------------------------------------------------------------
-- Trimming and byte maps

-- Each trim is one anchored match: no pattern here backtracks over a run
-- of whitespace more than once.
function M.trim(s)
  local first = find(s, "%S")
  if not first then return "" end
  return match(s, "^.*%S", first)
end

function M.trim_start(s)
  return (gsub(s, "^%s+", ""))
end

function M.trim_end(s)
  return match(s, "^(.*%S)") or ""
end

local hex_of = {}
for b = 0, 255 do hex_of[char(b)] = format("%02x", b) end

function M.str_to_hex(s)
  return gsub(s, ".", hex_of)
end

function M.url_decode(str)
  return gsub(str, "%%(%x%x)", function(h) return char(tonumber(h, 16)) end)
end

function M.url_encode(str)
  return gsub(str, "[&=%%#'\"]", function(c) return format("%%%02X", byte(c)) end)
end

function M.alpha_munge(str)
  return gsub(lower(str), "[^a-z0-9]", "_")
end

function M.str_join_english_list(t)
  local text = t[1]
  if text == nil then return nil end
  local i = 2
  while t[i] ~= nil do
    text = text .. (t[i + 1] == nil and " and " or ", ") .. t[i]
    i = i + 1
  end
  return text
end

--------------------------------------------------------------------------------
-- Value text

-- The interpreter's number form.
local function number_text(n)
  if n ~= n then return "nan" end
  if n == huge then return "inf" end
  if n == -huge then return "-inf" end
  return format("%.14g", n)
end

-- A number as `serialize` hands it on: the number itself when the usual
-- "%.14g" form reads back as the same number (so any writer turns it into
-- text that round-trips), else text that does: "%.17g", or an expression
-- for the values that have no literal.  Negative zero is one of those: an
-- engine that keeps whole numbers as integers (LuaJIT on ARM) reads "-0"
-- as the integer 0 negated, which is +0, while a division always gives a
-- floating-point result.
local function number_piece(n)
  if n ~= n then return "0/0" end
  if n == huge then return "1/0" end
  if n == -huge then return "-1/0" end
  if n == 0 and 1 / n < 0 then return "-1/(1/0)" end
  if tonumber(format("%.14g", n)) == n then return n end
  return format("%.17g", n)
end

local function escape_byte(c, digit)
  if c == '"' or c == "\\" or c == "\n" then return "\\" .. c .. digit end
  local code = byte(c)
  if code >= 100 or digit ~= "" then return format("\\%03d%s", code, digit) end
  return "\\" .. code
end

local function quote(s)
  if not find(s, '[%c"\\]') then return '"' .. s .. '"' end
  return '"' .. gsub(s, '([%c"\\])(%d?)', escape_byte) .. '"'
end

-- Collects the pieces handed to it; `text` joins them.
local function collector()
  local list, n = {}, 0
  local function fout(...)
    for i = 1, select("#", ...) do
      n = n + 1
      list[n] = select(i, ...)
    end
  end
  local function text()
    for i = 1, n do
      if type(list[i]) == "number" then list[i] = number_text(list[i]) end
    end
    return concat(list, "", 1, n)
  end
  return fout, text
end

-- Fills the options defaults shared by `serialize` and `dump`; returns the
-- joining function when the call made its own collector.
local function prepare(opts)
  if opts.newline == nil then opts.newline = opts.compact and "" or "\n" end
  if opts.indent == nil then opts.indent = "" end
  if opts.done == nil then opts.done = {} end
  if opts.fout == nil then
    local fout, text = collector()
    opts.fout = fout
    return text
  end
end

-- True when key k of a table was written in its list part of `top` elements.
local function in_list(k, top)
  return type(k) == "number" and k >= 1 and k <= top and k == floor(k)
end

-- The compiler reads table constructors nested up to 196 deep (one less
-- around a negative number); serialize writes no deeper table, so that what
-- it writes always reads back, with room left for text around it.
local MAX_DEPTH = 180

-- Writes o, a value `depth` tables deep (0 at the top).
local function write_value(o, opts, open, depth)
  local fout, kind = opts.fout, type(o)
  if kind == "number" then
    fout(number_piece(o))
  elseif kind == "string" then
    fout(quote(o))
  elseif kind == "boolean" or kind == "nil" then
    fout(tostring(o))
  elseif kind == "table" then
    local done, newline = opts.done, opts.newline
    if done[o] and opts.no_duplicates then
      fout(opts.indent, "\n", opts.indent, "{--[[DUPLICATE]]}", newline)
      return
    end
    if open[o] then error("cannot serialize a table that contains itself", 0) end
    if depth >= MAX_DEPTH then
      -- Named at the line that called serialize, below this call's own.
      error("cannot serialize tables nested more than " .. MAX_DEPTH .. " deep", depth + 3)
    end
    open[o] = true
    fout(newline, opts.indent, "{", newline)
    if opts.pretty then opts.indent = opts.indent .. " " end
    done[o] = true
    local top = 0
    while rawget(o, top + 1) ~= nil do
      top = top + 1
      fout(opts.indent)
      write_value(rawget(o, top), opts, open, depth + 1)
      fout(",", newline)
    end
    for k, v in pairs(o) do
      if not in_list(k, top) then
        fout(opts.indent, "[")
        write_value(k, opts, open, depth + 1)
        fout("]=")
        write_value(v, opts, open, depth + 1)
        fout(",", newline)
      end
    end
    if opts.pretty then opts.indent = sub(opts.indent, 1, -2) end
    fout(opts.indent, "}", newline)
    open[o] = nil
  else
    error("cannot serialize a " .. kind, 0)
  end
end

-- Lua table-constructor text of a value, read back by the sandbox's `lson`.
function M.serialize(o, opts)
  opts = opts or {}
  local text = prepare(opts)
  write_value(o, opts, {}, 0)
  if text then return text() end
end

local function dump_value(o, opts)
  local fout, kind = opts.fout, type(o)
  if kind == "number" then
    if o == o and o ~= huge and o ~= -huge then fout(o) else fout(number_text(o)) end
  elseif kind == "string" then
    fout(quote(o))
  elseif kind == "boolean" or kind == "nil" then
    fout(tostring(o))
  elseif kind == "table" then
    local done, names, newline = opts.done, opts.names, opts.newline
    if done[o] then
      fout("(" .. done[o] .. ")")
      return
    end
    done[o] = concat(names, ".")
    fout(newline, opts.indent, "{", newline)
    opts.indent = opts.indent .. " "
    local top = 0
    while rawget(o, top + 1) ~= nil do
      top = top + 1
      names[#names + 1] = tostring(top)
      fout(opts.indent)
      dump_value(rawget(o, top), opts)
      fout(",", newline)
      names[#names] = nil
    end
    for k, v in pairs(o) do
      if not in_list(k, top) then
        names[#names + 1] = tostring(k)
        fout(opts.indent, "[")
        dump_value(k, opts)
        fout("]=")
        dump_value(v, opts)
        fout(",", newline)
        names[#names] = nil
      end
    end
    opts.indent = sub(opts.indent, 1, -2)
    fout(opts.indent, "}", newline)
  else
    fout("function(" .. kind .. ")end")
  end
end

-- A debugging view of any value; a table met again is shown by its path.
function M.dump(o, opts)
  opts = opts or {}
  if opts.names == nil then opts.names = { "this" } end
  local text = prepare(opts)
  dump_value(o, opts)
  if text then return text() end
end

--------------------------------------------------------------------------------
-- Templates

-- Expansion stops once a pass would make the text longer than this many
-- times the template, or than MIN_LIMIT when that is more: a value that
-- holds its own tag would otherwise double the text in every pass.
local GROWTH_LIMIT = 64
local MIN_LIMIT = 16 * 1024 * 1024
local MAX_PASSES = 100
-- The passes together scan no more than this many times that size: tags
-- that expand into tags of the same size keep the text under the size
-- bound, and a hundred passes over megabytes take minutes.  The passes of
-- the plates a template meets (one expansion of the plate's template for
-- each item, and plates within those) draw on the same bound, and each
-- pass counts at least PASS_COST bytes, for the calls it makes whatever
-- the length of its text: a long list, or plates nested in plates, would
-- otherwise multiply the bound.
local WORK_LIMIT = 2
local PASS_COST = 64

local expand_all

-- The work left to one call of replace or macro_replace, in bytes; the
-- plates being expanded (a plate met again inside its own expansion would
-- expand for ever); and the `it` fields that plates replaced, each table
-- with the value to put back, in the order they were set.
local function new_work(a)
  return { left = WORK_LIMIT * max(GROWTH_LIMIT * #a, MIN_LIMIT), open = {}, set = {}, n = 0 }
end

-- The value of the tag name `a` in the data table `d`, or nil.  A plate
-- met once `work` is spent has no value, so its tag stays as written, as
-- a value that would pass the size bound does.
local function lookup(a, d, work)
  local v = d[a]
  if v ~= nil and v ~= false then
    local kind = type(v)
    if kind == "table" then
      local plate = v.plate
      if plate == nil or work.left <= 0 then return nil end
      if work.open[v] then
        work.loop = a
        error(work)
      end
      local template = d[plate]
      if type(template) ~= "string" then template = tostring(plate) end
      local saved = rawget(d, "it")
      local n = work.n + 1
      work.set[n], work.set[n + 1], work.n = d, saved, n + 1
      work.open[v] = true
      local text
      if v[1] ~= nil then
        local parts = {}
        for i, item in ipairs(v) do
          if work.left <= 0 then break end
          rawset(d, "it", item)
          parts[i] = expand_all(template, d, false, work)
        end
        if work.left > 0 then text = concat(parts) end
      else
        rawset(d, "it", v)
        text = expand_all(template, d, false, work)
      end
      rawset(d, "it", saved)
      work.open[v] = nil
      work.set[n], work.set[n + 1], work.n = nil, nil, n - 1
      if work.left < 0 then return nil end
      return text
    elseif kind == "number" then
      return number_text(v)
    end
    return tostring(v)
  end
  local dot = find(a, ".", 1, true)
  if dot then
    local inner = d[sub(a, 1, dot - 1)]
    if type(inner) == "table" then return lookup(sub(a, dot + 1), inner, work) end
  end
  return nil
end

-- fill(a, d, work, ...) under a new work record for the template `a`.
-- However it ends, every `it` a plate replaced is put back; a plate met
-- inside its own expansion fails the caller of `fname` with a message
-- that says so.
local function templated(fname, fill, a, d, ...)
  local work = new_work(a)
  local ok, text = pcall(fill, a, d, work, ...)
  if ok then return text end
  local set = work.set
  for k = work.n - 1, 1, -2 do rawset(set[k], "it", set[k + 1]) end
  if text == work then
    error("the template given to '" .. fname .. "' refers to itself: {" .. work.loop ..
          "} is met again inside its own plate", 3)
  end
  error(text, 0)
end

local function fill_tags(a, d, work)
  return (gsub(a, "{([%w%._%-]-)}", function(name) return lookup(name, d, work) end))
end

function M.replace(a, d)
  local text = templated("replace", fill_tags, a, d)
  return text
end

-- One expansion pass; returns the text, the number of tags filled and
-- whether a value was left out because the text would pass `limit`.
local function expand(text, data, clean, debug, limit, work)
  local scope = setmetatable({}, { __index = data })
  local out, size, count, overflow = {}, 0, 0, false
  local capture, captured = nil, nil

  -- `size` counts captured text too: a clean pass drops it from the
  -- result, but it is held until the capture closes.
  local function emit(piece, marker)
    size = size + #piece
    if capture and not marker then
      captured[#captured + 1] = piece
      if clean then return end
    end
    out[#out + 1] = piece
  end

  -- A tag: a part of three or more bytes in braces, `name` inside them.
  local function tag(p, name)
    if capture == nil and byte(name, -1) == 61 then
      capture, captured = sub(name, 1, -2), {}
      scope[capture] = ""
      emit(clean and "" or p, true)
      return
    end
    if capture ~= nil and byte(name, 1) == 61 and sub(name, 2) == capture then
      scope[capture] = concat(captured)
      capture, captured = nil, nil
      emit(clean and "" or p, true)
      return
    end
    local value = lookup(name, scope, work)
    if value then
      if debug then value = "<!--{ " .. name .. " }-->\n" .. value end
      if size + #value <= limit then
        count = count + 1
        emit(value)
        return
      end
      overflow = true
    end
    emit(p)
  end

  -- Text between tags counts as a tag too when it has the shape of one.
  local function between(p)
    if #p >= 3 and byte(p, 1) == 123 and byte(p, -1) == 125 then
      tag(p, sub(p, 2, -2))
    else
      emit(p)
    end
  end

  local pos = 1
  for s, name, e in gmatch(text, "(){([%w%._%-=]-)}()") do
    if s > pos then between(sub(text, pos, s - 1)) end
    if e - s >= 3 then tag(sub(text, s, e - 1), name) else emit("{}") end
    pos = e
  end
  if pos <= #text then between(sub(text, pos)) end
  return concat(out), count, overflow
end

-- The passes over `a` and its clean pass, drawing on `work`.
function expand_all(a, d, debug, work)
  local limit = max(GROWTH_LIMIT * #a, MIN_LIMIT)
  local text, count, overflow = a, 0, false
  for _ = 1, MAX_PASSES do
    work.left = work.left - #text - PASS_COST
    if work.left < 0 then break end
    text, count, overflow = expand(text, d, false, debug, limit, work)
    if count == 0 or overflow then break end
  end
  -- The clean pass runs whatever is left: it takes no values, so it meets
  -- no plate, and its text was made within the bound.
  work.left = work.left - #text - PASS_COST
  return (expand(text, {}, true, debug, limit, work))
end

local function fill_macros(a, d, work, debug)
  return expand_all(a, d, debug, work)
end

function M.macro_replace(a, d, opts)
  opts = opts or {}
  opts.clean = false
  local text = templated("macro_replace", fill_macros, a, d, opts.dbg_html_comments)
  opts.clean = true
  return text
end

--------------------------------------------------------------------------------
-- Header text

-- Constant tables from C header text: in every line whose first word is
-- "#define" and whose second word begins with `prefix`, the second word less
-- the prefix names the third word read as a number (decimal or 0x hex); a
-- third word that also begins with the prefix stands for the number of that
-- earlier name.  A value that reads as no number removes the name.  Words
-- after the third are ignored.  Returns the table name -> number.
function M.parse_defines(text, prefix)
  local defs = {}
  local plen = #prefix
  for line in gmatch(text, "[^\n]+") do
    local w1, w2, w3 = line:match("^%s*(%S+)%s+(%S+)%s+(%S+)")
    if w1 == "#define" and sub(w2, 1, plen) == prefix then
      local value
      if sub(w3, 1, plen) == prefix then
        value = defs[sub(w3, plen + 1)]
      else
        value = tonumber(w3)
      end
      defs[sub(w2, plen + 1)] = value
    end
  end
  return defs
end
-- Left to the interpreter: its loop is made of calls the JIT does not
-- compile (gmatch, match), so it would only stitch traces around them, at
-- every start (the GL, AL and key tables are made with it), to run slower
-- than the interpreter.  A state without the jit library has no choice.
if jit then jit.off(M.parse_defines) end

return M
