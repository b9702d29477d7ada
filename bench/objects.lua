-- Twin of objects.py: the instances are tables with a metatable, made by a
-- constructor as Python's class call makes them.

local Cell = {}
Cell.__index = Cell

function Cell.new(x, v)
  return setmetatable({x = x, v = v}, Cell)
end

local function churn(size, steps)
  local ring = {}
  for i = 0, size - 1 do
    ring[i] = Cell.new(i, i % 7 - 3)
  end
  local total = 0
  local j = 0
  for step = 0, steps - 1 do
    local p = ring[j]
    local k = j + 1
    if k == size then
      k = 0
    end
    local q = ring[k]
    local c = Cell.new((p.x + q.v + step) & 0xffff, (p.v * 5 + q.x) % 61 - 30)
    ring[j] = c
    total = (total * 3 + c.x + c.v) & 0x3fffffff
    j = k
  end
  for i = 0, size - 1 do
    local c = ring[i]
    total = (total + c.x * 7 + c.v) & 0x3fffffff
  end
  return total
end

print(churn(150, 600000))
