-- Summarises a log written by the profiler module: one row per function with
-- its calls, the time spent in the function itself ("local"), that time per
-- call and as a share of all local time, and the time with its callees
-- ("total", which counts a recursive function's nested calls again).  Rows
-- come most expensive first, by local time.
--
--   local summary = require "profiler.summary"
--   summary.print("lprof_a1b2c3.out")              -- the 20 costliest
--   summary.print("log.out", { limit = false })     -- every function
--   local rows, total = summary.read("log.out")     -- or nil, message
--   os.exit(summary.main({ "-v", "log.out" }))      -- as a command: [-v] [-n N] file

local tonumber, tostring, type = tonumber, tostring, type
local format, rep = string.format, string.rep
local concat, sort = table.concat, table.sort
local io = io

local summary = {}

local default_limit = 20

-- One log line: level, source, name, line defined, current line, local, total.
local function parse_line(line)
  local level, source, name, defined, current, self_time, total =
    line:match("^(%-?%d+)\t([^\t]*)\t([^\t]*)\t(%-?%d+)\t(%-?%d+)\t([^\t]+)\t([^\t]+)$")
  if not level then return nil end
  self_time, total = tonumber(self_time), tonumber(total)
  if not self_time or not total then return nil end
  return source, name, tonumber(defined), self_time, total
end

-- A function is told apart by where it is defined and the name it is called
-- by (C functions have no place, and two functions may share a line).
local function key_of(source, name, defined)
  return source .. "\0" .. defined .. "\0" .. name
end

-- Aggregates the lines given by `lines` (an iterator); `where` names the
-- input in messages.  Returns rows, total local time; or nil, message.
function summary.collect(lines, where)
  local by_key, rows = {}, {}
  local total_local = 0
  local n = 0
  for line in lines do
    n = n + 1
    line = line:gsub("\r$", "")
    if line ~= "" and not (n == 1 and line:find("^stack_level\t")) then
      local source, name, defined, self_time, total = parse_line(line)
      if not source then
        return nil, format("%s:%d: not a profiler log line", where, n)
      end
      local key = key_of(source, name, defined)
      local row = by_key[key]
      if not row then
        row = { name = name, source = source, line = defined, calls = 0, local_time = 0, total_time = 0 }
        by_key[key] = row
        rows[#rows + 1] = row
      end
      row.calls = row.calls + 1
      row.local_time = row.local_time + self_time
      row.total_time = row.total_time + total
      total_local = total_local + self_time
    end
  end
  sort(rows, function(a, b)
    if a.local_time ~= b.local_time then return a.local_time > b.local_time end
    if a.calls ~= b.calls then return a.calls > b.calls end
    return key_of(a.source, a.name, a.line) < key_of(b.source, b.name, b.line)
  end)
  return rows, total_local
end

-- Reads the log file at `path`.  Returns rows, total local time; or nil, message.
function summary.read(path)
  local f, err = io.open(path, "rb")
  if not f then return nil, err end
  local rows, total = summary.collect(f:lines(), path)
  f:close()
  return rows, total
end

local function label(row)
  if row.line < 0 then return row.name .. " [C]" end
  return format("%s (%s:%d)", row.name, row.source, row.line)
end

-- The table as text.  opts.limit: how many rows (default 20; false for all).
function summary.format(rows, total, opts)
  opts = opts or {}
  local limit = opts.limit
  if limit == nil then limit = default_limit end
  local shown = #rows
  if limit and limit < shown then shown = limit end
  local labels, width = {}, #"Function"
  for i = 1, shown do
    local text = label(rows[i])
    if #text > 60 then text = text:sub(1, 57) .. "..." end
    labels[i] = text
    if #text > width then width = #text end
  end
  local out = {}
  local head = "%-" .. width .. "s  %8s  %12s  %7s  %12s  %12s"
  local body = "%-" .. width .. "s  %8d  %12.6f  %6.2f%%  %12.6f  %12.6f"
  out[#out + 1] = format(head, "Function", "Calls", "Local (s)", "% local", "Per call (s)", "Total (s)")
  out[#out + 1] = rep("-", #out[1])
  for i = 1, shown do
    local row = rows[i]
    local share = total > 0 and row.local_time / total * 100 or 0
    out[#out + 1] = format(body, labels[i], row.calls, row.local_time, share,
      row.local_time / row.calls, row.total_time)
  end
  if shown < #rows then
    out[#out + 1] = format("(%d more functions not shown)", #rows - shown)
  end
  out[#out + 1] = format("%d functions, %.6f s of local time", #rows, total)
  return concat(out, "\n") .. "\n"
end

-- Reads the log at `path` and writes its table to standard output (or
-- opts.out, a file).  Returns true; or nil, message.
function summary.print(path, opts)
  local rows, total = summary.read(path)
  if not rows then return nil, total end
  local out = opts and opts.out or io.stdout
  out:write(summary.format(rows, total, opts))
  return true
end

local usage = "usage: profiler.summary [-v] [-n count] logfile\n" ..
              "  -v        show every function\n" ..
              "  -n count  show the count most expensive functions (default 20)\n"

-- The command form: returns the exit status (0, or 1 after a message on
-- standard error).
function summary.main(args)
  local opts, path = {}, nil
  local i = 1
  while i <= #args do
    local word = args[i]
    if word == "-v" then
      opts.limit = false
    elseif word == "-n" then
      i = i + 1
      local count = tonumber(args[i])
      if not count or count < 1 or count % 1 ~= 0 then
        io.stderr:write(usage)
        return 1
      end
      opts.limit = count
    elseif path == nil and type(word) == "string" and word:sub(1, 1) ~= "-" then
      path = word
    else
      io.stderr:write(usage)
      return 1
    end
    i = i + 1
  end
  if not path then
    io.stderr:write(usage)
    return 1
  end
  local ok, err = summary.print(path, opts)
  if not ok then
    io.stderr:write("profiler.summary: ", tostring(err), "\n")
    return 1
  end
  return 0
end

return summary
