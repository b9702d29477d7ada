-- Twin of classes.py: classes as metatables, inheritance through __index
-- chains, the base constructor called explicitly where Python uses super().

local Body = {}
Body.__index = Body

function Body.new(x, y, vx, vy)
  return setmetatable({x = x, y = y, vx = vx, vy = vy, hits = 0}, Body)
end

function Body:step(w, h)
  local x = self.x + self.vx
  if x < 0 or x >= w then
    self.vx = -self.vx
    self.hits = self.hits + 1
    x = self.x + self.vx
  end
  self.x = x
  local y = self.y + self.vy
  if y < 0 or y >= h then
    self.vy = -self.vy
    self.hits = self.hits + 1
    y = self.y + self.vy
  end
  self.y = y
end

function Body:position_code()
  return self.x * 1000 + self.y
end

local Shape = {kind = 1}
Shape.__index = Shape

function Shape.init(self, w, h)
  self.w = w
  self.h = h
end

function Shape.new(w, h)
  local s = setmetatable({}, Shape)
  s:init(w, h)
  return s
end

function Shape:area()
  return self.w * self.h
end

function Shape:perimeter()
  return 2 * (self.w + self.h)
end

function Shape:code()
  return self.kind * 100000 + self:area() + self:perimeter()
end

local Square = setmetatable({kind = 2}, {__index = Shape})
Square.__index = Square

function Square.new(side)
  local s = setmetatable({}, Square)
  Shape.init(s, side, side)
  return s
end

local Triangle = setmetatable({kind = 3}, {__index = Shape})
Triangle.__index = Triangle

function Triangle.new(w, h)
  local s = setmetatable({}, Triangle)
  s:init(w, h)
  return s
end

function Triangle:area()
  return self.w * self.h // 2
end

function Triangle:perimeter()
  return self.w + self.h + (self.w + self.h) // 2
end

local Counter = {}
Counter.__index = Counter

function Counter.new()
  return setmetatable({total = 0, calls = 0}, Counter)
end

function Counter:add(k)
  self.total = (self.total + k) & 0x3fffffff
  self.calls = self.calls + 1
end

local function simulate(n_bodies, steps)
  local bodies = {}
  for i = 0, n_bodies - 1 do
    bodies[#bodies + 1] = Body.new(i * 7 % 320, i * 13 % 240, i % 5 + 1, i % 3 - 1)
  end
  for _ = 1, steps do
    for _, b in ipairs(bodies) do
      b:step(320, 240)
    end
  end
  local hits, pos = 0, 0
  for _, b in ipairs(bodies) do
    hits = hits + b.hits
    pos = (pos * 31 + b:position_code()) & 0x3fffffff
  end
  return hits, pos
end

local function shapes(n)
  local counter = Counter.new()
  local add = counter.add
  for i = 0, n - 1 do
    local k = i % 3
    local s
    if k == 0 then
      s = Shape.new(i % 17 + 1, i % 11 + 1)
    elseif k == 1 then
      s = Square.new(i % 13 + 1)
    else
      s = Triangle.new(i % 19 + 2, i % 7 + 2)
    end
    add(counter, s:code())
  end
  return counter.total, counter.calls
end

local hits, pos = simulate(60, 15000)
print(hits .. " " .. pos)
local total, calls = shapes(300000)
print(total .. " " .. calls)
