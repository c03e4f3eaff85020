-- The game itself, with no drawing and no sound in it: a field of bricks,
-- a paddle, a ball, falling gems and flying shards, stepped in fixed ticks
-- of 1/60 s.  Everything is in field units: the field is 640 x 480 with
-- (0, 0) at the top left, the score bar over its top 40 units.
--
--   local world = require "gembreak.world"
--   local w = world.new({ level = 1, seed = 7 })
--   w.input.left = true            -- or w.input.target = x (the mouse)
--   w.input.launch = true          -- the ball leaves the paddle
--   local events = w:tick()        -- { "bounce", "brick", ... } for the sounds
--
-- The same seed and the same inputs give the same game, tick for tick.
local floor, abs, min, sqrt, sin, cos, rad, atan2 =
      math.floor, math.abs, math.min, math.sqrt, math.sin, math.cos, math.rad, math.atan2
local type, tostring, tonumber, error, setmetatable = type, tostring, tonumber, error, setmetatable

local levels = require "gembreak.levels"

local M = {}

M.WIDTH, M.HEIGHT = 640, 480
M.TOP = 40                      -- the score bar's bottom: the ceiling
M.COLS = 10
M.BRICK_W, M.BRICK_H = 56, 24
M.BRICK_X, M.BRICK_Y = 22, 72   -- top-left corner of column 1, row 1
M.STEP_X, M.STEP_Y = 60, 28     -- brick pitch
M.PADDLE_Y, M.PADDLE_H = 444, 16
M.PADDLE_W, M.PADDLE_WIDE = 96, 144
M.BALL_R = 7
M.LIVES = 3

local KEY_SPEED = 9             -- paddle units per tick under the arrow keys
local MOUSE_SPEED = 30          -- the most a tick moves it towards the mouse
local WIDE_TICKS = 900          -- 15 s of the wide paddle
local GEM_FALL = 2.2
local GEM_R = 11
local SHARD_TICKS = 36
local SERVE_TICKS = 45          -- the autopilot's wait before it launches
local BANNER_TICKS = 120        -- how long "Level n" shows
local MAX_BOUNCE = 60           -- degrees from straight up at the paddle's ends

-- Gem kinds: the sprite to draw, what catching one does, how often one
-- drops (of every 10 gems).
M.GEMS = {
  { name = "ruby", points = 100, weight = 5 },
  { name = "topaz", points = 250, weight = 2 },
  { name = "sapphire", points = 50, wide = true, weight = 2 },
  { name = "emerald", points = 50, life = true, weight = 1 },
}
local GEM_CHANCE = 5            -- one broken brick in this many drops a gem

-- Points of a brick by its kind: the plain colours by row height, the hard
-- brick more.
local POINTS = { 70, 60, 50, 40, 30, 20, [7] = 100 }

local World = {}
World.__index = World

-- The Park-Miller generator: exact in doubles, the same sequence everywhere.
local function next_random(w)
  w.seed = (w.seed * 16807) % 2147483647
  return w.seed
end

-- A whole number from 1 to n.
function World:random(n)
  return next_random(self) % n + 1
end

local function ball_speed(level)
  return min(4.5 + 0.4 * (level - 1), 8)
end

-- The bricks of level n (the list repeats, faster, after its end).
local function build_bricks(n)
  local rows = levels.get(n)
  local bricks = {}
  for r = 1, #rows do
    local row = rows[r]
    for c = 1, M.COLS do
      local ch = row:sub(c, c)
      local kind = levels.kind(ch)
      if kind then
        bricks[#bricks + 1] = {
          kind = kind,
          hits = kind == 7 and 2 or 1,
          x = M.BRICK_X + (c - 1) * M.STEP_X,
          y = M.BRICK_Y + (r - 1) * M.STEP_Y,
          w = M.BRICK_W, h = M.BRICK_H,
          row = r, col = c,
        }
      end
    end
  end
  return bricks
end

-- The ball back on the paddle, waiting for a launch.
function World:serve()
  local b = self.ball
  b.stuck = true
  b.vx, b.vy = 0, 0
  b.x, b.y = self.paddle.x, M.PADDLE_Y - M.PADDLE_H / 2 - M.BALL_R
  self.serve_ticks = 0
end

function World:start_level(n)
  self.level = n
  self.bricks = build_bricks(n)
  self.left = #self.bricks
  self.speed = ball_speed(n)
  self.gems, self.shards = {}, {}
  self.banner = BANNER_TICKS
  self.paddle.wide = 0
  self.paddle.w = M.PADDLE_W
  self:serve()
end

-- opts: level (1), seed (1), auto (the autopilot plays), lives (3).
function M.new(opts)
  opts = opts or {}
  local seed = opts.seed or 1
  if type(seed) ~= "number" or seed ~= floor(seed) or seed < 1 or seed >= 2147483647 then
    error("world: the seed must be a whole number from 1 to 2147483646, got " .. tostring(seed), 2)
  end
  local w = setmetatable({
    seed = seed,
    score = 0,
    lives = opts.lives or M.LIVES,
    ticks = 0,
    auto = opts.auto or false,
    over = false,
    input = {},
    paddle = { x = M.WIDTH / 2, w = M.PADDLE_W, wide = 0 },
    ball = {},
  }, World)
  w:start_level(opts.level or 1)
  return w
end

-- Jumps to level n with the score and lives kept (the console's "level").
function World:goto_level(n)
  n = floor(tonumber(n) or 0)
  if n < 1 then error("level: a level number from 1 expected", 2) end
  self.over = false
  self:start_level(n)
end

--------------------------------------------------------------------------------
-- Moving things

local function clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end

-- Where the autopilot wants the paddle.  While the ball comes down, the
-- paddle goes under it, off centre by what sends the ball on towards the
-- brick the autopilot picked (ignoring the walls); while the ball is on its
-- way up, under the lowest falling gem.
local function pick_target(w)
  local alive = {}
  for i = 1, #w.bricks do
    if w.bricks[i].hits > 0 then alive[#alive + 1] = w.bricks[i] end
  end
  if #alive > 0 then w.aim = alive[w:random(#alive)] end
end

local function autopilot(w)
  local b, p = w.ball, w.paddle
  if b.stuck then
    w.serve_ticks = w.serve_ticks + 1
    if w.serve_ticks >= SERVE_TICKS then w.input.launch = true end
    return M.WIDTH / 2 + 120 * sin(w.ticks / 50)
  end
  if b.vy < 0 then
    w.aimed = false
    if b.y < M.PADDLE_Y - 160 then
      local best
      for i = 1, #w.gems do
        local g = w.gems[i]
        if not best or g.y > best.y then best = g end
      end
      if best then return best.x end
    end
    return nil
  end
  if not w.aimed or not w.aim or w.aim.hits <= 0 then
    pick_target(w)
    w.aimed = true
  end
  local offset = 0
  local k = w.aim
  if k then
    local a = atan2(k.x + k.w / 2 - b.x, M.PADDLE_Y - (k.y + k.h / 2))
    offset = clamp(a / rad(MAX_BOUNCE), -0.85, 0.85)
  end
  return b.x - offset * p.w / 2
end

function World:move_paddle()
  local p, input = self.paddle, self.input
  local target = input.target
  if self.auto then target = autopilot(self) end
  if input.left and not self.auto then p.x = p.x - KEY_SPEED end
  if input.right and not self.auto then p.x = p.x + KEY_SPEED end
  if target then
    local d = clamp(target - p.x, -MOUSE_SPEED, MOUSE_SPEED)
    p.x = p.x + d
  end
  if p.wide > 0 then
    p.wide = p.wide - 1
    if p.wide == 0 then p.w = M.PADDLE_W end
  end
  p.x = clamp(p.x, p.w / 2, M.WIDTH - p.w / 2)
end

-- Sends the ball off the paddle at an angle set by where it hit: straight
-- up in the middle, MAX_BOUNCE degrees at either end.
local function bounce_off_paddle(w)
  local b, p = w.ball, w.paddle
  local offset = clamp((b.x - p.x) / (p.w / 2), -1, 1)
  local a = rad(offset * MAX_BOUNCE)
  b.vx, b.vy = w.speed * sin(a), -w.speed * cos(a)
  b.y = M.PADDLE_Y - M.PADDLE_H / 2 - M.BALL_R
end

-- The first brick the ball overlaps, or nil, with the push-out normal.
local function brick_hit(w)
  local b, r = w.ball, M.BALL_R
  local bricks = w.bricks
  for i = 1, #bricks do
    local k = bricks[i]
    if k.hits > 0 then
      local cx = clamp(b.x, k.x, k.x + k.w)
      local cy = clamp(b.y, k.y, k.y + k.h)
      local dx, dy = b.x - cx, b.y - cy
      local d2 = dx * dx + dy * dy
      if d2 < r * r then return k, dx, dy, d2 end
    end
  end
end

local function spawn_shards(w, k)
  local shards = w.shards
  for i = 1, 6 do
    local a = rad(w:random(360))
    local s = 1 + w:random(30) / 10
    shards[#shards + 1] = {
      x = k.x + k.w * (i - 0.5) / 6, y = k.y + k.h / 2,
      vx = s * cos(a), vy = s * sin(a) - 1.5,
      kind = k.kind, life = SHARD_TICKS, size = 3 + w:random(4),
    }
  end
end

local function drop_gem(w, k)
  if w:random(GEM_CHANCE) ~= 1 then return end
  local total = 0
  for i = 1, #M.GEMS do total = total + M.GEMS[i].weight end
  local pick = w:random(total)
  for i = 1, #M.GEMS do
    pick = pick - M.GEMS[i].weight
    if pick <= 0 then
      w.gems[#w.gems + 1] = { kind = i, x = k.x + k.w / 2, y = k.y + k.h / 2, spin = 0 }
      return
    end
  end
end

-- One hit on brick k: a hard brick cracks first, any other breaks.
local function hit_brick(w, k, events)
  k.hits = k.hits - 1
  if k.hits > 0 then
    events[#events + 1] = "hard"
    return
  end
  w.score = w.score + (POINTS[k.kind] or 10) * (1 + floor((w.level - 1) / 5))
  w.left = w.left - 1
  events[#events + 1] = "brick"
  spawn_shards(w, k)
  drop_gem(w, k)
end

-- Moves the ball a fraction of its tick and settles what it ran into.
local function move_ball(w, part, events)
  local b, r = w.ball, M.BALL_R
  b.x = b.x + b.vx * part
  b.y = b.y + b.vy * part
  if b.x < r then
    b.x, b.vx = r, abs(b.vx)
    events[#events + 1] = "bounce"
  elseif b.x > M.WIDTH - r then
    b.x, b.vx = M.WIDTH - r, -abs(b.vx)
    events[#events + 1] = "bounce"
  end
  if b.y < M.TOP + r then
    b.y, b.vy = M.TOP + r, abs(b.vy)
    events[#events + 1] = "bounce"
  end
  local p = w.paddle
  if b.vy > 0 and b.y + r >= M.PADDLE_Y - M.PADDLE_H / 2 and b.y - r <= M.PADDLE_Y + M.PADDLE_H / 2
     and b.x >= p.x - p.w / 2 - r and b.x <= p.x + p.w / 2 + r then
    bounce_off_paddle(w)
    events[#events + 1] = "bounce"
    return
  end
  local k, dx, dy, d2 = brick_hit(w)
  if k then
    -- Reflect along the side it came through; from a corner, along the
    -- larger part of the normal.  Then push it out of the brick.
    if d2 == 0 then
      b.vy = -b.vy
      b.y = b.y - b.vy * part
    elseif abs(dx) > abs(dy) then
      b.vx = dx > 0 and abs(b.vx) or -abs(b.vx)
      b.x = b.x + (dx > 0 and 1 or -1) * (r - sqrt(d2))
    else
      b.vy = dy > 0 and abs(b.vy) or -abs(b.vy)
      b.y = b.y + (dy > 0 and 1 or -1) * (r - sqrt(d2))
    end
    hit_brick(w, k, events)
  end
end

local function move_gems(w, events)
  local gems, p = w.gems, w.paddle
  local keep = {}
  for i = 1, #gems do
    local g = gems[i]
    g.y = g.y + GEM_FALL
    g.spin = (g.spin + 4) % 360
    local caught = g.y + GEM_R >= M.PADDLE_Y - M.PADDLE_H / 2 and g.y - GEM_R <= M.PADDLE_Y + M.PADDLE_H / 2
      and abs(g.x - p.x) <= p.w / 2 + GEM_R
    if caught then
      local kind = M.GEMS[g.kind]
      w.score = w.score + kind.points
      if kind.life then w.lives = w.lives + 1 end
      if kind.wide then p.w, p.wide = M.PADDLE_WIDE, WIDE_TICKS end
      events[#events + 1] = "gem"
    elseif g.y - GEM_R < M.HEIGHT then
      keep[#keep + 1] = g
    end
  end
  w.gems = keep
end

local function move_shards(w)
  local shards, keep = w.shards, {}
  for i = 1, #shards do
    local s = shards[i]
    s.x, s.y = s.x + s.vx, s.y + s.vy
    s.vy = s.vy + 0.15
    s.life = s.life - 1
    if s.life > 0 then keep[#keep + 1] = s end
  end
  w.shards = keep
end

-- One tick of 1/60 s.  Returns the list of what happened, by name, for the
-- sounds: "bounce", "brick", "hard", "gem", "lose", "level", "over".
function World:tick()
  local events = {}
  self.ticks = self.ticks + 1
  if self.banner > 0 then self.banner = self.banner - 1 end
  move_shards(self)
  if self.over then return events end

  self:move_paddle()
  local b = self.ball
  if b.stuck then
    b.x = self.paddle.x
    if self.input.launch then
      local a = rad((self:random(41) - 21))
      b.vx, b.vy = self.speed * sin(a), -self.speed * cos(a)
      b.stuck = false
    end
  else
    -- Small steps, so that the ball never jumps over a brick's edge.
    local steps = floor(self.speed / 3) + 1
    for _ = 1, steps do
      move_ball(self, 1 / steps, events)
      if self.left == 0 then break end
    end
  end
  self.input.launch = false
  move_gems(self, events)

  if self.left == 0 then
    self.score = self.score + 500
    self:start_level(self.level + 1)
    events[#events + 1] = "level"
  elseif not b.stuck and b.y - M.BALL_R > M.HEIGHT then
    self.lives = self.lives - 1
    events[#events + 1] = "lose"
    if self.lives <= 0 then
      self.over = true
      events[#events + 1] = "over"
    else
      self.gems = {}
      self:serve()
    end
  end
  return events
end

return M
