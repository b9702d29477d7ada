# Sorting lists of one kind of item (all small ints, all strs) without a key
# must order them exactly as the pair-by-pair comparison does: the result,
# and where equal but distinct items end up, match a sort through an
# identity key function, which compares the same items pair by pair.
def same_as_keyed(items):
    ok = True
    for rev in (False, True):
        plain = sorted(items, reverse=rev)
        keyed = sorted(items, key=lambda x: x, reverse=rev)
        ok = ok and len(plain) == len(keyed) and all(a is b for a, b in zip(plain, keyed))
    return ok

def lcg(n, seed):
    out = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        out.append(seed)
    return out

top = (1 << 30) - 1  # the largest small int
heap = "".join(["a", "b"])  # a str object with the text of an interned "ab"
cases = [
    [3, -1, 0, -1073741824, top, 7, -7, 0, 3],
    [v % 50 - 25 for v in lcg(200, 1)],
    ["b", "a", "", "ab", "abc", "abd", "b", "\xe9", "z", "\u20ac", "A"],
    [str(v % 1000) for v in lcg(150, 2)],
    ["x" * 20 + "b", "x" * 20 + "a", "x" * 19, "x" * 21, "ab", heap, "ab", heap],
]
print([same_as_keyed(c) for c in cases])
print(sorted(cases[0]), sorted(cases[0], reverse=True))
print(sorted(cases[2]))
print(sorted(cases[4], reverse=True))
# Non-ASCII text orders by its (unsigned) UTF-8 bytes, after all ASCII.
print(sorted(["\xff", "\x7f", "\x80", "~"]))

# Lists that mix kinds keep the general comparison: ints beyond the small
# range, bools and floats sort with small ints; a str among ints raises.
mixed = [2, 1 << 40, True, -5, 0.5, -(1 << 40), False]
print(sorted(mixed), sorted(mixed, reverse=True), same_as_keyed(mixed))
for bad in ([1, "a", 2], ["a", 1], ["b", b"a"]):
    try:
        sorted(bad)
    except TypeError:
        print("TypeError")

# A list of one kind still sorts in place and returns None; the reversed
# sort of equal small ints leaves the same list.
l = [4, 4, 4, 1]
print(l.sort(reverse=True), l)

# Long runs already in order (the last-element pivot's slow case) and
# strictly monotone lists take shorter ways to the same arrangement; equal
# strs that are distinct objects must still end where the pair-by-pair
# sort puts them.
def copy_of(s):
    return "".join([s[:1], s[1:]])  # equal text, another object

desc = sorted([v >> 1 for v in lcg(300, 3)], reverse=True)  # small ints
words = [str(v % 100000) for v in desc]  # runs of one length, descending
with_copies = words + [copy_of(w) for w in words[::15]]
pipe = list(range(150)) + list(range(150, 0, -1))
runs = [
    words,
    with_copies,
    with_copies[::-1],
    sorted(words),
    sorted(words, reverse=True),
    sorted(words) + ["0"],
    sorted(with_copies),
    desc,
    desc[::-1],
    desc[::-1] + [0],
    pipe,
    pipe * 2,
    [7] * 40 + [3] * 40,
    ["same"] * 40 + [copy_of("same") for _ in range(40)],
]
print([same_as_keyed(c) for c in runs])
for c in runs:
    a = sorted(c)
    b = sorted(c, reverse=True)
    print(len(a), a[:3], a[-3:], b[:3], b[-3:])

# Tuples whose first items are different small ints are ordered by those
# items alone: later items are never compared (the recorder counts any
# comparison of them). Equal first items, other kinds of first item and
# shorter tuples take the item-by-item comparison.
compared = [0]


class Rec:
    def __eq__(self, other):
        compared[0] += 1
        return self is other

    def __lt__(self, other):
        compared[0] += 1
        return id(self) < id(other)


recs = [(v % 1000, Rec()) for v in lcg(200, 4)]
recs = list({t[0]: t for t in recs}.values())  # distinct first items
by_first = sorted(recs)
print(compared[0], [t[0] for t in by_first] == sorted(t[0] for t in recs))
by_first = sorted(recs, reverse=True)
print(compared[0], [t[0] for t in by_first] == sorted((t[0] for t in recs), reverse=True))
tuple_rows = [
    [(3, "c"), (1, "a"), (2, "b"), (-4, "d"), (1073741823, "top"), (-1073741824, "bottom")],
    [(1 << 40, "big"), (3, "small"), (-(1 << 40), "neg"), (2.5, "float"), (True, "bool"), (0, "zero")],
    [(1, "b"), (1, "a"), (0, "z"), (1, "a", 0), (1,), (), (0, "z")],
    [("b", 1), ("a", 2), ("a", 1), (2, 0)][:3],
    [(v % 7, v % 3, str(v % 5)) for v in lcg(60, 5)],
]
for row in tuple_rows:
    print(sorted(row), sorted(row, reverse=True))
for bad in ([(1, "a"), (1, 2)], [(1, "a"), ("x", 2)], [(2, 0), (1, None), (1, 0)]):
    try:
        print(sorted(bad))
    except TypeError:
        print("TypeError")
