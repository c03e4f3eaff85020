-- A small reader and writer for tag-and-text XML data files.
--
-- An element is a table: [0] the lower-cased tag name, string keys the
-- attributes (lower-cased names, values as written), [1], [2], ... the
-- children (texts and elements) in document order.  Entities are not
-- decoded.  Unmatched and crossed tags are repaired with warnings; the text
-- is never rejected.
local M = {}

local find, sub, lower, gmatch, reverse =
  string.find, string.sub, string.lower, string.gmatch, string.reverse
local concat = table.concat
local pairs, ipairs, type, tostring = pairs, ipairs, type, tostring

local function is_blank(s) return not find(s, "%S") end

-- A name is tried only where its run of name characters begins: tried at
-- every byte, a long run without "=" would be scanned again from each of
-- its bytes.
function M.parse_args(s, label)
  local e = { [0] = lower(label) }
  for name, _, value in gmatch(s, "%f[%w_]([%w_]+)%s*=%s*([\"'])(.-)%2") do
    e[lower(name)] = value
  end
  return e
end
local parse_args = M.parse_args

function M.parse(s)
  local container = {}
  local stack = { container }
  local warnings
  local function warn(msg)
    warnings = warnings or {}
    warnings[#warnings + 1] = msg
  end
  local function add(child)
    local top = stack[#stack]
    top[#top + 1] = child
  end
  -- Takes the innermost open element off the stack into its parent.
  local function close_top()
    local e = stack[#stack]
    stack[#stack] = nil
    add(e)
    return e
  end

  -- Every search for a tag runs in the text up to the last byte that can
  -- end one, so that no candidate is scanned to the end in vain: without a
  -- closing ">" (or "?>") after it, each "<" would scan all the rest.
  local pos = 1
  local header_end = find(s, "?>", 1, true) and #s - find(reverse(s), ">?", 1, true) + 1
  local hs, he, hname, htext
  if header_end then
    hs, he, hname, htext = find(sub(s, 1, header_end), "<%?([%w_]+)(.-)%?>")
  end
  local result = container
  local floor = 1  -- elements at or below this stack level are never closed
  if hs then
    result = parse_args(htext, hname)
    stack[2] = result
    floor = 2
    pos = he + 1
  end

  local last_gt = find(reverse(s), ">", 1, true)
  local tags = ""
  if last_gt then tags = last_gt == 1 and s or sub(s, 1, #s - last_gt + 1) end
  while true do
    local ts, te, close, name, args, empty = find(tags, "<(%/?)([%w_]+)(.-)(%/?)>", pos)
    if not ts then break end
    local text = sub(s, pos, ts - 1)
    if not is_blank(text) then add(text) end
    local lname = lower(name)
    if empty == "/" and close == "" then
      add(parse_args(args, name))
    elseif close == "" then
      stack[#stack + 1] = parse_args(args, name)
    else
      local open = false
      for i = #stack, floor + 1, -1 do
        if stack[i][0] == lname then open = true break end
      end
      if open then
        while true do
          local e = close_top()
          if e[0] == lname then break end
          warn("Tag <" .. e[0] .. "> doesnt match <" .. lname .. ">.")
        end
      else
        -- Nothing open has this name: close what is open above the
        -- document's root and keep the document.
        while #stack > floor do
          local e = close_top()
          warn("Tag <" .. e[0] .. "> doesnt match <" .. lname .. ">.")
        end
        warn("Tag <" .. lname .. "> not matched ")
      end
    end
    pos = te + 1
    if sub(s, pos, pos + 8) == "<![CDATA[" then
      local cs, ce = find(s, "]]>", pos + 9, true)
      if cs then
        add(sub(s, pos + 9, cs - 1))
        pos = ce + 1
      else
        add(sub(s, pos + 9))
        pos = #s + 1
      end
    end
  end
  local rest = sub(s, pos)
  if not is_blank(rest) then add(rest) end
  return result, warnings
end

local function attr_text(e)
  local names = {}
  for k, v in pairs(e) do
    if type(k) == "string" then names[#names + 1] = k .. '="' .. tostring(v) .. '"' end
  end
  if #names == 0 then return "" end
  return " " .. concat(names, " ") .. " "
end

local function unparse_into(parent, out)
  for _, v in ipairs(parent) do
    if type(v) == "string" then
      out[#out + 1] = v
    elseif type(v) == "table" and v[0] then
      if v[1] ~= nil then
        out[#out + 1] = "<" .. v[0] .. attr_text(v) .. ">"
        unparse_into(v, out)
        out[#out + 1] = "</" .. v[0] .. ">"
      else
        out[#out + 1] = "<" .. v[0] .. attr_text(v) .. "/>"
      end
    end
  end
end

function M.unparse(parent, opts)
  opts = opts or { tabjoin = true }
  opts.out = opts.out or {}
  unparse_into(parent, opts.out)
  if opts.tabjoin then return concat(opts.out) end
  return opts
end

function M.attr(parent, name, set)
  name = lower(name)
  if set then parent[name] = set end
  return parent[name]
end

local function is_named(v, name)
  return type(v) == "table" and v[0] ~= nil and lower(v[0]) == name
end

local function has_class(v, name)
  return type(v) == "table" and type(v.class) == "string" and lower(v.class) == name
end

function M.child(parent, name)
  name = lower(name)
  for _, v in ipairs(parent) do
    if is_named(v, name) then return v end
  end
end

function M.childs(parent, name)
  name = lower(name)
  local list = {}
  for _, v in ipairs(parent) do
    if is_named(v, name) then list[#list + 1] = v end
  end
  return list
end

-- First match among the direct children, else the first found below each
-- table child in turn.
local function find_first(parent, name, match)
  for _, v in ipairs(parent) do
    if match(v, name) then return v end
  end
  for _, v in ipairs(parent) do
    if type(v) == "table" then
      local found = find_first(v, name, match)
      if found then return found end
    end
  end
end

local function find_all(parent, name, match, out)
  for _, v in ipairs(parent) do
    if match(v, name) then out[#out + 1] = v end
  end
  for _, v in ipairs(parent) do
    if type(v) == "table" then find_all(v, name, match, out) end
  end
  return out
end

function M.descendent(parent, name)
  return find_first(parent, lower(name), is_named)
end

function M.descendents(parent, name, opts)
  opts = opts or {}
  opts.out = opts.out or {}
  return find_all(parent, lower(name), is_named, opts.out)
end

function M.class(parent, name)
  return find_first(parent, lower(name), has_class)
end

function M.classes(parent, name, opts)
  opts = opts or {}
  opts.out = opts.out or {}
  return find_all(parent, lower(name), has_class, opts.out)
end

return M
