-- Twin of gen.py: every generator and generator expression is a coroutine
-- (coroutine.wrap), yield from is a loop over the inner coroutine, send()
-- is a resume with a value.

local wrap, yield = coroutine.wrap, coroutine.yield

local function source(seed)
  return wrap(function()
    local x = seed
    while true do
      x = (x * 1021 + 24691) & 0xfffff
      yield(x)
    end
  end)
end

local function keep_odd(it)
  return wrap(function()
    for v in it do
      if v & 1 == 1 then
        yield(v)
      end
    end
  end)
end

local function scale(it, k)
  return wrap(function()
    for v in it do
      yield((v * k) & 0xffff)
    end
  end)
end

local function take(it, n)
  return wrap(function()
    for v in it do
      if n <= 0 then
        return
      end
      n = n - 1
      yield(v)
    end
  end)
end

local function pipeline(n)
  local total = 0
  for v in take(scale(keep_odd(source(7)), 13), n) do
    total = (total + v) & 0x3fffffff
  end
  return total
end

local function expressions(n)
  local a = 0
  for v in wrap(function() for i = 0, n - 1 do yield((i * 13) & 0xff) end end) do
    a = a + v
  end
  local b
  for v in wrap(function() for i = 0, n - 1 do yield((i * 37) % 1001) end end) do
    if b == nil or v > b then
      b = v
    end
  end
  local c = 0
  for v in wrap(function() for i = 0, n - 1 do if i % 7 == 3 then yield(1) end end end) do
    c = c + v
  end
  return (a + b + c) & 0x3fffffff
end

local function nested(depth, width)
  local out = {}
  if depth == 0 then
    for i = 0, width - 1 do
      out[#out + 1] = i
    end
    return out
  end
  for _ = 1, width do
    out[#out + 1] = nested(depth - 1, width)
  end
  out[#out + 1] = depth
  return out
end

local function walk(tree)
  return wrap(function()
    for _, item in ipairs(tree) do
      if type(item) == "table" then
        for v in walk(item) do
          yield(v)
        end
      else
        yield(item)
      end
    end
  end)
end

local function averages(n)
  local g = wrap(function()
    local total, count, mean = 0, 0, 0
    while true do
      local v = yield(mean)
      total = total + v
      count = count + 1
      mean = total // count
    end
  end)
  g()
  local h = 0
  for i = 0, n - 1 do
    h = (h + g((i % 10007) * 7919 % 10007)) & 0x3fffffff
  end
  return h
end

print(pipeline(300000))
print(expressions(300000))
local tree = nested(4, 6)
local s = 0
for _ = 1, 60 do
  for v in walk(tree) do
    s = (s + v) & 0x3fffffff
  end
end
print(s)
print(averages(300000))
