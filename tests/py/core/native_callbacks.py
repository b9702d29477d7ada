# Native code calling back into Python with one argument: sort and min/max
# keys, filter, property getters. A plain one-parameter function is called
# the short way; every other kind of callable takes the general call. Each
# must receive the item itself, run as often as the caller calls it, return
# its value and let its exceptions through.

calls = [0]


def plain(x):
    calls[0] += 1
    return -x


def with_default(x, k=-3):
    calls[0] += 1
    return x * k


def star(*args):
    calls[0] += 1
    return args[0] * 2


def make_closure(base):
    def key(x):
        calls[0] += 1
        return base - x
    return key


class Holder:
    def __init__(self, n):
        self.n = n

    def method(self, x):
        calls[0] += 1
        return x * self.n


def gen(x):
    yield x


callables = [
    ("plain", plain),
    ("lambda", lambda x: 3 - x * 3),
    ("default", with_default),
    ("star", star),
    ("closure", make_closure(100)),
    ("bound", Holder(-1).method),
    ("builtin", abs),
    ("type", str),
]
items = [5, -3, 12, 0, 7, -9, 4]
# (The sort calls its key once per comparison, so only the other sites'
# counts are shown.)
for name, fn in callables:
    rows = [sorted(items, key=fn)]
    counts = []
    for site in (lambda: min(items, key=fn), lambda: max(items, key=fn), lambda: list(filter(fn, items))):
        calls[0] = 0
        rows.append(site())
        counts.append(calls[0])
    print(name, rows, counts)

# The item itself reaches the function.
seen = []
marker = [object() for _ in range(4)]
sorted(marker, key=lambda o: (seen.append(o), id(o))[1])
print(all(any(s is m for s in seen) for m in marker))

# Wrong arity, generators, exceptions and deep recursion.
for name, fn in [("two", lambda a, b: a), ("none", lambda: 0), ("gen", gen)]:
    try:
        print(name, sorted([2, 1], key=fn))
    except TypeError:
        print(name, "TypeError")


def failing(x):
    if x == 12:
        raise ValueError("bad item %d" % x)
    return x


for site in (lambda f: sorted(items, key=f), lambda f: max(items, key=f), lambda f: list(filter(f, items))):
    try:
        site(failing)
    except ValueError as e:
        print("ValueError", e.args)


def deep(x):
    return deep(x)


try:
    sorted([1, 2], key=deep)
except RuntimeError as e:
    print("deep", isinstance(e, RuntimeError))


class Prop:
    def __init__(self, v):
        self.v = v

    @property
    def twice(self):
        return self.v * 2

    @property
    def broken(self):
        raise KeyError("gone")


p = Prop(21)
print(p.twice, [Prop(i).twice for i in range(4)])
try:
    p.broken
except KeyError as e:
    print("KeyError", e.args)
