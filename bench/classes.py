# Method calls and attribute access on instances: bouncing bodies whose
# step() method reads and writes instance attributes, and a small class
# hierarchy (class attributes, overridden methods, super().__init__) whose
# instances are made by the thousand and called through the base class.
# Checksum: integers masked to 30 bits.


class Body:
    def __init__(self, x, y, vx, vy):
        self.x = x
        self.y = y
        self.vx = vx
        self.vy = vy
        self.hits = 0

    def step(self, w, h):
        x = self.x + self.vx
        if x < 0 or x >= w:
            self.vx = -self.vx
            self.hits += 1
            x = self.x + self.vx
        self.x = x
        y = self.y + self.vy
        if y < 0 or y >= h:
            self.vy = -self.vy
            self.hits += 1
            y = self.y + self.vy
        self.y = y

    def position_code(self):
        return self.x * 1000 + self.y


class Shape:
    kind = 1

    def __init__(self, w, h):
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

    def perimeter(self):
        return 2 * (self.w + self.h)

    def code(self):
        return self.kind * 100000 + self.area() + self.perimeter()


class Square(Shape):
    kind = 2

    def __init__(self, side):
        super().__init__(side, side)


class Triangle(Shape):
    kind = 3

    def area(self):
        return self.w * self.h // 2

    def perimeter(self):
        return self.w + self.h + (self.w + self.h) // 2


class Counter:
    def __init__(self):
        self.total = 0
        self.calls = 0

    def add(self, k):
        self.total = (self.total + k) & 0x3fffffff
        self.calls += 1


def simulate(n_bodies, steps):
    bodies = []
    for i in range(n_bodies):
        bodies.append(Body(i * 7 % 320, i * 13 % 240, i % 5 + 1, i % 3 - 1))
    for _ in range(steps):
        for b in bodies:
            b.step(320, 240)
    hits = 0
    pos = 0
    for b in bodies:
        hits += b.hits
        pos = (pos * 31 + b.position_code()) & 0x3fffffff
    return hits, pos


def shapes(n):
    counter = Counter()
    add = counter.add
    for i in range(n):
        k = i % 3
        if k == 0:
            s = Shape(i % 17 + 1, i % 11 + 1)
        elif k == 1:
            s = Square(i % 13 + 1)
        else:
            s = Triangle(i % 19 + 2, i % 7 + 2)
        add(s.code())
    return counter.total, counter.calls


hits, pos = simulate(60, 15000)
print(hits, pos)
total, calls = shapes(300000)
print(total, calls)
