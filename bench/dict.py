# Dictionary work: counting generated words (str keys, get and update),
# picking the most frequent ones, deleting rare ones, and a sparse Game of
# Life on a torus kept as a dict of neighbour counts and a set of live cells
# (int keys y * 4096 + x). Only counts, sums and sorted lists are printed,
# never a dict or set, since iteration order is not part of the result.
# Checksum: integers masked to 30 bits, and sorted (word, count) pairs.

SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "zi", "sha", "qu"]


def count_words(n):
    counts = {}
    x = 12345
    for _ in range(n):
        # A 20-bit linear congruential generator; the product stays a small int.
        x = (x * 1021 + 24691) & 0xfffff
        parts = 1 + (x >> 10) % 3
        w = SYLLABLES[(x >> 13) % 10]
        y = x
        for _ in range(parts - 1):
            y = (y * 1021 + 24691) & 0xfffff
            w = w + SYLLABLES[(y >> 13) % 10]
        counts[w] = counts.get(w, 0) + 1
    return counts


def top(counts, k):
    items = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))
    return items[:k]


def drop_rare(counts, limit):
    for w in list(counts):
        if counts[w] < limit:
            del counts[w]
    total = 0
    for w, c in counts.items():
        total += c * len(w)
    return len(counts), total


def life(generations):
    size = 64
    live = set()
    x = 999
    for _ in range(900):
        x = (x * 1021 + 24691) & 0xfffff
        live.add(((x >> 4) % size) * 4096 + (x >> 10) % size)
    for _ in range(generations):
        counts = {}
        for cell in live:
            cy = cell >> 12
            cx = cell & 4095
            for dy in (-1, 0, 1):
                ny = (cy + dy) % size
                for dx in (-1, 0, 1):
                    if dy or dx:
                        key = ny * 4096 + (cx + dx) % size
                        counts[key] = counts.get(key, 0) + 1
        new = set()
        for cell, c in counts.items():
            if c == 3 or (c == 2 and cell in live):
                new.add(cell)
        live = new
    h = 0
    for cell in live:
        h = (h + cell * cell) & 0x3fffffff
    return len(live), h


counts = count_words(200000)
print(len(counts), sum(counts.values()))
for w, c in top(counts, 5):
    print(w, c)
print(*drop_rare(counts, 150))
print(*life(150))
