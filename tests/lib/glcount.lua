-- A stand-in for the GL face that passes every call on and writes it down,
-- for tests that must tell which GL calls were made (or that none were).
--
--   local glcount = require "glcount"
--   local face, calls = glcount.wrap(require "gles")
--   local gl = require("glesfix").create(face)
--   calls.reset(); gl.Enable(gl.TEXTURE_2D); check.eq(calls.total(), 0)
--   local gl, calls = glcount.emulation()  -- the same two steps over gles
--
-- face.X reads gles.X; a function comes back wrapped, and so do the
-- functions of face.core (written down as "core.DrawArrays").  The record
-- of one call is { name = ..., args = { ... } }.

local M = {}

-- Fields of `fixed` are answered as they are.
local function proxy(target, prefix, log, fixed)
  local wrapped = {}
  return setmetatable({}, {
    __index = function(_, key)
      if fixed and fixed[key] ~= nil then return fixed[key] end
      local value = target[key]
      if type(value) ~= "function" then return value end
      local fn = wrapped[key]
      if fn == nil or wrapped[fn] ~= value then
        local name = prefix .. key
        fn = function(...)
          log[#log + 1] = { name = name, args = { ... } }
          return value(...)
        end
        wrapped[key] = fn
        wrapped[fn] = value
      end
      return fn
    end,
  })
end

function M.wrap(face)
  local log = {}
  local calls = {}
  local outer = proxy(face, "", log, { core = proxy(face.core, "core.", log) })

  function calls.reset()
    for i = #log, 1, -1 do log[i] = nil end
  end
  function calls.total()
    return #log
  end
  -- How many calls of this name.
  function calls.count(name)
    local n = 0
    for _, c in ipairs(log) do
      if c.name == name then n = n + 1 end
    end
    return n
  end
  -- The names of the calls made, in order.
  function calls.names()
    local list = {}
    for i, c in ipairs(log) do list[i] = c.name end
    return list
  end
  -- The records of the calls of this name, in order.
  function calls.of(name)
    local list = {}
    for _, c in ipairs(log) do
      if c.name == name then list[#list + 1] = c end
    end
    return list
  end
  return outer, calls
end

-- A new fixed-function emulation over a writing-down face of gles: a `gl`
-- object for the framework whose GL calls can be counted.
function M.emulation()
  local face, calls = M.wrap(require "gles")
  return require("glesfix").create(face), calls
end

return M
