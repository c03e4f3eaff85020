-- The state object and main loop, driven by a fake window whose clock only
-- moves when something sleeps (or when a test's update says it took time),
-- so every sleep and tick of the frame limiter is exact.
local check = require "check"
local kstate = require "morvex.tindelkit.state"

--------------------------------------------------------------------------------
-- Fixtures

-- A window with a virtual clock in whole microseconds (so that steps of
-- 1 ms add up without rounding drift).  `queue` holds waiting messages;
-- messages pushed while a loop over msgs() runs come out of the same loop,
-- as on the real window.  A pass that sleeps more than `max_sleep` seconds,
-- or reads the clock more than `max_reads` times, raises instead of hanging
-- the test.
local function fake_window(t0)
  local w = { us = math.floor((t0 or 100) * 1e6 + 0.5), queue = {}, sleeps = {},
    swaps = 0, starts = 0, stops = 0, noblock = false, slept = 0, max_sleep = 2,
    reads = 0, max_reads = 100000 }
  function w:time()
    self.reads = self.reads + 1
    if self.reads > self.max_reads then error("fake window: the loop does not end", 0) end
    return self.us / 1e6
  end
  function w:advance(s) self.us = self.us + math.floor(s * 1e6 + 0.5) end
  function w:sleep(s)
    self.sleeps[#self.sleeps + 1] = s
    self.slept = self.slept + s
    if self.slept > self.max_sleep then error("fake window: slept too long", 0) end
    self:advance(s)
  end
  function w:swap() self.swaps = self.swaps + 1 end
  function w:start() self.starts = self.starts + 1 end
  function w:stop() self.stops = self.stops + 1 end
  function w:push_msg(m) self.queue[#self.queue + 1] = m end
  function w:msgs()
    return function() return table.remove(self.queue, 1) end
  end
  -- Forget what the last pass slept.
  function w:reset_sleeps() self.sleeps, self.slept, self.reads = {}, 0, 0 end
  return w
end

-- A log that records named events: a plain list with two methods.
local function new_log()
  local log = {}
  return setmetatable(log, { __index = {
    add = function(what) log[#log + 1] = what end,
    clear = function() for i = #log, 1, -1 do log[i] = nil end end,
  } })
end

-- A baked record that logs every operation it is called with, prefixed by
-- its name.  `msg` passes the message on unless opts.consume is set.
local function logging_record(name, log, opts)
  opts = opts or {}
  local rec = { modname = name }
  for _, op in ipairs({ "setup", "clean", "start", "stop", "update", "draw" }) do
    rec[op] = function(...)
      check.eq(select("#", ...), 0, name .. "." .. op .. " takes no arguments")
      log.add(name .. "." .. op)
    end
  end
  function rec.msg(m)
    log.add(name .. ".msg " .. tostring(m.class) .. (m.tag and (" " .. m.tag) or ""))
    if opts.consume then return nil end
    if opts.replace then return opts.replace(m) end
    return m
  end
  return rec
end

-- Registers a module under `name` that bakes a logging record.
local preload_count = 0
local function logging_module(log, opts)
  preload_count = preload_count + 1
  local name = "fixture.mod" .. preload_count
  package.preload[name] = function()
    return { bake = function(state, tbl)
      for k, v in pairs(logging_record(name, log, opts)) do tbl[k] = v end
      return tbl
    end }
  end
  return name
end

local function fake_framework(log)
  return {
    start = function() log.add("tindel.start") end,
    stop = function() log.add("tindel.stop") end,
    update = function() log.add("tindel.update") end,
  }
end

-- A state with a fake window and an application state that logs; returns
-- the state, the window, the log and the application record.
local function running_state(opts)
  local log = new_log()
  local state = kstate.bake(opts)
  local win = fake_window()
  state.win = win
  local app = logging_record("app", log)
  state.next = app
  state.change()
  log.clear()
  return state, win, log, app
end

local function count(log, what)
  local n = 0
  for _, v in ipairs(log) do if v == what then n = n + 1 end end
  return n
end

--------------------------------------------------------------------------------
-- Frame limiter

check.cases("without both limiter fields a pass runs one update and one draw and never sleeps", {
  { name = "neither" },
  { name = "frame_rate only", frame_rate = 1 / 60 },
  { name = "frame_time only", frame_time = 50 },
}, function(c)
  local state, win, log = running_state()
  state.frame_rate, state.frame_time = c.frame_rate, c.frame_time
  -- Updates that take much longer than a tick change nothing.
  state.now.update = function() log.add("app.update") win:advance(0.1) end
  for _ = 1, 5 do
    log.clear()
    check.eq(state:serv_pulse(), nil)
    check.same(log, { "app.update", "app.draw" })
  end
  check.eq(#win.sleeps, 0)
  check.eq(win.swaps, 5)
  check.eq(state.frame_time, c.frame_time, "frame_time untouched")
end)

-- Runs `passes` pulses and returns, per pass, the window times at which the
-- application's updates ran and the seconds the pass slept.
local function limited_passes(state, win, passes, on_update)
  local result = {}
  local current
  local n = 0
  state.now.update = function()
    n = n + 1
    current.ticks[#current.ticks + 1] = win:time()
    if on_update then on_update(n) end
  end
  for i = 1, passes do
    current = { ticks = {} }
    win:reset_sleeps()
    local draws = win.swaps
    state:serv_pulse()
    current.slept = win.slept
    current.sleeps = win.sleeps
    current.draws = win.swaps - draws
    result[i] = current
  end
  return result
end

check.test("the limiter paces fast updates at one tick per frame_rate", function()
  local state, win = running_state()
  local rate = 1 / 60
  state.frame_rate, state.frame_time = rate, win:time()
  local t0 = win:time()
  local passes = limited_passes(state, win, 30)
  for i, p in ipairs(passes) do
    check.eq(#p.ticks, 1, "pass " .. i .. ": one tick")
    check.eq(p.draws, 1, "pass " .. i .. ": one draw")
    -- The tick runs no earlier than its time and less than one sleep step
    -- after it.
    local due = t0 + (i - 1) * rate
    check.ok(p.ticks[1] >= due - 1e-9 and p.ticks[1] < due + 0.001 + 1e-9,
      "pass " .. i .. " ticked at " .. p.ticks[1] .. ", due " .. due)
    for _, s in ipairs(p.sleeps) do check.eq(s, 0.001, "1 ms steps") end
  end
  check.eq(passes[1].slept, 0, "the first tick is due at once")
  check.near(state.frame_time, t0 + 30 * rate, 1e-9)
end)

check.test("after a stall the missed ticks run before the next draw", function()
  local state, win = running_state()
  local rate = 1 / 60
  state.frame_rate, state.frame_time = rate, win:time()
  -- The fifth update takes 0.2 s: twelve ticks fall due during it.
  local passes = limited_passes(state, win, 8, function(n)
    if n == 5 then win:advance(0.2) end
  end)
  local per_pass = {}
  for i, p in ipairs(passes) do
    per_pass[i] = #p.ticks
    check.eq(p.draws, 1)
  end
  check.same(per_pass, { 1, 1, 1, 1, 13, 1, 1, 1 })
  local behind = passes[5].ticks
  for i = 3, #behind do check.eq(behind[i], behind[2], "no sleeping while behind") end
  check.ok(passes[6].slept > 0, "back on time: waits for the next tick")
  -- The ticks stay on the original grid.
  local t0 = passes[1].ticks[1]
  check.ok(math.abs(passes[6].ticks[1] - (t0 + 17 * rate)) < 0.001 + 1e-9,
    "tick 18 at its grid time")
end)

check.test("a frame_time more than 0.5 s behind is reset to now", function()
  local state, win = running_state()
  local rate = 1 / 60
  state.frame_rate, state.frame_time = rate, win:time()
  local passes = limited_passes(state, win, 5, function(n)
    if n == 2 then win:advance(2) end
  end)
  local per_pass = {}
  for i, p in ipairs(passes) do per_pass[i] = #p.ticks end
  -- The stalled pass runs one tick right after the stall (the reset) and
  -- stops: no attempt at the 120 ticks the stall missed.
  check.same(per_pass, { 1, 2, 1, 1, 1 })
  local after = passes[2].ticks[2]
  check.near(after, passes[2].ticks[1] + 2, 1e-9, "the reset tick runs at once")
  check.ok(math.abs(passes[3].ticks[1] - (after + rate)) < 0.001 + 1e-9,
    "then one tick per frame_rate from the reset")
end)

check.test("a clock that steps back costs at most one tick of sleep", function()
  local state, win = running_state()
  local rate = 1 / 60
  state.frame_rate, state.frame_time = rate, win:time()
  limited_passes(state, win, 3)
  win:advance(-3600)
  local passes = limited_passes(state, win, 3)
  for i, p in ipairs(passes) do
    check.eq(#p.ticks, 1, "pass " .. i)
    check.ok(p.slept <= rate + 0.001 + 1e-9, "pass " .. i .. " slept " .. p.slept)
  end
  check.ok(passes[1].slept > 0, "the pulled-back tick is still one tick away")
  check.ok(state.frame_time <= win:time() + rate + 1e-9, "frame_time follows the clock again")
end)

check.test("a frame_time set far ahead waits one tick, not until then", function()
  local state, win = running_state()
  state.frame_rate, state.frame_time = 0.02, win:time() + 1000
  local passes = limited_passes(state, win, 1)
  check.eq(#passes[1].ticks, 1)
  check.near(passes[1].slept, 0.02, 0.0015)
end)

-- Under sustained overload the ticks that catch up stop after a tick's
-- length of window time: a pass runs its own tick and one more, then draws
-- and reads input again, so the game slows down instead of drawing once
-- every half second.
check.cases("under sustained overload every pass still draws, a frame or so apart", {
  { name = "60 Hz, updates 20% over a tick", rate = 1 / 60, cost = 0.02, ticks = 2 },
  { name = "60 Hz, updates of two ticks", rate = 1 / 60, cost = 1 / 30, ticks = 2 },
  { name = "25 Hz, updates of 50 ms", rate = 0.04, cost = 0.05, ticks = 2 },
  { name = "120 Hz, updates of 10 ms", rate = 1 / 120, cost = 0.01, ticks = 2 },
  { name = "slow ticks, cap of one", rate = 2, cost = 3, ticks = 1 },
}, function(c)
  local state, win = running_state()
  state.frame_rate, state.frame_time = c.rate, win:time()
  local passes = limited_passes(state, win, 40, function() win:advance(c.cost) end)
  local last_draw
  for i, p in ipairs(passes) do
    check.eq(#p.ticks, c.ticks, "pass " .. i .. ": ticks")
    check.eq(p.draws, 1, "pass " .. i .. " draws")
    local drawn = p.ticks[#p.ticks] + c.cost
    if last_draw then
      check.ok(drawn - last_draw <= c.rate + 2 * c.cost + 1e-9,
        "pass " .. i .. ": " .. (drawn - last_draw) .. " s after the last draw")
    end
    last_draw = drawn
  end
end)

check.cases("a bad limiter field is a clear error", {
  { name = "zero rate", rate = 0, want = "frame_rate must be a positive number" },
  { name = "negative rate", rate = -1 / 60, want = "frame_rate must be a positive number" },
  { name = "infinite rate", rate = 1 / 0, want = "frame_rate must be a positive number" },
  { name = "text rate", rate = "fast", want = "frame_rate must be a positive number" },
  { name = "text time", rate = 1 / 60, time = "now", want = "frame_time must be a window time" },
  { name = "no window", rate = 1 / 60, nowin = true, want = "needs the state's window" },
}, function(c)
  local state, win = running_state()
  state.frame_rate, state.frame_time = c.rate, c.time or win:time()
  if c.nowin then state.win = nil end
  check.raises(function() state.update() end, c.want)
end)

check.test("updates and draws run the application state, then the mods in order", function()
  local state, win, log = running_state()
  state.require_mod(logging_record("m1", log))
  state.require_mod(logging_record("m2", log))
  log.clear()
  state:serv_pulse()
  check.same(log, { "app.update", "m1.update", "m2.update", "app.draw", "m1.draw", "m2.draw" })
  check.eq(win.swaps, 1)
end)

check.test("operations a record lacks are skipped", function()
  local state = kstate.bake()
  local win = fake_window()
  state.win = win
  state.require_mod({ modname = "bare", setup = function() end })
  state.next = { modname = "empty" }
  check.eq(state.change(), nil)
  win:push_msg({ class = "key", time = 0 })
  state.start()
  state.stop()
  state.setup()
  state.clean()
  check.eq(state:serv_pulse(), nil)
  check.eq(win.swaps, 1)
end)

--------------------------------------------------------------------------------
-- Messages

check.test("messages go to the mods from the last registered to the first, then the application", function()
  local state, win, log = running_state()
  for _, name in ipairs({ "a", "b", "c" }) do state.require_mod(logging_record(name, log)) end
  log.clear()
  win:push_msg({ class = "key", tag = "1" })
  win:push_msg({ class = "key", tag = "2" })
  state.msgs()
  check.same(log, { "c.msg key 1", "b.msg key 1", "a.msg key 1", "app.msg key 1",
    "c.msg key 2", "b.msg key 2", "a.msg key 2", "app.msg key 2" })
end)

check.test("a mod that returns nothing hides the message from the mods before it and the application", function()
  local state, win, log = running_state()
  state.require_mod(logging_record("a", log))
  state.require_mod(logging_record("b", log, { consume = true }))
  state.require_mod(logging_record("c", log))
  log.clear()
  win:push_msg({ class = "key" })
  state.msgs()
  check.same(log, { "c.msg key", "b.msg key" })
end)

check.test("a mod's returned message is what the next receiver gets", function()
  local state, win, log = running_state()
  local seen
  state.require_mod({ modname = "first", setup = function() end,
    msg = function(m) seen = m return m end })
  state.require_mod(logging_record("swap", log, { replace = function(m)
    return { class = "mouse", x = m.x * 2, y = m.y * 2, tag = "scaled" }
  end }))
  local app_seen
  state.now.msg = function(m) app_seen = m return nil end
  win:push_msg({ class = "mouse", x = 10, y = 20 })
  state.msgs()
  check.eq(seen.tag, "scaled")
  check.eq(seen.x, 20)
  check.eq(app_seen, seen, "the application gets the replacement too")
end)

check.test("a message a mod pushes back is handled in the same pass", function()
  local state, win, log = running_state()
  state.require_mod({ modname = "translate", setup = function() end, msg = function(m)
    if m.class == "posix_keyboard" then
      win:push_msg({ class = "key", tag = "from " .. m.code })
      return nil
    end
    return m
  end })
  win:push_msg({ class = "posix_keyboard", code = 30 })
  win:push_msg({ class = "posix_keyboard", code = 31 })
  state.msgs()
  check.same(log, { "app.msg key from 30", "app.msg key from 31" })
  check.eq(#win.queue, 0)
end)

check.cases("mouse messages keep their window position in xraw, yraw", {
  { name = "both", m = { class = "mouse", x = 5, y = 7 }, xraw = 5, yraw = 7 },
  { name = "zero is a position", m = { class = "mouse", x = 0, y = 0 }, xraw = 0, yraw = 0 },
  { name = "no y", m = { class = "mouse", x = 5 } },
  { name = "no x", m = { class = "mouse", y = 7 } },
  { name = "not a mouse message", m = { class = "key", x = 5, y = 7 } },
}, function(c)
  local state, win = running_state()
  -- A mod that rescales the position, as the layout does.
  state.require_mod({ modname = "scale", setup = function() end, msg = function(m)
    if m.x then m.x = m.x / 2 end
    return m
  end })
  local got
  state.now.msg = function(m) got = m end
  win:push_msg(c.m)
  state.msgs()
  check.eq(got.xraw, c.xraw)
  check.eq(got.yraw, c.yraw)
end)

check.cases("the app commands", {
  { cmd = "init_window", before = true, paused = false,
    calls = { "win.start", "tindel.start", "app.start" } },
  { cmd = "lost_focus", before = nil, paused = true, calls = {} },
  { cmd = "gained_focus", before = true, paused = false, calls = {} },
  { cmd = "term_window", before = nil, paused = true,
    calls = { "win.stop", "tindel.stop", "app.stop" } },
  { cmd = "something_else", before = true, paused = true, calls = {} },
}, function(c)
  local state, win, log = running_state()
  state.tindel = fake_framework(log)
  function win:start() log.add("win.start") end
  function win:stop() log.add("win.stop") end
  state.require_mod(logging_record("mod", log))
  log.clear()
  state.paused = c.before
  win:push_msg({ class = "app", cmd = c.cmd })
  state.msgs()
  check.eq(state.paused, c.paused)
  local want = {}
  for i, v in ipairs(c.calls) do want[i] = v end
  want[#want + 1] = "mod.msg app"
  want[#want + 1] = "app.msg app"
  check.same(log, want, "the state acts first, then the message goes on")
end)

check.test("a state without a window reads no messages", function()
  local state = kstate.bake()
  state.msgs()
  check.eq(state:serv_pulse(), nil)
end)

--------------------------------------------------------------------------------
-- Pause

check.test("while paused a pass sleeps 0.1 s and still updates the framework", function()
  local state, win, log = running_state()
  state.tindel = fake_framework(log)
  state.require_mod(logging_record("mod", log))
  state.frame_rate, state.frame_time = 1 / 60, win:time()
  local frame_time = state.frame_time
  log.clear()
  win:push_msg({ class = "app", cmd = "lost_focus" })
  for _ = 1, 3 do
    win:reset_sleeps()
    check.eq(state:serv_pulse(), nil)
    check.same(win.sleeps, { 0.1 })
  end
  check.same(log, { "mod.msg app", "app.msg app", "tindel.update", "tindel.update", "tindel.update" })
  check.eq(win.swaps, 0, "no draw")
  check.eq(state.frame_time, frame_time, "frame_time stands still")
  -- Back in focus after 0.3 s: the limiter resets on the first tick.
  log.clear()
  win:push_msg({ class = "app", cmd = "gained_focus" })
  win:advance(0.3)
  win:reset_sleeps()
  state:serv_pulse()
  check.same(log, { "mod.msg app", "app.msg app", "tindel.update", "app.update", "mod.update",
    "app.draw", "mod.draw" })
  check.eq(win.swaps, 1)
end)

check.test("the framework updates once per pass, before the application", function()
  local state, _, log = running_state()
  state.tindel = fake_framework(log)
  state:serv_pulse()
  state:serv_pulse()
  check.same(log, { "tindel.update", "app.update", "app.draw", "tindel.update", "app.update", "app.draw" })
end)

--------------------------------------------------------------------------------
-- Baking and changing application states

check.test("rebake bakes a module once per state and hands it its name", function()
  local log = new_log()
  local bakes = 0
  package.preload["fixture.once"] = function()
    return { bake = function(state, tbl)
      bakes = bakes + 1
      check.same(tbl, { modname = "fixture.once" })
      tbl.state = state
      return tbl
    end }
  end
  local s1, s2 = kstate.bake(), kstate.bake()
  local a = s1.rebake("fixture.once")
  check.eq(s1.rebake("fixture.once"), a)
  check.eq(s1.baked["fixture.once"], a)
  check.eq(a.state, s1)
  local b = s2.rebake("fixture.once")
  check.ok(a ~= b, "each state bakes its own")
  check.eq(bakes, 2)
  check.eq(#log, 0)
end)

check.test("modules that rebake each other while baking get the same records", function()
  package.preload["fixture.ping"] = function()
    return { bake = function(state, tbl)
      tbl.self = state.rebake("fixture.ping")
      tbl.other = state.rebake("fixture.pong")
      return tbl
    end }
  end
  package.preload["fixture.pong"] = function()
    return { bake = function(state, tbl)
      tbl.other = state.rebake("fixture.ping")
      return tbl
    end }
  end
  local state = kstate.bake()
  local ping = state.rebake("fixture.ping")
  local pong = state.baked["fixture.pong"]
  check.eq(ping.self, ping)
  check.eq(ping.other, pong)
  check.eq(pong.other, ping)
end)

check.cases("rebake failures", {
  { name = "not found", mod = "fixture.nowhere", want = "module 'fixture.nowhere' not found" },
  { name = "loads as false", mod = "fixture.false", load = function() return false end,
    want = "assertion failed" },
  { name = "no bake", mod = "fixture.nobake", load = function() return {} end,
    want = "module 'fixture.nobake' has no bake function" },
  { name = "bake raises", mod = "fixture.badbake",
    load = function() return { bake = function() error("broken bake") end } end,
    want = "broken bake" },
  { name = "not a name", mod = 42, want = "rebake: module name expected" },
}, function(c)
  if c.load then package.preload[c.mod] = c.load end
  local state = kstate.bake()
  check.raises(function() state.rebake(c.mod) end, c.want)
  check.eq(state.baked[c.mod], nil, "nothing cached")
  check.raises(function() state.rebake(c.mod) end, c.want, "a second rebake raises again")
end)

check.test("a failed bake leaves nothing cached: the next rebake bakes afresh", function()
  local tries = 0
  package.preload["fixture.flaky"] = function()
    return { bake = function(state, t)
      tries = tries + 1
      t.half = true
      if tries == 1 then error("not yet") end
      t.done = true
      return t
    end }
  end
  -- One that rebakes the flaky one while it is baked fails with it.
  package.preload["fixture.needsflaky"] = function()
    return { bake = function(state, t)
      t.flaky = state.rebake("fixture.flaky")
      return t
    end }
  end
  local state = kstate.bake()
  check.raises(function() state.rebake("fixture.needsflaky") end, "not yet")
  check.same({ state.baked["fixture.needsflaky"], state.baked["fixture.flaky"] }, {})
  local rec = state.rebake("fixture.needsflaky")
  check.eq(tries, 2)
  check.ok(rec.flaky.done, "baked to the end")
  check.eq(state.rebake("fixture.flaky"), rec.flaky)
  check.eq(tries, 2, "then kept")
end)

check.test("require_mod registers a mod once and sets it up once", function()
  local log = new_log()
  local name = logging_module(log)
  local state = kstate.bake()
  local mod = state.require_mod(name)
  check.eq(mod.modname, name)
  check.eq(state.require_mod(name), mod)
  check.eq(state.require_mod(mod), mod, "by record")
  check.same(log, { name .. ".setup" })
  check.eq(#state.mods, 1)
  check.eq(state.mods[1], mod)
  check.eq(state.mods[name], mod)
  -- A record handed in directly, and then by name.
  local rec = logging_record("direct", log)
  check.eq(state.require_mod(rec), rec)
  check.eq(state.require_mod("direct"), rec)
  check.eq(count(log, "direct.setup"), 1)
  check.eq(state.mods[2], rec)
  check.eq(state.baked.direct, nil, "a record handed in is not baked")
end)

check.cases("require_mod errors", {
  { name = "no setup", arg = { modname = "nosetup" }, want = "mod 'nosetup' has no setup" },
  { name = "record without a name", arg = { setup = function() end }, want = "has no modname" },
  { name = "number", arg = 7, want = "mod name or baked record expected, got number" },
  { name = "bake returns nothing", arg = "fixture.bakesnothing",
    load = function() return { bake = function() end } end,
    want = "mod 'fixture.bakesnothing': bake returned no record" },
}, function(c)
  if c.load then package.preload[c.arg] = c.load end
  local state = kstate.bake()
  check.raises(function() state.require_mod(c.arg) end, c.want)
  check.eq(#state.mods, 0, "nothing registered")
end)

check.test("change with a module name makes it current and sets it up", function()
  local log = new_log()
  local one, two = logging_module(log), logging_module(log)
  local state = kstate.bake()
  state.next = one
  check.eq(state.change(), nil)
  local rec1 = state.baked[one]
  check.eq(state.now, rec1)
  check.eq(state.next, nil)
  check.eq(state.last, nil)
  state.next = two
  state.change()
  check.eq(state.now, state.baked[two])
  check.eq(state.last, rec1)
  -- Coming back reuses the record baked the first time.
  state.next = one
  state.change()
  check.eq(state.now, rec1)
  check.same(log, { one .. ".setup", one .. ".clean", two .. ".setup", two .. ".clean", one .. ".setup" })
end)

check.test("change with the current record restarts it", function()
  local state, _, log, app = running_state()
  state.next = state.now
  state.change()
  check.same(log, { "app.clean", "app.setup" })
  check.eq(state.now, app)
  check.eq(state.last, app)
end)

check.cases("change with nothing pending does nothing", {
  { name = "nil" }, { name = "false", next = false },
}, function(c)
  local state, _, log, app = running_state()
  state.next = c.next
  check.eq(select("#", state.change()), 0, "returns nothing")
  check.eq(#log, 0)
  check.eq(state.now, app)
end)

check.test("change with true cleans the current state and asks to exit", function()
  local state, _, log = running_state()
  state.next = true
  check.eq(state.change(), true)
  check.same(log, { "app.clean" })
end)

check.test("change with true sends the task to the back where the platform can", function()
  local saved = package.loaded["morvex.win"]
  local to_back = 0
  package.loaded["morvex.win"] = { hardcore = { task_to_back = function() to_back = to_back + 1 end } }
  local ok, err = pcall(function()
    local state, _, log, app = running_state()
    state.next = true
    check.eq(state.change(), nil)
    check.eq(to_back, 1)
    check.eq(state.next, nil)
    check.eq(state.now, app, "the state stays current")
    check.same(log, { "app.clean" })
  end)
  package.loaded["morvex.win"] = saved
  assert(ok, err)
end)

check.cases("change with a bad next is a clear error", {
  { name = "number", next = 3, want = "state.next must be a module name, a baked record or true" },
  { name = "bake returns nothing", next = "fixture.app_nothing",
    load = function() return { bake = function() end } end,
    want = "application state 'fixture.app_nothing': bake returned no record" },
}, function(c)
  if c.load then package.preload[c.next] = c.load end
  local state = running_state()
  state.next = c.next
  check.raises(function() state.change() end, c.want)
end)

--------------------------------------------------------------------------------
-- The loop

check.test("serv runs pulses until the application asks to exit, after that pass's draw", function()
  local state, win, log = running_state()
  local n = 0
  state.now.update = function()
    n = n + 1
    log.add("app.update")
    if n == 3 then state.next = true end
  end
  check.eq(select("#", state:serv()), 0, "returns nothing")
  check.same(log, { "app.update", "app.draw", "app.update", "app.draw", "app.update", "app.draw",
    "app.clean" })
  check.eq(win.swaps, 3)
end)

check.test("serv on a window that does not block returns the state at once", function()
  local state, win, log = running_state()
  win.noblock = true
  check.eq(state:serv(), state)
  check.eq(#log, 0)
  check.eq(win.swaps, 0)
  -- The host then drives the pulses.
  state:serv_pulse()
  check.eq(win.swaps, 1)
end)

check.cases("serv and serv_pulse need the state as argument", {
  { name = "serv", op = "serv", want = "call it as state:serv()" },
  { name = "serv_pulse", op = "serv_pulse", want = "call it as state:serv_pulse()" },
}, function(c)
  local state = running_state()
  check.raises(function() state[c.op]() end, c.want)
end)

check.test("errors of a module leave the loop", function()
  local state = running_state()
  state.now.draw = function() error("draw failed") end
  check.raises(function() state:serv() end, "draw failed")
end)

--------------------------------------------------------------------------------
-- Timers

check.test("with opts.times the update and draw phases are timed", function()
  local state, win = running_state({ times = true })
  local times = state.times
  check.eq(type(times.create), "function")
  for _, name in ipairs({ "update", "draw" }) do
    check.same({ times[name].time, times[name].hash }, { 0, 0 })
  end
  state.now.update = function() win:advance(0.004) end
  state.now.draw = function() win:advance(0.002) end
  for _ = 1, 3 do state:serv_pulse() end
  check.near(times.update.time_live, 0.012, 1e-9)
  check.eq(times.update.hash_live, 3)
  check.eq(times.update.time, 0, "nothing published before done")
  times.update.done()
  times.draw.done()
  check.near(times.update.time, 0.012, 1e-9)
  check.eq(times.update.hash, 3)
  check.near(times.draw.time, 0.006, 1e-9)
  check.eq(times.draw.hash, 3)
  check.same({ times.update.time_live, times.update.hash_live }, { 0, 0 })
  -- Each limited tick counts.
  state.frame_rate, state.frame_time = 0.01, win:time()
  state.now.update = function() win:advance(0.015) end
  win:reset_sleeps()
  state:serv_pulse()
  check.eq(times.update.hash_live, 2, "the pass's tick and the one catching up, each timed")
  check.near(times.update.time_live, 0.03, 1e-9)
end)

check.test("a timer of a state without a window counts passes at time 0", function()
  local state = kstate.bake({ times = 1 })
  local t = state.times.create()
  t.start()
  t.stop()
  t.done()
  check.same({ t.time, t.hash, t.started }, { 0, 1, 0 })
end)

check.test("without opts.times nothing is timed", function()
  check.eq(kstate.bake().times, nil)
  check.eq(kstate.bake({ times = false }).times, nil)
end)

check.test("a baked state holds only its tables and operations", function()
  local opts = {}
  local state = kstate.bake(opts)
  check.eq(state.opts, opts)
  check.same(state.baked, {})
  check.same(state.mods, {})
  for _, f in ipairs({ "now", "next", "last", "paused", "frame_rate", "frame_time", "win", "gl",
      "tindel", "canvas" }) do
    check.eq(state[f], nil, f)
  end
  for _, op in ipairs({ "rebake", "require_mod", "change", "setup", "clean", "start", "stop",
      "update", "draw", "msgs", "serv", "serv_pulse" }) do
    check.eq(type(state[op]), "function", op)
  end
end)

check.done()
