-- Runs script text that is not trusted (stored settings, cached records,
-- page macros) in an environment that offers only harmless functions.
--
-- Every compile here accepts text chunks only: the engine's loader also
-- takes precompiled bytecode, which it does not verify, so a crafted chunk
-- could reach past the environment.
local M = {}

local type, tostring, error, pcall, setfenv, setmetatable, pairs =
  type, tostring, error, pcall, setfenv, setmetatable, pairs
local engine_loadstring = loadstring
local create, resume, status = coroutine.create, coroutine.resume, coroutine.status

-- The functions an environment offers, by group; "" holds the globals.
local offered = {
  [""] = { "assert", "error", "ipairs", "pairs", "next", "pcall", "select",
    "tonumber", "tostring", "type", "unpack", "xpcall" },
  coroutine = { "create", "resume", "running", "status", "wrap", "yield" },
  table = { "concat", "insert", "maxn", "remove", "sort" },
  string = { "byte", "char", "find", "format", "gmatch", "gsub", "len", "lower",
    "match", "rep", "reverse", "sub", "upper" },
  math = { "abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "cosh", "deg",
    "exp", "floor", "fmod", "frexp", "huge", "ldexp", "log", "log10", "max",
    "min", "modf", "pi", "pow", "rad", "random", "randomseed", "sin", "sinh",
    "sqrt", "tan", "tanh" },
  os = { "clock", "date", "difftime", "time" },
}

-- The real functions, taken once when the module loads.
local real = {}
for group, names in pairs(offered) do
  local from = group == "" and _G or _G[group]
  local values = {}
  for _, name in pairs(names) do values[name] = from[name] end
  real[group] = values
end

-- Script text given as argument #1 of `fname`; a number is read as its
-- text, as the engine does.  Errors name the caller of `fname`.
local function text_arg(s, fname)
  local kind = type(s)
  if kind == "number" then return tostring(s) end
  if kind ~= "string" then
    error("bad argument #1 to '" .. fname .. "' (string expected, got " .. kind .. ")", 3)
  end
  return s
end

local function compile(s)
  return engine_loadstring(s, nil, "t")
end

function M.make_env(opts)
  local env = {}
  for group, values in pairs(real) do
    local target = env
    if group ~= "" then
      target = {}
      env[group] = target
    end
    for name, value in pairs(values) do target[name] = value end
  end
  env.loadstring = function(s, newenv)
    if newenv and type(newenv) ~= "table" then
      error("bad argument #2 to 'loadstring' (table expected, got " .. type(newenv) .. ")", 2)
    end
    local f, err = compile(text_arg(s, "loadstring"))
    if f then setfenv(f, newenv or env) end
    return f, err
  end
  return env
end

-- Runs text with a table of its own as globals, reading through to a new
-- environment; returns that table and the text's first result.  The text
-- runs in a coroutine of its own: the caller's coroutine is never what
-- coroutine.running gives it, and a yield out of it cannot suspend the
-- caller (it fails the call instead).  Errors name the caller of `fname`.
local function run(s, fname)
  local globals = setmetatable({}, { __index = M.make_env() })
  local f, err = compile(s)
  if not f then error(err, 0) end
  setfenv(f, globals)
  local co = create(f)
  local ok, result = resume(co)
  if not ok then error(result, 0) end
  if status(co) ~= "dead" then
    error("sandboxed text passed to '" .. fname .. "' tried to yield", 3)
  end
  return globals, result
end

function M.ini(s)
  local globals = run(text_arg(s, "ini"), "ini")
  return globals
end

-- The value of one script expression, such as the text `serialize` writes.
function M.lson(s)
  local _, value = run("return " .. text_arg(s, "lson"), "lson")
  return value
end

return M
