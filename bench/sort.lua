-- Twin of sort.py: table.sort with comparison functions where Python
-- sorts by key or in reverse, tables {a, b} for tuples, 1-based indices.

local function numbers(n, seed)
  local out = {}
  local x = seed
  for i = 1, n do
    x = (x * 1021 + 24691) & 0xfffff
    out[i] = x
  end
  return out
end

local function sample(lst)
  local h = #lst
  local step = #lst // 50 + 1
  for i = 1, #lst, step do
    local v = lst[i]
    if type(v) == "table" then
      v = v[1] * 7 + #v[2]
    elseif type(v) == "string" then
      v = #v * 131 + string.byte(v, 1)
    end
    h = (h * 31 + v) & 0x3fffffff
  end
  return h
end

local function copy(a, first, last)
  return table.move(a, first or 1, last or #a, 1, {})
end

local function quicksort(a, lo, hi)
  while lo < hi do
    local pivot = a[(lo + hi) // 2]
    local i, j = lo, hi
    while i <= j do
      while a[i] < pivot do
        i = i + 1
      end
      while a[j] > pivot do
        j = j - 1
      end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(a, lo, j)
      lo = i
    else
      quicksort(a, i, hi)
      hi = j
    end
  end
end

local function merge_sort(a)
  local n = #a
  if n <= 1 then
    return a
  end
  local mid = n // 2
  local left = merge_sort(copy(a, 1, mid))
  local right = merge_sort(copy(a, mid + 1, n))
  local out = {}
  local i, j = 1, 1
  while i <= #left and j <= #right do
    if left[i] <= right[j] then
      out[#out + 1] = left[i]
      i = i + 1
    else
      out[#out + 1] = right[j]
      j = j + 1
    end
  end
  while i <= #left do
    out[#out + 1] = left[i]
    i = i + 1
  end
  while j <= #right do
    out[#out + 1] = right[j]
    j = j + 1
  end
  return out
end

local function by_residue(x, y)
  local kx, ky = x % 1000, y % 1000
  if kx ~= ky then
    return kx < ky
  end
  return x < y
end

local function by_pair(p, q)
  if p[1] ~= q[1] then
    return p[1] < q[1]
  end
  return p[2] < q[2]
end

local function run(rounds, n)
  local h = 0
  for r = 0, rounds - 1 do
    local a = numbers(n, r * 7 + 1)
    local b = copy(a)
    table.sort(b)
    h = (h + sample(b)) & 0x3fffffff
    table.sort(a, function(x, y) return x > y end)
    h = (h + sample(a)) & 0x3fffffff
    local c = copy(a)
    table.sort(c, by_residue)
    h = (h + sample(c)) & 0x3fffffff
    local words = {}
    for i = 1, 500 do
      words[i] = tostring(a[i])
    end
    table.sort(words)
    h = (h + sample(words)) & 0x3fffffff
    local pairs_ = {}
    for i = 1, 500 do
      pairs_[i] = {a[i] % 97, tostring(a[i])}
    end
    table.sort(pairs_, by_pair)
    h = (h + sample(pairs_)) & 0x3fffffff
    local q = numbers(n, r * 11 + 3)
    quicksort(q, 1, #q)
    h = (h + sample(q)) & 0x3fffffff
    local m = merge_sort(numbers(n // 2, r * 13 + 5))
    h = (h + sample(m)) & 0x3fffffff
  end
  return h
end

print(run(54, 2000))
