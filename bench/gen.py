# Generators: a pipeline of generator functions (source, filter, map,
# take), generator expressions consumed by sum() and max(), a recursive
# yield-from walk of a nested list, and a generator driven by send().
# Checksum: integers masked to 30 bits.


def source(seed):
    x = seed
    while True:
        x = (x * 1021 + 24691) & 0xfffff
        yield x


def keep_odd(it):
    for v in it:
        if v & 1:
            yield v


def scale(it, k):
    for v in it:
        yield (v * k) & 0xffff


def take(it, n):
    for v in it:
        if n <= 0:
            return
        n -= 1
        yield v


def pipeline(n):
    total = 0
    for v in take(scale(keep_odd(source(7)), 13), n):
        total = (total + v) & 0x3fffffff
    return total


def expressions(n):
    a = sum((i * 13) & 0xff for i in range(n))
    b = max((i * 37) % 1001 for i in range(n))
    c = sum(1 for i in range(n) if i % 7 == 3)
    return (a + b + c) & 0x3fffffff


def nested(depth, width):
    if depth == 0:
        return list(range(width))
    return [nested(depth - 1, width) for _ in range(width)] + [depth]


def walk(tree):
    for item in tree:
        if isinstance(item, list):
            yield from walk(item)
        else:
            yield item


def running_mean():
    total = 0
    count = 0
    mean = 0
    while True:
        v = yield mean
        total += v
        count += 1
        mean = total // count


def averages(n):
    g = running_mean()
    next(g)
    h = 0
    for i in range(n):
        h = (h + g.send((i % 10007) * 7919 % 10007)) & 0x3fffffff
    return h


print(pipeline(300000))
print(expressions(300000))
tree = nested(4, 6)
s = 0
for _ in range(60):
    for v in walk(tree):
        s = (s + v) & 0x3fffffff
print(s)
print(averages(300000))
