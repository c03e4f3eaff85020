-- The state object: the hub of a running application.  It ties the window,
-- the framework object, the current application state and the mods
-- together, bakes modules once per state, switches application states and
-- runs the main loop (messages, sound refill, paced updates, draw, swap,
-- pending state change).
--
--   local state = require("morvex.tindelkit.state").bake({ times = true })
--   state.win, state.gl = win, gl
--   state.require_mod("morvex.tindelkit.mods.console")
--   state.next = "myapp.menu"
--   state.change()
--   state.start()
--   state.frame_rate, state.frame_time = 1 / 60, win:time()
--   state:serv()
--
-- Every operation is a closure over its own state and is called with a dot
-- (`state.change()`); only `serv` and `serv_pulse` take the state object as
-- their argument, so they are called as methods (`state:serv()`).
--
-- A baked record is the table a module's `bake(state, tbl)` fills: it may
-- offer `setup`, `clean`, `start`, `stop`, `update`, `draw` (no arguments)
-- and `msg(m)`.  A mod must offer `setup`; its `msg` returns the message to
-- pass it on to the mods registered before it and then the application
-- state, or nothing to consume it.
local type, tostring, error, assert, require, floor =
      type, tostring, error, assert, require, math.floor
local loaded = package.loaded

local M = {}

-- Sleep step of the frame limiter, in seconds.
local STEP = 0.001
-- A frame_time further behind than this is reset to now instead of being
-- caught up, and one pass runs at most this much time's worth of ticks
-- before it draws.  The ticks that catch up after a pass's first one also
-- stop once they have taken a tick's length of window time (see update).
local CATCH_UP = 0.5
-- Sleep of one pass while paused.
local PAUSE_SLEEP = 1 / 10

-- The most ticks one call of update runs: the ticks in CATCH_UP seconds,
-- at least one.  Under sustained overload (every update longer than a
-- tick) the catch-up test never fails; the time bound in update ends such
-- a pass after two ticks, and this count bounds a pass whose ticks take
-- no time the clock can see.
local function tick_cap(frame_rate)
  local n = floor(CATCH_UP / frame_rate + 0.5)
  if n < 1 then return 1 end
  return n
end

local function check_limiter(state)
  local rate, at = state.frame_rate, state.frame_time
  if type(rate) ~= "number" or not (rate > 0) or rate == 1 / 0 then
    error("frame_rate must be a positive number of seconds per tick, got " .. tostring(rate), 3)
  end
  if type(at) ~= "number" or at ~= at then
    error("frame_time must be a window time in seconds, got " .. tostring(at), 3)
  end
  if not state.win then
    error("the frame limiter needs the state's window (state.win)", 3)
  end
end

function M.bake(opts)
  opts = opts or {}
  local state = { opts = opts, baked = {}, mods = {} }

  -- The window time, or 0 when the state has no window yet.
  local function clock()
    local win = state.win
    if win then return win:time() end
    return 0
  end

  -- Runs operation `op` of the current application state when it has one.
  local function current(op)
    local now = state.now
    if now and now[op] then now[op]() end
  end

  -- Runs `op` of the current application state, then of every mod that
  -- has it, in registration order.
  local function each(op)
    current(op)
    local mods = state.mods
    for i = 1, #mods do
      local mod = mods[i]
      if mod[op] then mod[op]() end
    end
  end

  if opts.times then
    local times = {}
    -- A timer of one phase: start() and stop() bracket each pass through
    -- it; done() publishes the seconds spent (`time`) and the passes
    -- (`hash`) since the previous done() and starts counting again.
    function times.create()
      local timer = { time = 0, hash = 0, time_live = 0, hash_live = 0, started = 0 }
      function timer.start()
        timer.started = clock()
      end
      function timer.stop()
        timer.time_live = timer.time_live + (clock() - timer.started)
        timer.hash_live = timer.hash_live + 1
      end
      function timer.done()
        timer.time, timer.hash = timer.time_live, timer.hash_live
        timer.time_live, timer.hash_live = 0, 0
      end
      return timer
    end
    times.update = times.create()
    times.draw = times.create()
    state.times = times
  end

  -- Bakes module `name` into this state once.  The record goes into the
  -- cache before the module is even loaded, so a module that rebakes
  -- itself, or one that rebakes it back, while it is being baked gets this
  -- same table.  A bake that fails (the module not found, no bake, an error
  -- in bake) takes the record out of the cache again before its error goes
  -- on, so a later rebake of the name raises again or bakes afresh, and
  -- never returns a half-baked record.
  function state.rebake(name)
    local baked = state.baked
    local rec = baked[name]
    if rec then return rec end
    if type(name) ~= "string" then
      error("rebake: module name expected, got " .. type(name), 2)
    end
    rec = { modname = name }
    baked[name] = rec
    local function fail(err, level)
      if baked[name] == rec then baked[name] = nil end
      error(err, level and level + 1 or 0)
    end
    local ok, mod = pcall(require, name)
    if not ok then fail(mod) end
    if not mod then fail("assertion failed!", 2) end
    if type(mod) ~= "table" or type(mod.bake) ~= "function" then
      fail("module '" .. name .. "' has no bake function", 2)
    end
    local res
    ok, res = pcall(mod.bake, state, rec)
    if not ok then fail(res) end
    return res
  end

  -- Registers a mod (by module name, or a baked record carrying its
  -- `modname`) once, and sets it up.  Mods stay registered for the life of
  -- the state.
  function state.require_mod(arg)
    local name
    if type(arg) == "table" then
      name = arg.modname
      if type(name) ~= "string" then
        error("require_mod: the mod record has no modname", 2)
      end
    elseif type(arg) == "string" then
      name = arg
    else
      error("require_mod: mod name or baked record expected, got " .. type(arg), 2)
    end
    local mods = state.mods
    if mods[name] then return mods[name] end
    local mod = arg
    if type(arg) == "string" then mod = state.rebake(name) end
    if type(mod) ~= "table" then
      error("mod '" .. name .. "': bake returned no record", 2)
    end
    if type(mod.setup) ~= "function" then
      error("mod '" .. name .. "' has no setup", 2)
    end
    mods[name] = mod
    mods[#mods + 1] = mod
    mod.setup()
    return mod
  end

  -- Performs a pending change of application state: the current one is
  -- cleaned, the next one becomes current and is set up.  Returns true
  -- when the application is to exit.
  function state.change()
    if not state.next then return end
    current("clean")
    if type(state.next) == "string" then
      local name = state.next
      state.next = state.rebake(name)
      if type(state.next) ~= "table" then
        error("application state '" .. name .. "': bake returned no record", 2)
      end
    end
    if state.next == true then
      -- Platforms that keep the process alive send it to the background
      -- instead of exiting; only a loaded window layer can offer that.
      local kwin = loaded["morvex.win"]
      local core = type(kwin) == "table" and kwin.hardcore
      if type(core) == "table" and core.task_to_back then
        core.task_to_back()
        state.next = nil
      else
        -- The application ends: the audio device and context the
        -- framework opened are closed now, as its stop closes them (the
        -- process may end without finalizing anything, and OpenAL then
        -- reports the device left open).  A later stop finds them closed;
        -- a start opens them again.
        local sounds = state.tindel and state.tindel.sounds
        if sounds then sounds.stop() end
        return true
      end
    end
    local nxt = state.next
    if nxt then
      if type(nxt) ~= "table" then
        error("state.next must be a module name, a baked record or true, got " .. type(nxt), 2)
      end
      state.last, state.now, state.next = state.now, nxt, nil
      if nxt.setup then nxt.setup() end
    end
  end

  -- The window, the framework object and the current application state
  -- regain (`start`) or give up (`stop`) the drawing surface and their GPU
  -- and audio resources, in that order.
  local function lifecycle(op)
    local win = state.win
    if win then win[op](win) end
    local tindel = state.tindel
    if tindel then tindel[op]() end
    current(op)
  end

  function state.setup() current("setup") end
  function state.clean() current("clean") end
  function state.start() lifecycle("start") end
  function state.stop() lifecycle("stop") end

  local function tick()
    local times = state.times
    if times then times.update.start() end
    each("update")
    if times then times.update.stop() end
  end

  -- One update tick, or several under the frame limiter (both frame_rate
  -- and frame_time set): each tick waits for frame_time, and ticks repeat
  -- while the loop is behind the window clock.  Catching up ends once the
  -- extra ticks have taken a tick's length of window time: when every
  -- update takes longer than a tick, a count of ticks alone would let a
  -- pass run for CATCH_UP seconds' worth of slow updates before it draws
  -- and reads input again; bounded by time, the game slows down instead.
  function state.update()
    local ticks, cap, caught_up_from = 0, 1, 0
    while true do
      local limited = state.frame_rate and state.frame_time
      if limited then
        check_limiter(state)
        local win, rate = state.win, state.frame_rate
        cap = tick_cap(rate)
        local t = win:time()
        if state.frame_time < t - CATCH_UP then
          state.frame_time = t
        elseif state.frame_time > t + rate then
          -- The clock stepped back (or frame_time was set ahead): wait one
          -- tick at most, never the whole step.
          state.frame_time = t + rate
        end
        while state.frame_time > win:time() do win:sleep(STEP) end
        state.frame_time = state.frame_time + rate
      end
      tick()
      ticks = ticks + 1
      if not (limited and state.frame_rate and state.frame_time) then return end
      if ticks >= cap then return end
      local now = state.win:time()
      if ticks == 1 then
        caught_up_from = now
      elseif now - caught_up_from >= state.frame_rate then
        return
      end
      if state.frame_time - STEP > now then return end
    end
  end

  -- One frame: the application state, then every mod in registration
  -- order (the last registered draws on top), then the swap.
  function state.draw()
    local times = state.times
    if times then times.draw.start() end
    each("draw")
    if times then times.draw.stop() end
    if state.win then state.win:swap() end
  end

  -- Reads and dispatches every waiting window message: the mods from the
  -- last registered to the first, then the application state.  Messages a
  -- mod pushes back onto the window come out of the same loop.
  function state.msgs()
    local win = state.win
    if not win then return end
    for m in win:msgs() do
      local class = m.class
      if class == "mouse" then
        if m.x and m.y then m.xraw, m.yraw = m.x, m.y end
      elseif class == "app" then
        local cmd = m.cmd
        if cmd == "init_window" then
          state.start()
          state.paused = false
        elseif cmd == "lost_focus" then
          state.paused = true
        elseif cmd == "gained_focus" then
          state.paused = false
        elseif cmd == "term_window" then
          state.paused = true
          state.stop()
        end
      end
      local mods = state.mods
      for i = #mods, 1, -1 do
        local mod = mods[i]
        if mod.msg then
          m = mod.msg(m)
          if not m then break end
        end
      end
      local now = state.now
      if m and now and now.msg then now.msg(m) end
    end
  end

  -- The main loop.  On a window that does not block (the host drives the
  -- loop) it returns the state at once and the host calls serv_pulse.
  function state.serv(st)
    if type(st) ~= "table" then
      error("serv takes the state object: call it as state:serv()", 2)
    end
    if st.win and st.win.noblock then return st end
    local pulse = st.serv_pulse
    while not pulse(st) do end
  end

  -- One pass of the loop; returns true when the application is to exit.
  function state.serv_pulse(st)
    if type(st) ~= "table" then
      error("serv_pulse takes the state object: call it as state:serv_pulse()", 2)
    end
    st.msgs()
    if st.tindel then st.tindel.update() end
    if st.paused then
      if st.win then st.win:sleep(PAUSE_SLEEP) end
    else
      st.update()
      st.draw()
    end
    return st.change()
  end

  return state
end

return M
