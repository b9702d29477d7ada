-- Twin of bytes.py: Lua strings are the immutable byte buffers
-- (string.byte for indexing, string.sub for slices, string.char and
-- table.concat for building). Positions are kept from 0 as in Python.

local function crc16_table()
  local t = {}
  for i = 0, 255 do
    local crc = i << 8
    for _ = 1, 8 do
      if crc & 0x8000 ~= 0 then
        crc = ((crc << 1) ~ 0x1021) & 0xffff
      else
        crc = (crc << 1) & 0xffff
      end
    end
    t[i] = crc
  end
  return t
end

local TABLE = crc16_table()
local byte, char, sub = string.byte, string.char, string.sub

local function crc16(data)
  local crc = 0xffff
  for i = 1, #data do
    crc = ((crc << 8) & 0xffff) ~ TABLE[((crc >> 8) ~ byte(data, i)) & 0xff]
  end
  return crc
end

local function make_packet(kind, seed, length)
  local payload = {}
  local x = seed
  for i = 1, length do
    x = (x * 1021 + 24691) & 0xfffff
    if x & 0x300 ~= 0 then
      payload[i] = (x >> 12) & 0x0f
    else
      payload[i] = 0
    end
  end
  local body = char(table.unpack(payload))
  local crc = crc16(body)
  return char(0xAA, kind, length) .. body .. char(crc >> 8, crc & 0xff)
end

local function rle(data)
  local out = {}
  local i = 0
  local n = #data
  while i < n do
    local b = byte(data, i + 1)
    local j = i + 1
    while j < n and byte(data, j + 1) == b and j - i < 255 do
      j = j + 1
    end
    out[#out + 1] = j - i
    out[#out + 1] = b
    i = j
  end
  return char(table.unpack(out))
end

local function parse(stream)
  local pos = 0
  local good, bad, samples, packed = 0, 0, 0, 0
  local n = #stream
  while pos < n do
    if byte(stream, pos + 1) ~= 0xAA then
      pos = pos + 1
    else
      local kind = byte(stream, pos + 2)
      local length = byte(stream, pos + 3)
      local payload = sub(stream, pos + 4, pos + 3 + length)
      local hi, lo = byte(stream, pos + 4 + length, pos + 5 + length)
      local crc = (hi << 8) | lo
      if crc16(payload) == crc then
        good = good + 1
      else
        bad = bad + 1
      end
      for i = 0, length - 2, 2 do
        samples = (samples + (byte(payload, i + 1) | (byte(payload, i + 2) << 8)) * kind) & 0x3fffffff
      end
      packed = packed + #rle(payload)
      pos = pos + 5 + length
    end
  end
  return good, bad, samples, packed
end

local function run(rounds)
  local h = 0
  for r = 0, rounds - 1 do
    local packets = {}
    for k = 0, 59 do
      packets[#packets + 1] = make_packet(k % 5 + 1, r * 1000 + k, 16 + (k * 7) % 48)
    end
    local stream = table.concat(packets)
    local cut = #stream // 2
    stream = sub(stream, 1, cut) .. char(byte(stream, cut + 1) ~ 0x40) .. sub(stream, cut + 2)
    local good, bad, samples, packed = parse(stream)
    h = (h * 31 + good * 1000 + bad * 100 + samples + packed) & 0x3fffffff
  end
  return h
end

print(run(260))
