-- Twin of loop.py: the same loops, on Lua integers.

local function collatz_steps(limit)
  local total, best, best_n = 0, 0, 0
  for n = 1, limit - 1 do
    local x = n
    local steps = 0
    while x ~= 1 do
      if x % 2 == 0 then
        x = x // 2
      else
        x = 3 * x + 1
      end
      steps = steps + 1
    end
    total = total + steps
    if steps > best then
      best = steps
      best_n = n
    end
  end
  return total, best, best_n
end

local function mix(rounds)
  local h = 0
  for i = 0, rounds - 1 do
    local x = i
    for j = 0, 15 do
      x = ((x << 3) ~ (x >> 5) ~ j) & 0xfffff
      x = (x * 37 + i) & 0xfffff
    end
    h = (h + x) & 0x3fffffff
    h = h ~ (i << 7)
  end
  return h & 0x3fffffff
end

local total, best, best_n = collatz_steps(30000)
print(total .. " " .. best .. " " .. best_n)
print(mix(40000))
