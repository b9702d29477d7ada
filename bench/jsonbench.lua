-- Twin of jsonbench.py: the same record log written as JSON text (", " and
-- ": " separators) and read back by a small recursive reader, many times
-- over. Objects keep their keys in order; arrays and objects are tagged so
-- the writer can tell them apart; NULL stands for null.
local NAMES = {"temp", "humidity", "pressure", "light", "sound", "motion"}
local NULL = setmetatable({}, {__name = "null"})
local MASK = 0x3fffffff

local function arr(items) return {kind = "a", items = items} end
local function obj(keys, vals) return {kind = "o", keys = keys, vals = vals} end

local function make_doc(n)
  local records = {}
  local x = 4321
  for i = 0, n - 1 do
    x = (x * 1021 + 24691) & 0xfffff
    local readings = {}
    local y = x
    for _ = 1, 8 do
      y = (y * 1021 + 24691) & 0xfffff
      readings[#readings + 1] = (y >> 4) - 30000
    end
    local fault = NULL
    if x & 2 == 0 then fault = "code " .. tostring(x % 97) end
    local tags = {}
    local all = {"a", "bc", "def"}
    for t = 1, math.min(x % 4, 3) do tags[t] = all[t] end
    records[#records + 1] = obj(
      {"id", "name", "ok", "fault", "readings", "where"},
      {i, NAMES[x % 6 + 1] .. "-" .. tostring(x & 0xff), (x & 1) == 0, fault, arr(readings),
       obj({"room", "floor", "tags"}, {"r" .. tostring(x % 13), x % 4, arr(tags)})})
  end
  return obj({"device", "version", "records"}, {"tm-board", 3, arr(records)})
end

local function encode_string(s, out)
  out[#out + 1] = '"' .. s:gsub('[%c"\\]', function(c)
    if c == '"' then return '\\"' elseif c == "\\" then return "\\\\" end
    return string.format("\\u%04x", c:byte())
  end) .. '"'
end

local function encode(v, out, isep, ksep)
  local t = type(v)
  if v == NULL then out[#out + 1] = "null"
  elseif t == "boolean" then out[#out + 1] = v and "true" or "false"
  elseif t == "number" then out[#out + 1] = tostring(v)
  elseif t == "string" then encode_string(v, out)
  elseif v.kind == "a" then
    out[#out + 1] = "["
    for i, item in ipairs(v.items) do
      if i > 1 then out[#out + 1] = isep end
      encode(item, out, isep, ksep)
    end
    out[#out + 1] = "]"
  else
    out[#out + 1] = "{"
    for i, k in ipairs(v.keys) do
      if i > 1 then out[#out + 1] = isep end
      encode_string(k, out)
      out[#out + 1] = ksep
      encode(v.vals[i], out, isep, ksep)
    end
    out[#out + 1] = "}"
  end
end

local function dumps(v, isep, ksep)
  local out = {}
  encode(v, out, isep or ", ", ksep or ": ")
  return table.concat(out)
end

-- The reader: answers the value and the position after it.
local decode
local function skip(s, i)
  return s:find("[^ \t\n\r]", i) or #s + 1
end

local function decode_string(s, i)
  local parts = {}
  local j = i + 1
  while true do
    local c = s:byte(j)
    if c == 34 then return table.concat(parts), j + 1 end
    if c == 92 then
      local e = s:sub(j + 1, j + 1)
      if e == "u" then
        parts[#parts + 1] = utf8.char(tonumber(s:sub(j + 2, j + 5), 16))
        j = j + 6
      else
        parts[#parts + 1] = ({b = "\b", f = "\f", n = "\n", r = "\r", t = "\t"})[e] or e
        j = j + 2
      end
    else
      local k = s:find('["\\]', j)
      parts[#parts + 1] = s:sub(j, k - 1)
      j = k
    end
  end
end

decode = function(s, i)
  i = skip(s, i)
  local c = s:byte(i)
  if c == 123 then
    local keys, vals = {}, {}
    i = skip(s, i + 1)
    if s:byte(i) == 125 then return obj(keys, vals), i + 1 end
    while true do
      local k
      k, i = decode_string(s, skip(s, i))
      i = skip(s, i) + 1  -- the colon
      keys[#keys + 1] = k
      vals[#vals + 1], i = decode(s, i)
      i = skip(s, i)
      if s:byte(i) == 125 then return obj(keys, vals), i + 1 end
      i = i + 1  -- the comma
    end
  elseif c == 91 then
    local items = {}
    i = skip(s, i + 1)
    if s:byte(i) == 93 then return arr(items), i + 1 end
    while true do
      items[#items + 1], i = decode(s, i)
      i = skip(s, i)
      if s:byte(i) == 93 then return arr(items), i + 1 end
      i = i + 1
    end
  elseif c == 34 then return decode_string(s, i)
  elseif c == 116 then return true, i + 4
  elseif c == 102 then return false, i + 5
  elseif c == 110 then return NULL, i + 4
  end
  local j = s:find("[^-+.eE0-9]", i) or #s + 1
  return math.tointeger(tonumber(s:sub(i, j - 1))) or tonumber(s:sub(i, j - 1)), j
end

local function loads(s)
  local v = decode(s, 1)
  return v
end

local mix
mix = function(v, acc)
  local t = type(v)
  if t == "table" and v.kind == "o" then
    local s = 0
    for i, k in ipairs(v.keys) do s = s + mix(v.vals[i], #k * 131) end
    return (acc + s) & MASK
  elseif t == "table" and v.kind == "a" then
    for _, item in ipairs(v.items) do acc = mix(item, acc) end
    return (acc + #v.items) & MASK
  elseif t == "string" then return (acc * 7 + #v) & MASK
  elseif v == NULL then return (acc + 3) & MASK
  elseif v == true then return (acc + 5) & MASK
  elseif v == false then return (acc + 11) & MASK
  end
  return (acc * 3 + v) & MASK
end

local doc = make_doc(110)
local total, length = 0, 0
for _ = 1, 400 do
  local text = dumps(doc)
  length = #text
  local back = loads(text)
  total = mix(back, total)
  local compact = dumps(back, ",", ":")
  total = (total + #compact) & MASK
end
print(length .. " " .. total)
