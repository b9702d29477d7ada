-- Twin of dict.py: tables as dictionaries and sets (a set is a table of
-- key -> true); sizes are counted by traversal, Lua tables keep no count.

local SYLLABLES = {"ka", "lo", "mi", "ne", "ru", "ta", "vo", "zi", "sha", "qu"}

local function count_words(n)
  local counts = {}
  local x = 12345
  for _ = 1, n do
    x = (x * 1021 + 24691) & 0xfffff
    local parts = 1 + (x >> 10) % 3
    local w = SYLLABLES[(x >> 13) % 10 + 1]
    local y = x
    for _ = 1, parts - 1 do
      y = (y * 1021 + 24691) & 0xfffff
      w = w .. SYLLABLES[(y >> 13) % 10 + 1]
    end
    counts[w] = (counts[w] or 0) + 1
  end
  return counts
end

local function size(t)
  local n = 0
  for _ in pairs(t) do
    n = n + 1
  end
  return n
end

local function top(counts, k)
  local items = {}
  for w, c in pairs(counts) do
    items[#items + 1] = {w, c}
  end
  table.sort(items, function(a, b)
    if a[2] ~= b[2] then
      return a[2] > b[2]
    end
    return a[1] < b[1]
  end)
  local out = {}
  for i = 1, k do
    out[i] = items[i]
  end
  return out
end

local function drop_rare(counts, limit)
  local keys = {}
  for w in pairs(counts) do
    keys[#keys + 1] = w
  end
  for _, w in ipairs(keys) do
    if counts[w] < limit then
      counts[w] = nil
    end
  end
  local total = 0
  for w, c in pairs(counts) do
    total = total + c * #w
  end
  return size(counts), total
end

local function life(generations)
  local n = 64
  local live = {}
  local x = 999
  for _ = 1, 900 do
    x = (x * 1021 + 24691) & 0xfffff
    live[((x >> 4) % n) * 4096 + (x >> 10) % n] = true
  end
  for _ = 1, generations do
    local counts = {}
    for cell in pairs(live) do
      local cy = cell >> 12
      local cx = cell & 4095
      for dy = -1, 1 do
        local ny = (cy + dy) % n
        for dx = -1, 1 do
          if dy ~= 0 or dx ~= 0 then
            local key = ny * 4096 + (cx + dx) % n
            counts[key] = (counts[key] or 0) + 1
          end
        end
      end
    end
    local new = {}
    for cell, c in pairs(counts) do
      if c == 3 or (c == 2 and live[cell]) then
        new[cell] = true
      end
    end
    live = new
  end
  local h = 0
  for cell in pairs(live) do
    h = (h + cell * cell) & 0x3fffffff
  end
  return size(live), h
end

local counts = count_words(200000)
local total = 0
for _, c in pairs(counts) do
  total = total + c
end
print(size(counts) .. " " .. total)
for _, item in ipairs(top(counts, 5)) do
  print(item[1] .. " " .. item[2])
end
local kept, weight = drop_rare(counts, 150)
print(kept .. " " .. weight)
local population, h = life(150)
print(population .. " " .. h)
