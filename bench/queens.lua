-- Twin of queens.py: tables of booleans for the flags, a table used as a
-- stack, table.move where Python slices; the counters are upvalues.

local function solve(n)
  local cols, diag1, diag2 = {}, {}, {}
  for i = 1, 2 * n do
    cols[i] = false
    diag1[i] = false
    diag2[i] = false
  end
  local placed = {}
  local count, hash = 0, 0

  local function place(row)
    if row == n then
      count = count + 1
      local mirrored = {}
      for i, c in ipairs(placed) do
        mirrored[i] = n - 1 - c
      end
      local key = 0
      for _, c in ipairs(table.move(placed, 1, n // 2, 1, {})) do
        key = key * n + c
      end
      hash = (hash * 7 + key + mirrored[1]) & 0x3fffffff
      return
    end
    for c = 0, n - 1 do
      local d1, d2 = row + c + 1, row - c + n + 1
      if not cols[c + 1] and not diag1[d1] and not diag2[d2] then
        cols[c + 1], diag1[d1], diag2[d2] = true, true, true
        placed[#placed + 1] = c
        place(row + 1)
        placed[#placed] = nil
        cols[c + 1], diag1[d1], diag2[d2] = false, false, false
      end
    end
  end

  place(0)
  return count, hash
end

for _, n in ipairs({10, 11, 12}) do
  local count, hash = solve(n)
  print(n .. " " .. count .. " " .. hash)
end
