# Object creation with a small live set: a ring of 150 small instances in
# which every step replaces one instance by a new one made from it and its
# neighbour, so that about 150 instances are live at any time while the
# program makes hundreds of thousands; a collector pays here for every
# pass over the live set. Checksum: integers masked to 30 bits.


class Cell:
    def __init__(self, x, v):
        self.x = x
        self.v = v


def churn(size, steps):
    ring = [Cell(i, i % 7 - 3) for i in range(size)]
    total = 0
    j = 0
    for step in range(steps):
        p = ring[j]
        k = j + 1
        if k == size:
            k = 0
        q = ring[k]
        c = Cell((p.x + q.v + step) & 0xffff, (p.v * 5 + q.x) % 61 - 30)
        ring[j] = c
        total = (total * 3 + c.x + c.v) & 0x3fffffff
        j = k
    for c in ring:
        total = (total + c.x * 7 + c.v) & 0x3fffffff
    return total


print(churn(150, 600000))
