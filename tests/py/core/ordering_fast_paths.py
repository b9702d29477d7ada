# Ordering and equality answered without the general operator dispatch:
# pairs of texts (interned names and texts built at run time, prefixes,
# empty texts, bytes above 0x7f), tuples whose items are small ints, names
# and other objects, and the sort of such items, against what the general
# path answers for the same values (subclass instances take that path).


class S(str):
    pass


def built(text):
    # A text made at run time, not an interned name.
    return "".join(list(text))


texts = ["", "a", "ab", "abc", "b", "B", "é", "éa", "zz", "a\x00", "\x7f", "\x80"]
rows = []
for x in texts:
    for y in texts:
        for a, b in ((x, y), (built(x), y), (x, built(y)), (S(x), y), (x, S(y))):
            rows.append((a < b, a <= b, a > b, a >= b))
        assert rows[-1] == rows[-2] == rows[-3] == rows[-4] == rows[-5], (x, y)
print(sum(r[0] for r in rows), sum(r[1] for r in rows), sum(r[2] for r in rows), len(rows))
print(sorted(texts) == sorted(built(t) for t in texts), sorted(texts))
print(sorted(texts, reverse=True))

for bad in (lambda: "a" < 1, lambda: 1 >= "a", lambda: "a" < b"a", lambda: None > "a"):
    try:
        bad()
    except TypeError:
        print("TypeError")

# Tuples: items that are equal by handle, equal by value only, and unequal.
big = 2 ** 40
pairs = [
    ((1, 2), (1, 3)),
    ((1, 2), (1, 2)),
    ((1, 2), (1, 2, 0)),
    ((-5, "a"), (-5, "b")),
    (("name", 1), ("name", 1)),
    (("name", 1), (built("name"), 1)),
    ((built("x"), 2), ("x", 1)),
    ((big, 1), (2 ** 40, 0)),
    ((1, 2.0), (1.0, 2)),
    ((True, 0), (1, False)),
    (((1, 2), 3), ((1, 2), 4)),
    ((1073741823, 0), (-1073741824, 0)),
    ((), ()),
]
for p, q in pairs:
    print(p == q, p != q, p < q, p <= q, p > q, p >= q)
try:
    (1, "a") < (1, 2)
except TypeError:
    print("TypeError")

# Sorts of small ints (both signs, the extremes), texts and tuples, plain,
# reversed and with a key function.
nums = [(i * 7919) % 2003 - 1000 for i in range(400)] + [1073741823, -1073741824, 0]
print(sorted(nums)[:4], sorted(nums)[-4:], sorted(nums, reverse=True)[:3])
print(sorted(nums, key=lambda v: -v)[:3], sorted(nums, key=lambda v: (v % 7, v))[:4])
words = [str(v) for v in nums[:60]]
print(sorted(words)[:5], sorted(words, reverse=True)[:3])
recs = [(v % 5, str(v)) for v in nums[:60]]
print(sorted(recs)[:4], sorted(recs, reverse=True)[:2])


# Tuples of a subclass take the general path; mixed with plain tuples they
# order the same way.
class T(tuple):
    pass


mixed = [T((2, "b")), (1, "z"), T((1, "a")), (2, "a"), T(()), ()]
print([tuple(x) for x in sorted(mixed)], T((1, 2)) < (1, 3), (1, 3) <= T((1, 3)), T((5,)) > T((4, 9)))
try:
    sorted([(1, 2), (1, "x")])
except TypeError:
    print("TypeError")
