-- Twin of strings.py: string.format for the three formatting styles,
-- table.concat for join, a plain-text find loop for split, gsub with a
-- pattern free of magic characters for replace.

local NAMES = {"temp", "humidity", "pressure", "light", "battery", "rssi"}
local UNITS = {"C", "%", "hPa", "lux", "mV", "dBm"}

local function make_lines(start, n)
  local lines = {}
  for i = start, start + n - 1 do
    local k = i % 6 + 1
    local name = NAMES[k]
    local value = (i * 37) % 1000
    local line
    if i % 3 == 0 then
      line = string.format("%05d %-8s %6d %s", i, name, value, UNITS[k])
    elseif i % 3 == 1 then
      line = string.format("%d %s=%5d [%s]", i, name, value, UNITS[k])
    else
      line = string.format("%6d|%s|%.2f|%s", i, name, value / 4, UNITS[k])
    end
    lines[#lines + 1] = line
  end
  return lines
end

-- Python's str.split(sep): every field, empty ones included.
local function split(s, sep)
  local out = {}
  local pos = 1
  while true do
    local i = string.find(s, sep, pos, true)
    if not i then
      out[#out + 1] = string.sub(s, pos)
      return out
    end
    out[#out + 1] = string.sub(s, pos, i - 1)
    pos = i + #sep
  end
end

local function process(lines)
  local block = table.concat(lines, "\n")
  local total = #block
  local fields = 0
  local hits = 0
  local h = 0
  for _, line in ipairs(split(block, "\n")) do
    fields = fields + #split(line, " ")
    if string.find(line, "pressure", 1, true) then
      hits = hits + 1
    end
    h = (h * 31 + string.byte(line, 1) + string.byte(line, -1) + #line) & 0x3fffffff
  end
  local shouted = string.upper((string.gsub(block, "temp", "TEMPERATURE")))
  local head = string.sub(shouted, 1, 400)
  for i = 1, #head do
    h = (h * 31 + string.byte(head, i)) & 0x3fffffff
  end
  return {total, fields, hits, #shouted, h}
end

local function grow(n)
  local s = ""
  for i = 0, n - 1 do
    s = s .. tostring(i % 10)
    if #s > 200 then
      s = string.sub(s, 51) .. "#"
    end
  end
  return #s, string.sub(s, 1, 12)
end

local sums = {0, 0, 0, 0, 0}
for batch = 0, 899 do
  local result = process(make_lines(batch * 250, 250))
  for k = 1, 5 do
    sums[k] = (sums[k] * 7 + result[k]) & 0x3fffffff
  end
end
print(table.concat(sums, " "))
local len, head = grow(100000)
print(len .. " " .. head)
