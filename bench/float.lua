-- Twin of float.py: the same float computations on Lua floats, with the
-- same loop indices (from 0) and the same printed precision.

local function eval_a(i, j)
  return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)
end

local function times(u, n, transpose)
  local out = {}
  for i = 0, n - 1 do
    local s = 0.0
    if transpose then
      for j = 0, n - 1 do
        s = s + eval_a(j, i) * u[j + 1]
      end
    else
      for j = 0, n - 1 do
        s = s + eval_a(i, j) * u[j + 1]
      end
    end
    out[#out + 1] = s
  end
  return out
end

local function spectral_norm(n)
  local u = {}
  for i = 1, n do
    u[i] = 1.0
  end
  local v = u
  for _ = 1, 10 do
    v = times(times(u, n, false), n, true)
    u = times(times(v, n, false), n, true)
  end
  local vbv, vv = 0.0, 0.0
  for i = 1, n do
    vbv = vbv + u[i] * v[i]
    vv = vv + v[i] * v[i]
  end
  return (vbv / vv) ^ 0.5
end

local function integral(blocks, per_block)
  local h = 1.0 / (blocks * per_block)
  local total = 0.0
  for b = 0, blocks - 1 do
    local part = 0.0
    local base = b * per_block
    for k = 0, per_block - 1 do
      local x = (base + k + 0.5) * h
      part = part + 4.0 / (1.0 + x * x)
    end
    total = total + part * h
  end
  return total
end

local function sensor(n)
  local x = 4321
  local y1, y2 = 0.0, 0.0
  local alpha = 0.125
  local peak = 0.0
  local total, part = 0.0, 0.0
  for i = 0, n - 1 do
    x = (x * 1021 + 24691) & 0xfffff
    local ax = ((x >> 2) % 2001 - 1000) / 100.0
    local ay = ((x >> 5) % 1001 - 500) / 100.0
    local az = 9.81 + ((x >> 9) % 201 - 100) / 100.0
    y1 = y1 + alpha * (ax - y1)
    y2 = y2 + alpha * (y1 - y2)
    if math.abs(y2) > peak then
      peak = math.abs(y2)
    end
    part = part + (ax * ax + ay * ay + az * az) ^ 0.5
    if i % 100 == 99 then
      total = total + part
      part = 0.0
    end
  end
  return peak, (total + part) / n
end

print(string.format("%.3f", spectral_norm(200)))
print(string.format("%.3f", integral(800, 250)))
print(string.format("%.2f %.1f", sensor(50000)))
