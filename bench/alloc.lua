-- Twin of alloc.py: tables stand for tuples, lists and dicts. The pair
-- that divmod_pair returns is a table too (not two return values), so
-- Lua makes the same allocations as Python.

local function make_tree(depth)
  if depth == 0 then
    return {false, false}
  end
  depth = depth - 1
  return {make_tree(depth), make_tree(depth)}
end

local function check_tree(node)
  local left, right = node[1], node[2]
  if not left then
    return 1
  end
  return 1 + check_tree(left) + check_tree(right)
end

local function trees(max_depth)
  local long_lived = make_tree(max_depth)
  local total = 0
  for depth = 4, max_depth, 2 do
    local iterations = 1 << (max_depth - depth + 6)
    for _ = 1, iterations do
      total = total + check_tree(make_tree(depth))
    end
  end
  return (total + check_tree(long_lived)) & 0x3fffffff
end

local function divmod_pair(a, b)
  return {a // b, a % b}
end

local function small_objects(n)
  local h = 0
  for i = 0, n - 1 do
    local qr = divmod_pair(i * 7 + 3, 13)
    local q, r = qr[1], qr[2]
    local point = {q, r, i & 255}
    local row = {point[1], point[2], point[3], q + r}
    local rec = {q = q, r = r}
    h = (h * 3 + row[4] + rec.r + #row) & 0x3fffffff
  end
  return h
end

print(trees(12))
print(small_objects(200000))
