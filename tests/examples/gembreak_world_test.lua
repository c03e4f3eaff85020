-- The demo game's rules, stepped without a window: walls, paddle and
-- bricks, gems, lives and levels, the autopilot, and the run's settings.
local check = require "check"

package.path = check.src .. "/examples/gembreak/lua/?.lua;" .. package.path
local world = require "gembreak.world"
local settings = require "gembreak.settings"

local W, R = world.WIDTH, world.BALL_R

-- A world whose ball flies free from (x, y) at (vx, vy), its paddle parked
-- out of the way unless `paddle_x` is given, and no bricks unless `bricks`
-- lists some as { x, y, kind }.
local function scene(o)
  local w = world.new({ seed = 3 })
  local b = w.ball
  b.stuck = false
  b.x, b.y, b.vx, b.vy = o.x, o.y, o.vx, o.vy
  w.speed = math.sqrt(o.vx * o.vx + o.vy * o.vy)
  w.paddle.x = o.paddle_x or 48
  w.input.target = w.paddle.x
  w.bricks = {}
  for _, k in ipairs(o.bricks or { { 600, 60, 1 } }) do
    w.bricks[#w.bricks + 1] = { x = k[1], y = k[2], w = world.BRICK_W, h = world.BRICK_H,
      kind = k[3], hits = k[3] == 7 and 2 or 1 }
  end
  w.left = #w.bricks
  return w
end

local function has(events, name)
  for _, e in ipairs(events) do if e == name then return true end end
  return false
end

check.cases("the ball turns back at the walls and the ceiling", {
  { name = "left wall", x = R + 1, y = 240, vx = -4, vy = 2, sign = { -1, 1 } },
  { name = "right wall", x = W - R - 1, y = 240, vx = 4, vy = 2, sign = { -1, 1 } },
  { name = "ceiling", x = 300, y = world.TOP + R + 1, vx = 3, vy = -4, sign = { 1, -1 } },
}, function(c)
  local w = scene(c)
  local events = w:tick()
  check.ok(has(events, "bounce"), "no bounce")
  check.eq(w.ball.vx * c.vx > 0 and 1 or -1, c.sign[1], "vx")
  check.eq(w.ball.vy * c.vy > 0 and 1 or -1, c.sign[2], "vy")
  check.ok(w.ball.x >= R and w.ball.x <= W - R and w.ball.y >= world.TOP + R, "ball left the field")
end)

check.cases("the paddle sends the ball off by where it hit", {
  { name = "middle", offset = 0, angle = 0 },
  { name = "right end", offset = 1, angle = 60 },
  { name = "left half way", offset = -0.5, angle = -30 },
}, function(c)
  local half = world.PADDLE_W / 2
  local w = scene({ x = 320 + c.offset * half, y = world.PADDLE_Y - world.PADDLE_H / 2 - R - 2,
    vx = 0, vy = 5, paddle_x = 320 })
  check.ok(has(w:tick(), "bounce"))
  local b = w.ball
  check.near(math.deg(math.atan2(b.vx, -b.vy)), c.angle, 1e-9)
  check.near(math.sqrt(b.vx * b.vx + b.vy * b.vy), 5, 1e-9)
end)

check.test("a plain brick breaks at one hit, a hard one cracks first", function()
  local w = scene({ x = 328, y = 124 + R + 1, vx = 0, vy = -5, bricks = { { 300, 100, 1 }, { 420, 100, 7 } } })
  local events = w:tick()
  check.ok(has(events, "brick"))
  check.eq(w.bricks[1].hits, 0)
  check.eq(w.left, 1)
  check.eq(w.score, 70)
  check.ok(w.ball.vy > 0, "the ball goes back down")
  check.eq(#w.shards, 6)

  local hard = w.bricks[2]
  for _, want in ipairs({ "hard", "brick" }) do
    local b = w.ball
    b.x, b.y, b.vx, b.vy = hard.x + 28, hard.y + hard.h + R + 1, 0, -5
    check.ok(has(w:tick(), want), want)
  end
  -- The hard brick was the last: the next level starts, with the bonus.
  check.eq(w.level, 2)
  check.eq(w.score, 70 + 100 + 500)
  check.ok(w.ball.stuck, "the new level serves the ball")
end)

check.test("a hit from the side turns the ball sideways", function()
  local w = scene({ x = 300 - R - 1, y = 112, vx = 4, vy = 0.5, bricks = { { 300, 100, 3 }, { 22, 72, 1 } } })
  check.ok(has(w:tick(), "brick"))
  check.ok(w.ball.vx < 0, "vx " .. w.ball.vx)
  check.ok(w.ball.vy > 0, "vy " .. w.ball.vy)
end)

check.cases("a gem caught on the paddle", {
  { name = "ruby", kind = 1, score = 100, lives = 3, wide = false },
  { name = "topaz", kind = 2, score = 250, lives = 3, wide = false },
  { name = "sapphire", kind = 3, score = 50, lives = 3, wide = true },
  { name = "emerald", kind = 4, score = 50, lives = 4, wide = false },
}, function(c)
  local w = scene({ x = 300, y = 200, vx = 0, vy = -2, paddle_x = 320 })
  w.gems = { { kind = c.kind, x = 330, y = world.PADDLE_Y - 20, spin = 0 } }
  check.ok(has(w:tick(), "gem"))
  check.eq(#w.gems, 0)
  check.eq(w.score, c.score)
  check.eq(w.lives, c.lives)
  check.eq(w.paddle.w, c.wide and world.PADDLE_WIDE or world.PADDLE_W)
  if c.wide then
    for _ = 1, 900 do w:tick() end
    check.eq(w.paddle.w, world.PADDLE_W, "the wide paddle lasts 15 s")
  end
end)

check.test("a gem that misses the paddle falls out of the field", function()
  local w = scene({ x = 300, y = 200, vx = 0, vy = -2, paddle_x = 100 })
  w.gems = { { kind = 1, x = 600, y = 470, spin = 0 } }
  for _ = 1, 20 do w:tick() end
  check.eq(#w.gems, 0)
  check.eq(w.score, 0)
end)

check.test("a lost ball costs a life; the last one ends the game", function()
  local w = scene({ x = 600, y = world.HEIGHT + R - 1, vx = 0, vy = 3 })
  w.lives = 2
  local events = w:tick()
  check.ok(has(events, "lose"))
  check.eq(w.lives, 1)
  check.ok(w.ball.stuck and not w.over)
  w.ball.stuck = false
  w.ball.x, w.ball.y, w.ball.vx, w.ball.vy = 600, world.HEIGHT + R - 1, 0, 3
  events = w:tick()
  check.ok(has(events, "over"))
  check.ok(w.over)
  check.eq(#w:tick(), 0, "nothing happens once over")
end)

check.test("the same seed plays the same game; the autopilot clears a level", function()
  local function play(seed, ticks)
    local w = world.new({ seed = seed, auto = true })
    local trace = {}
    for t = 1, ticks do
      w:tick()
      local b = w.ball
      if not b.stuck then
        check.ok(b.x >= R and b.x <= W - R and b.y >= world.TOP + R, "ball left the field at tick " .. t)
      end
      if t % 500 == 0 then trace[#trace + 1] = w.score .. "/" .. w.level end
    end
    return w, table.concat(trace, " ")
  end
  local a, ta = play(11, 6000)
  local _, tb = play(11, 6000)
  check.eq(ta, tb)
  check.ok(a.level >= 2, "the autopilot is still on level 1 after 100 s: " .. ta)
end)

check.test("bad numbers raise", function()
  check.raises(function() world.new({ seed = 0 }) end, "seed must be a whole number")
  check.raises(function() world.new({ seed = 1.5 }) end, "seed must be a whole number")
  check.raises(function() world.new({ seed = 7 }):goto_level("x") end, "level number")
end)

check.cases("settings from the environment", {
  { name = "defaults", env = {},
    want = { width = 960, height = 720, unpaced = false, mute = false, mods = {} } },
  { name = "all", env = { GEMBREAK_SIZE = "640x360", GEMBREAK_SECONDS = "2.5", GEMBREAK_SHOT = "a.png",
      GEMBREAK_UNPACED = "1", GEMBREAK_MUTE = "0", GEMBREAK_SEED = "42", GEMBREAK_MODS = " a.b  c " },
    want = { width = 640, height = 360, seconds = 2.5, shot = "a.png", unpaced = true, mute = false,
      seed = 42, mods = { "a.b", "c" } } },
  { name = "empty values", env = { GEMBREAK_SIZE = "", GEMBREAK_SECONDS = "", GEMBREAK_SEED = "" },
    want = { width = 960, height = 720, unpaced = false, mute = false, mods = {} } },
  { name = "size", env = { GEMBREAK_SIZE = "640 x 480" }, err = "GEMBREAK_SIZE must be" },
  { name = "small size", env = { GEMBREAK_SIZE = "10x10" }, err = "GEMBREAK_SIZE must be" },
  { name = "seconds", env = { GEMBREAK_SECONDS = "0" }, err = "GEMBREAK_SECONDS must be" },
  { name = "nan seconds", env = { GEMBREAK_SECONDS = "nan" }, err = "GEMBREAK_SECONDS must be" },
  { name = "flag", env = { GEMBREAK_MUTE = "yes" }, err = "GEMBREAK_MUTE must be 1 or 0, got 'yes'" },
  { name = "seed", env = { GEMBREAK_SEED = "-3" }, err = "GEMBREAK_SEED must be" },
  { name = "mods", env = { GEMBREAK_MODS = "ok ../x" }, err = "GEMBREAK_MODS must be" },
}, function(c)
  local get = function(name) return c.env[name] end
  if c.err then
    check.raises(function() settings.read(get) end, c.err)
  else
    check.same(settings.read(get), c.want)
  end
end)

check.done()
