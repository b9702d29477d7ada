-- Twin of dictmix.py: the name table is a Lua table, instances are tables
-- with a metatable, small dicts are table constructors.

local Point = {}
Point.__index = Point

function Point.new(x, y)
  return setmetatable({x = x, y = y}, Point)
end

local Tally = {}
Tally.__index = Tally

function Tally.new()
  return setmetatable({hits = 0, misses = 0}, Tally)
end

function Tally:see(found)
  if found then
    self.hits = self.hits + 1
  else
    self.misses = self.misses + 1
  end
end

local function make_table(n)
  local table_, names = {}, {}
  local x = 4321
  for i = 0, n - 1 do
    x = (x * 1021 + 24691) & 0xfffff
    local name = "k" .. x
    if table_[name] == nil then
      names[#names + 1] = name
    end
    table_[name] = i
  end
  return table_, names
end

local function probe_keys(names, n)
  local out = {}
  local x = 777
  for _ = 1, n do
    x = (x * 1021 + 24691) & 0xfffff
    if x & 3 ~= 0 then
      out[#out + 1] = names[x % #names + 1]
    else
      out[#out + 1] = "k" .. (x | 0x100000)
    end
  end
  return out
end

local function lookups_only(t, keys, rounds)
  local h = 0
  for _ = 1, rounds do
    for _, k in ipairs(keys) do
      local v = t[k]
      if v == nil then v = -1 end
      h = (h * 31 + v) & 0xffffff
    end
  end
  return h
end

local function lookups_with_instances(t, keys, rounds)
  local h = 0
  for _ = 1, rounds do
    for _, k in ipairs(keys) do
      local p = Point.new(#k, t[k] or 0)
      h = (h * 31 + p.x + p.y) & 0xffffff
    end
  end
  return h
end

local function lookups_with_dicts(t, keys, rounds)
  local h = 0
  for _ = 1, rounds do
    for _, k in ipairs(keys) do
      local e = {a = 1, k = k}
      if t[k] ~= nil then
        e.a = t[k]
      end
      h = (h * 31 + e.a) & 0xffffff
    end
  end
  return h
end

local function mixed(t, keys, rounds)
  local tally = Tally.new()
  local counts = {}
  local h = 0
  for r = 0, rounds - 1 do
    for _, k in ipairs(keys) do
      local v = t[k]
      tally:see(v ~= nil)
      local rec = {key = k, round = r}
      local p = Point.new(r, v == nil and 0 or v)
      counts[#k] = (counts[#k] or 0) + 1
      h = (h + p.y + rec.round) & 0x3fffffff
    end
  end
  local lens = {}
  for len in pairs(counts) do
    lens[#lens + 1] = len
  end
  table.sort(lens)
  local parts = {}
  for i, len in ipairs(lens) do
    parts[i] = "(" .. len .. ", " .. counts[len] .. ")"
  end
  return tally.hits, tally.misses, "[" .. table.concat(parts, ", ") .. "]", h
end

local t, names = make_table(3000)
local keys = probe_keys(names, 2000)
local n = 0
for _ in pairs(t) do n = n + 1 end
print(n .. " " .. #keys)
print(lookups_only(t, keys, 240))
print(lookups_with_instances(t, keys, 150))
print(lookups_with_dicts(t, keys, 150))
local hits, misses, counts, h = mixed(t, keys, 72)
print(hits .. " " .. misses .. " " .. h)
print(counts)
