-- JSON text from script values and back.
--
-- Writing gives compact, standard JSON.  Reading is lenient: besides JSON it
-- takes single-quoted strings, bare words, missing colons and commas (keys
-- and values pair up by position) and unclosed containers.  The reader cuts
-- the text at its structural characters and walks the pieces: over the
-- text's bytes in place through ffi, where the trace compiler makes a byte
-- loop the fastest scan, else (a state without ffi) with pattern searches.
--
-- A table is written as an array when its length n is at least 1 and its
-- keys are all whole numbers from 1 to n (a hole inside is written as the
-- string "nil"); any other table, the empty one included, as an object.
-- `null` stands for JSON's null both ways.

local M = {}

local type, pairs, tostring, tonumber, error = type, pairs, tostring, tonumber, error
local byte, char, find, format, gmatch, gsub, match, sub =
      string.byte, string.char, string.find, string.format, string.gmatch, string.gsub,
      string.match, string.sub
local concat = table.concat
local floor, huge = math.floor, math.huge
-- A division always gives a floating-point number, so this is -0 also on an
-- engine that keeps whole numbers as integers (LuaJIT on ARM), where the
-- integer 0 negated is +0.
local minus_zero = -1 / huge

-- The sentinel: a function that returns itself, recognised by identity.
local function null() return null end
M.null = null

-------------------------------------------------------------------------------
-- Writing

-- Only the quote, the backslash, the control bytes and DEL are escaped;
-- bytes 128 and above are written as they are where they form UTF-8 text.
-- A byte that is not part of a well-formed UTF-8 sequence is written as its
-- \u00XX escape, so the text stays JSON (a reader takes it as U+00XX).
local escape_pattern = '[%z\1-\31"\\\127]'
local escapes = {}
for b = 0, 31 do escapes[char(b)] = format("\\u%04x", b) end
escapes['"'] = "\\u0022"
escapes["\\"] = "\\u005c"
escapes["\127"] = "\\u007f"

-- A lead byte's sequence length and the range its second byte must lie in
-- (the ranges leave out overlong forms, surrogates and code points above
-- U+10FFFF); the other bytes of a sequence lie in 128..191.
local lead_len, second_lo, second_hi = {}, {}, {}
local function leads(from, to, len, lo, hi)
  for b = from, to do lead_len[b], second_lo[b], second_hi[b] = len, lo, hi end
end
leads(0xC2, 0xDF, 2, 0x80, 0xBF)
leads(0xE0, 0xE0, 3, 0xA0, 0xBF)
leads(0xE1, 0xEC, 3, 0x80, 0xBF)
leads(0xED, 0xED, 3, 0x80, 0x9F)
leads(0xEE, 0xEF, 3, 0x80, 0xBF)
leads(0xF0, 0xF0, 4, 0x90, 0xBF)
leads(0xF1, 0xF3, 4, 0x80, 0xBF)
leads(0xF4, 0xF4, 4, 0x80, 0x8F)

-- A run of a byte above 127 and the continuation bytes after it.
local high_run = "[\128-\255][\128-\191]*"

-- The length of the well-formed sequence at i of run (n bytes long), or nil.
local function sequence_at(run, i, n)
  local lead = byte(run, i)
  local len = lead_len[lead]
  if not len or i + len - 1 > n then return nil end
  local b = byte(run, i + 1)
  if b < second_lo[lead] or b > second_hi[lead] then return nil end
  return len
end

-- The run as it is written: nothing (kept whole) when it is UTF-8 text.
local function written_run(run)
  local n = #run
  local i = 1
  while i <= n do
    local len = sequence_at(run, i, n)
    if not len then break end
    i = i + len
  end
  if i > n then return nil end
  local out, k = { sub(run, 1, i - 1) }, 1
  while i <= n do
    local len = sequence_at(run, i, n)
    k = k + 1
    if len then
      out[k] = sub(run, i, i + len - 1)
      i = i + len
    else
      out[k] = format("\\u%04x", byte(run, i))
      i = i + 1
    end
  end
  return concat(out, "", 1, k)
end

-- Any byte that either step below may change.
local special_pattern = '[%z\1-\31"\\\127-\255]'

local function escaped(s)
  if not find(s, special_pattern) then return s end
  if find(s, escape_pattern) then s = gsub(s, escape_pattern, escapes) end
  if find(s, "[\128-\255]") then s = gsub(s, high_run, written_run) end
  return s
end

-- "%.14g" (the interpreter's own number form) when that reads back as the
-- same number, else "%.17g", which always does.
local function finite_text(x)
  local s = tostring(x)
  if (x % 1 ~= 0 or x >= 1e14 or x <= -1e14) and tonumber(s) ~= x then
    s = format("%.17g", x)
  end
  return s
end

-- Object keys are always strings in JSON.
local function key_text(k)
  local tk = type(k)
  if tk == "string" then return escaped(k) end
  if tk == "number" then
    if k == huge then return "inf" end
    if k == -huge then return "-inf" end
    return finite_text(k)
  end
  if k == null then return "null" end
  return escaped(tostring(k))
end

local write_table

-- Appends the text of v to buf after position n; returns the new end.
-- `open` holds the tables being written (to refuse a table inside itself),
-- `names` the text of every string key written so far, `texts` that of
-- every string value.  The texts of numbers are kept in two tables of their
-- own, `below` for numbers under 0 and `above` for those over it, keyed by
-- their negation: no key of either is ever 0 or more, so neither table gets
-- an array part, and the compiled lookup of any number (fractional or not)
-- stays a plain hash lookup.  A table with an array part makes the trace
-- compiler give up on the lookup of a fractional number, and so on the
-- whole loop that writes it.
local function write_value(v, buf, n, open, names, texts, below, above)
  local tv = type(v)
  if tv == "string" then
    local text = texts[v]
    if not text then
      text = escaped(v)
      texts[v] = text
    end
    buf[n + 1] = '"'
    buf[n + 2] = text
    buf[n + 3] = '"'
    return n + 3
  elseif tv == "number" then
    local text
    if v > 0 then
      text = above[-v]
      if not text then
        text = v == huge and "null" or finite_text(v)
        above[-v] = text
      end
    elseif v < 0 then
      text = below[v]
      if not text then
        text = v == -huge and "null" or finite_text(v)
        below[v] = text
      end
    elseif v == 0 then
      text = tostring(v)  -- 0 and -0 are one number, but two texts
    else
      text = "null"  -- NaN
    end
    buf[n + 1] = text
    return n + 1
  elseif tv == "table" then
    return write_table(v, buf, n, open, names, texts, below, above)
  elseif tv == "boolean" then
    buf[n + 1] = v and "true" or "false"
    return n + 1
  end
  -- The sentinel, and every value with no JSON form: functions, userdata,
  -- threads.
  buf[n + 1] = "null"
  return n + 1
end

write_table = function(t, buf, n, open, names, texts, below, above)
  if open[t] then error("cannot encode a table that contains itself", 0) end
  open[t] = true
  local len = #t
  local array = len >= 1
  if array then
    for k in pairs(t) do
      if type(k) ~= "number" or k < 1 or k > len or k % 1 ~= 0 then
        array = false
        break
      end
    end
  end
  if array then
    n = n + 1
    buf[n] = "["
    for i = 1, len do
      if i > 1 then
        n = n + 1
        buf[n] = ","
      end
      local v = t[i]
      if v == nil then
        n = n + 1
        buf[n] = '"nil"'
      else
        n = write_value(v, buf, n, open, names, texts, below, above)
      end
    end
    n = n + 1
    buf[n] = "]"
  else
    n = n + 1
    buf[n] = "{"
    local first = true
    for k, v in pairs(t) do
      if first then
        first = false
      else
        n = n + 1
        buf[n] = ","
      end
      local name = names[k]
      if not name then
        name = '"' .. key_text(k) .. '":'
        if type(k) == "string" then names[k] = name end
      end
      buf[n + 1] = name
      n = write_value(v, buf, n + 1, open, names, texts, below, above)
    end
    n = n + 1
    buf[n] = "}"
  end
  open[t] = nil
  return n
end

-- The JSON text of the table tab.  `opts` has no effect.
function M.encode(tab, opts)
  if not tab then error("null inout", 2) end
  if type(tab) ~= "table" then
    error("cannot encode a " .. type(tab) .. ": the top-level value must be a table", 2)
  end
  local buf = {}
  local ok, n = pcall(write_table, tab, buf, 0, {}, {}, {}, {}, {})
  if not ok then error(n, 2) end
  return concat(buf, "", 1, n)
end

-------------------------------------------------------------------------------
-- Reading

local DQUOTE, SQUOTE, BACKSLASH = byte('"'), byte("'"), byte("\\")
local LBRACE, RBRACE, LBRACKET, RBRACKET = byte("{"), byte("}"), byte("["), byte("]")

-- The characters that cut the text into pieces.
local cut_pattern = "[\"',:{}%[%]]"
local cuts = {}
for c in gmatch("\"',:{}[]", ".") do cuts[byte(c)] = true end

local space = { [9] = true, [10] = true, [11] = true, [12] = true, [13] = true, [32] = true }

local bare_words = { ["true"] = true, ["false"] = false, ["null"] = null }

local function utf8(cp)
  if cp < 0x80 then return char(cp) end
  if cp < 0x800 then
    return char(0xC0 + floor(cp / 0x40), 0x80 + cp % 0x40)
  end
  if cp < 0x10000 then
    return char(0xE0 + floor(cp / 0x1000), 0x80 + floor(cp / 0x40) % 0x40, 0x80 + cp % 0x40)
  end
  return char(0xF0 + floor(cp / 0x40000), 0x80 + floor(cp / 0x1000) % 0x40,
              0x80 + floor(cp / 0x40) % 0x40, 0x80 + cp % 0x40)
end

local simple_escapes = { b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" }

-- The text of a string's body, escapes read in order: \b \f \n \r \t give
-- their control bytes, \uXXXX (with surrogate pairs) gives UTF-8, and a
-- backslash before any other character gives that character.  A lone
-- surrogate becomes U+FFFD; "\u" without four hex digits stays as it is.
local function unescape(raw)
  local out, n, pos = {}, 0, 1
  while true do
    local k = find(raw, "\\", pos, true)
    if not k then break end
    if k > pos then
      n = n + 1
      out[n] = sub(raw, pos, k - 1)
    end
    local c = sub(raw, k + 1, k + 1)
    pos = k + 2
    n = n + 1
    if c == "u" then
      local hex = match(raw, "^%x%x%x%x", pos)
      if hex then
        local cp = tonumber(hex, 16)
        pos = pos + 4
        if cp >= 0xD800 and cp <= 0xDFFF then
          local low = cp <= 0xDBFF and match(raw, "^\\u([dD][c-fC-F]%x%x)", pos)
          if low then
            cp = 0x10000 + (cp - 0xD800) * 0x400 + (tonumber(low, 16) - 0xDC00)
            pos = pos + 6
          else
            cp = 0xFFFD
          end
        end
        out[n] = utf8(cp)
      else
        out[n] = "\\u"
      end
    else
      out[n] = simple_escapes[c] or c
    end
  end
  if pos <= #raw then
    n = n + 1
    out[n] = sub(raw, pos)
  end
  return concat(out, "", 1, n)
end

local function fail(msg, count)
  error(msg .. " (" .. count .. ")", 3)
end

-- The reader by pattern searches, for a state without ffi.
local function decode_pieces(s)
  -- The open containers: the current one in cur; kinds true for objects.
  -- An array frame counts its elements in idx; an object frame holds its
  -- pending key (has_key tells whether there is one).
  local top = {}
  local tables, kinds, idxs, keys, has_keys = {}, {}, {}, {}, {}
  local depth = 1
  local cur, is_obj, idx, key, has_key = top, false, 0, nil, false
  local pos, len = 1, #s

  while pos <= len do
    if space[byte(s, pos)] then
      pos = find(s, "%S", pos)
      if not pos then break end
    end
    local at = pos
    local c = byte(s, pos)
    local v, opens
    if not cuts[c] then
      -- The run of other characters up to the next cut, trimmed, is a bare
      -- value.
      local i = find(s, cut_pattern, pos)
      local stop = (i or len + 1) - 1
      local piece
      if space[byte(s, stop)] then
        -- The piece begins with a non-space; a greedy match backs up to its
        -- last one in a single pass (a lazy one would rescan the trailing
        -- run from each of its bytes).
        piece = match(sub(s, pos, stop), "^.*%S")
      else
        piece = sub(s, pos, stop)
      end
      v = bare_words[piece]
      if v == nil then
        v = tonumber(piece)
        -- A NaN cannot index a table; as a key it stays the word itself.
        if v == nil or (v ~= v and is_obj and not has_key) then v = piece end
      end
      pos = stop + 1
    elseif c == DQUOTE or c == SQUOTE then
      -- The string ends at the first quote of its kind that follows an even
      -- run of backslashes: escapes pair up in order from the start.
      local quote = c == DQUOTE and '"' or "'"
      local k = find(s, quote, pos + 1, true)
      while k and byte(s, k - 1) == BACKSLASH do
        local b = k - 2
        while byte(s, b) == BACKSLASH do b = b - 1 end
        if (k - 1 - b) % 2 == 0 then break end
        k = find(s, quote, k + 1, true)
      end
      -- A string still open at the end of the text is dropped.
      if not k then break end
      v = sub(s, pos + 1, k - 1)
      if find(v, "\\", 1, true) then v = unescape(v) end
      pos = k + 1
    elseif c == LBRACE or c == LBRACKET then
      v, opens = {}, true
      pos = pos + 1
    elseif c == RBRACE or c == RBRACKET then
      if depth == 1 then fail("too many close brackets", at - 1) end
      depth = depth - 1
      cur, is_obj, idx, key, has_key =
        tables[depth], kinds[depth], idxs[depth], keys[depth], has_keys[depth]
      tables[depth], keys[depth] = nil, nil
      pos = pos + 1
    else
      -- ":" and "," are skipped.
      pos = pos + 1
    end

    if v ~= nil then
      if not is_obj then
        idx = idx + 1
        cur[idx] = v
      elseif has_key then
        cur[key] = v
        key, has_key = nil, false
      elseif opens then
        fail("cannot use table as index", at - 1)
      else
        key, has_key = v, true
      end
      if opens then
        tables[depth], kinds[depth], idxs[depth], keys[depth], has_keys[depth] =
          cur, is_obj, idx, key, has_key
        depth = depth + 1
        cur, is_obj, idx, key, has_key = v, c == LBRACE, 0, nil, false
      end
    end
  end
  return top[1], "OK"
end

-- The reader over the text's bytes through ffi: the same pieces, values and
-- errors as the one above, with the bytes between the cuts looked at in
-- place.  A number of up to 15 significant digits and a decimal exponent
-- within 22 is computed where it stands (one multiplication or division
-- of two exact doubles, so rounded as tonumber rounds it); any other bare
-- piece is cut out and read as above.
--
-- The byte loop is the faster reader only while the trace compiler is on;
-- in the interpreter alone the pattern searches win, so the choice is made
-- on every call.  The reader is made on its first use (false in a state
-- whose libraries leave out ffi).
local jit_on = type(jit) == "table" and jit.status or function() return false end
local decode_bytes
local function bytes_reader()
  local ffi_ok, ffi = pcall(require, "ffi")
  if not ffi_ok then return false end
  local cast = ffi.cast
  -- Byte classes: 1 whitespace, 2 a cut, 3 a digit.
  local class = ffi.new("uint8_t[256]")
  for b in pairs(space) do class[b] = 1 end
  for b in pairs(cuts) do class[b] = 2 end
  for b = 48, 57 do class[b] = 3 end
  local SPACE, CUT, DIGIT = 1, 2, 3
  local MINUS, DOT, LOWER_E, UPPER_E, PLUS = 45, 46, 101, 69, 43
  local pow10 = {}
  for e = 0, 22 do pow10[e] = tonumber("1e" .. e) end
  -- strtod may be declared already, by this module loaded afresh or by
  -- another; the declaration only needs to be there.
  pcall(ffi.cdef, "double strtod(const char *text, char **stop);")
  local strtod_ok, strtod = pcall(function() return ffi.C.strtod end)
  local stop = ffi.new("char *[1]")
  -- Values of the hex digits, -1 for any other byte.
  local hex = ffi.new("int8_t[256]", -1)
  for b = 0, 255 do hex[b] = -1 end
  for d = 0, 9 do hex[48 + d] = d end
  for d = 10, 15 do hex[55 + d], hex[87 + d] = d, d end

  -- The code unit of the four hex digits at i (1-based), or nil.
  local function hex4(p, i)
    local a, b, c, d = hex[p[i - 1]], hex[p[i]], hex[p[i + 1]], hex[p[i + 2]]
    if a < 0 or b < 0 or c < 0 or d < 0 then return nil end
    return ((a * 16 + b) * 16 + c) * 16 + d
  end

  -- unescape over the string's body at from..to of s (p its bytes), with
  -- the same results: the pieces between escapes are cut out whole.
  local function unescape_at(s, p, from, to)
    local out, n, pos = {}, 0, from
    while true do
      local k = pos
      while k <= to and p[k - 1] ~= BACKSLASH do k = k + 1 end
      if k > to then break end
      if k > pos then
        n = n + 1
        out[n] = sub(s, pos, k - 1)
      end
      pos = k + 2
      n = n + 1
      if k + 1 > to then
        out[n] = ""
      elseif p[k] == 117 then  -- "u"
        local cp = pos + 3 <= to and hex4(p, pos)
        if cp then
          pos = pos + 4
          if cp >= 0xD800 and cp <= 0xDFFF then
            local low = cp <= 0xDBFF and pos + 5 <= to and p[pos - 1] == BACKSLASH and p[pos] == 117 and
                        hex4(p, pos + 2)
            if low and low >= 0xDC00 and low <= 0xDFFF then
              cp = 0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00)
              pos = pos + 6
            else
              cp = 0xFFFD
            end
          end
          out[n] = utf8(cp)
        else
          out[n] = "\\u"
        end
      else
        local c = sub(s, k + 1, k + 1)
        out[n] = simple_escapes[c] or c
      end
    end
    if pos <= to then
      n = n + 1
      out[n] = sub(s, pos, to)
    end
    return concat(out, "", 1, n)
  end

  return function(s)
    local top = {}
    local tables, kinds, idxs, keys, has_keys = {}, {}, {}, {}, {}
    local depth = 1
    local cur, is_obj, idx, key, has_key = top, false, 0, nil, false
    local pos, len = 1, #s
    -- p[pos - 1] is the byte at pos.  A string always has a zero byte after
    -- its end, which is no digit, space or cut, so reading p[len] is safe
    -- and ends every scan.
    local p = cast("const uint8_t *", s)
    local chars = cast("const char *", p)

    while pos <= len do
      local c = p[pos - 1]
      if class[c] == SPACE then
        repeat pos = pos + 1 until class[p[pos - 1]] ~= SPACE
        if pos > len then break end
        c = p[pos - 1]
      end
      local at = pos
      local v, opens
      if class[c] ~= CUT then
        -- A number where it stands: sign, digits, fraction, exponent, then
        -- nothing but whitespace up to the next cut or the end.
        local q, b = pos, c
        local neg = b == MINUS
        if neg then
          q = q + 1
          b = p[q - 1]
        end
        if class[b] == DIGIT then
          local m, digits, scale = 0, 0, 0
          repeat
            m = m * 10 + (b - 48)
            digits = digits + 1
            q = q + 1
            b = p[q - 1]
          until class[b] ~= DIGIT
          if b == DOT then
            q = q + 1
            b = p[q - 1]
            if class[b] ~= DIGIT then digits = 99 end  -- "1." is left to tonumber
            while class[b] == DIGIT do
              m = m * 10 + (b - 48)
              digits = digits + 1
              scale = scale - 1
              q = q + 1
              b = p[q - 1]
            end
          end
          if b == LOWER_E or b == UPPER_E then
            q = q + 1
            b = p[q - 1]
            local eneg = b == MINUS
            if eneg or b == PLUS then
              q = q + 1
              b = p[q - 1]
            end
            if class[b] ~= DIGIT then digits = 99 end
            local ex = 0
            while class[b] == DIGIT and ex < 1000 do
              ex = ex * 10 + (b - 48)
              q = q + 1
              b = p[q - 1]
            end
            if class[b] == DIGIT then digits = 99 end
            scale = eneg and scale - ex or scale + ex
          end
          local r = q
          while class[b] == SPACE do
            r = r + 1
            b = p[r - 1]
          end
          if digits < 99 and (r > len or class[b] == CUT) then
            if digits <= 15 and scale >= -22 and scale <= 22 then
              if scale < 0 then
                m = m / pow10[-scale]
              elseif scale > 0 then
                m = m * pow10[scale]
              end
              if neg then m = m == 0 and minus_zero or -m end
              v = m
              pos = r
            else
              -- More digits, or a larger exponent: the C library reads the
              -- same text, correctly rounded as tonumber is; it must end
              -- where the scan did (a decimal comma of a locale would not).
              if strtod_ok then
                local x = strtod(chars + (at - 1), stop)
                if stop[0] == chars + (q - 1) then
                  v = x
                  pos = r
                end
              end
            end
          end
        end
        if v == nil then
          -- The run of other characters up to the next cut, trimmed, is a
          -- bare value.
          local r, last = pos, pos
          while r <= len do
            local k = class[p[r - 1]]
            if k == CUT then break end
            if k ~= SPACE then last = r end
            r = r + 1
          end
          local piece = sub(s, pos, last)
          v = bare_words[piece]
          if v == nil then
            v = tonumber(piece)
            -- A NaN cannot index a table; as a key it stays the word itself.
            if v == nil or (v ~= v and is_obj and not has_key) then v = piece end
          end
          pos = r
        end
      elseif c == DQUOTE or c == SQUOTE then
        -- The string ends at the first quote of its kind that follows an
        -- even run of backslashes: escapes pair up in order from the start.
        local quote = c == DQUOTE and '"' or "'"
        local k = find(s, quote, pos + 1, true)
        while k and p[k - 2] == BACKSLASH do
          local b = k - 2
          while p[b - 1] == BACKSLASH do b = b - 1 end
          if (k - 1 - b) % 2 == 0 then break end
          k = find(s, quote, k + 1, true)
        end
        -- A string still open at the end of the text is dropped.
        if not k then break end
        v = sub(s, pos + 1, k - 1)
        if find(v, "\\", 1, true) then v = unescape_at(s, p, pos + 1, k - 1) end
        pos = k + 1
      elseif c == LBRACE or c == LBRACKET then
        v, opens = {}, true
        pos = pos + 1
      elseif c == RBRACE or c == RBRACKET then
        if depth == 1 then fail("too many close brackets", at - 1) end
        depth = depth - 1
        cur, is_obj, idx, key, has_key =
          tables[depth], kinds[depth], idxs[depth], keys[depth], has_keys[depth]
        tables[depth], keys[depth] = nil, nil
        pos = pos + 1
      else
        -- ":" and "," are skipped.
        pos = pos + 1
      end

      if v ~= nil then
        if not is_obj then
          idx = idx + 1
          cur[idx] = v
        elseif has_key then
          cur[key] = v
          key, has_key = nil, false
        elseif opens then
          fail("cannot use table as index", at - 1)
        else
          key, has_key = v, true
        end
        if opens then
          tables[depth], kinds[depth], idxs[depth], keys[depth], has_keys[depth] =
            cur, is_obj, idx, key, has_key
          depth = depth + 1
          cur, is_obj, idx, key, has_key = v, c == LBRACE, 0, nil, false
        end
      end
    end
    return top[1], "OK"
  end
end

-- The first top-level value of the text s (nil when there is none) and
-- "OK".  `opts` has no effect.
function M.decode(s, opts)
  if type(s) ~= "string" then
    error("bad argument #1 to 'decode' (string expected, got " .. type(s) .. ")", 2)
  end
  if jit_on() then
    if decode_bytes == nil then decode_bytes = bytes_reader() end
    if decode_bytes then return decode_bytes(s) end
  end
  return decode_pieces(s)
end

return M
