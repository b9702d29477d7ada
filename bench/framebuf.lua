-- Twin of framebuf.py: the framebuffer is a table of byte values (index
-- i + 1 holds Python's buf[i]); slice assignment becomes table.move plus
-- a loop clearing the vacated columns.

local WIDTH = 128
local HEIGHT = 64

local function pixel(buf, x, y, on)
  if 0 <= x and x < WIDTH and 0 <= y and y < HEIGHT then
    local i = (y >> 3) * WIDTH + x + 1
    if on then
      buf[i] = buf[i] | (1 << (y & 7))
    else
      buf[i] = buf[i] & (~(1 << (y & 7)) & 0xff)
    end
  end
end

local function fill_rect(buf, x0, y0, w, h, on)
  for y = y0, y0 + h - 1 do
    for x = x0, x0 + w - 1 do
      pixel(buf, x, y, on)
    end
  end
end

local function line(buf, x0, y0, x1, y1)
  local dx = math.abs(x1 - x0)
  local dy = -math.abs(y1 - y0)
  local sx = x0 < x1 and 1 or -1
  local sy = y0 < y1 and 1 or -1
  local err = dx + dy
  while true do
    pixel(buf, x0, y0, true)
    if x0 == x1 and y0 == y1 then
      return
    end
    local e2 = 2 * err
    if e2 >= dy then
      err = err + dy
      x0 = x0 + sx
    end
    if e2 <= dx then
      err = err + dx
      y0 = y0 + sy
    end
  end
end

local function glyph(code)
  local g = {}
  local x = code * 2654 + 1
  for c = 1, 8 do
    x = (x * 1021 + 24691) & 0xfffff
    g[c] = (x >> 6) & 0xff
  end
  return g
end

local function text(buf, x, y, s, font)
  local base = (y >> 3) * WIDTH
  for k = 1, #s do
    local g = font[string.byte(s, k) - 32]
    for c = 0, 7 do
      if 0 <= x + c and x + c < WIDTH then
        local i = base + x + c + 1
        buf[i] = buf[i] ~ g[c + 1]
      end
    end
    x = x + 8
  end
end

local function scroll_left(buf, n)
  for page = 0, HEIGHT // 8 - 1 do
    local start = page * WIDTH
    table.move(buf, start + n + 1, start + WIDTH, start + 1)
    for i = start + WIDTH - n + 1, start + WIDTH do
      buf[i] = 0
    end
  end
end

local function checksum(buf)
  local h, ones = 0, 0
  for i = 1, #buf do
    local b = buf[i]
    h = (h * 33 + b) & 0x3fffffff
    while b ~= 0 do
      b = b & (b - 1)
      ones = ones + 1
    end
  end
  return h, ones
end

local function frame(buf, t, font)
  for i = 1, #buf do
    buf[i] = 0
  end
  fill_rect(buf, (t * 3) % 100, 8, 20, 12, true)
  fill_rect(buf, (t * 5) % 90 + 4, 12, 10, 6, false)
  for k = 0, 5 do
    line(buf, 0, (k * 11 + t) % HEIGHT, WIDTH - 1, (k * 7 + 3 * t) % HEIGHT)
  end
  text(buf, (t * 2) % 40, 40, string.format("T=%04d OK", t), font)
  scroll_left(buf, t % 5 + 1)
  if t % 4 == 0 then
    for i = 1, #buf do
      buf[i] = buf[i] ~ 0xff
    end
  end
  return checksum(buf)
end

local function run(frames)
  local font = {}
  for c = 32, 126 do
    font[c - 32] = glyph(c)
  end
  local buf = {}
  for i = 1, WIDTH * HEIGHT // 8 do
    buf[i] = 0
  end
  local h, total_ones = 0, 0
  for t = 0, frames - 1 do
    local s, ones = frame(buf, t, font)
    h = (h * 31 + s) & 0x3fffffff
    total_ones = total_ones + ones
  end
  return h, total_ones
end

local h, ones = run(800)
print(h .. " " .. ones)
