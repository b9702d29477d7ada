# Ordering of tuples and lists decided at the first unequal pair of items,
# for items of the kinds that are compared directly (small ints, interned
# and heap strs) and for others (floats, big ints, bools, nested tuples).
heap_ab = "".join(["a", "b"])
pairs = [
    ((1, "b"), (1, "a")),
    ((1, "a"), (2, "a")),
    ((-5, 0), (-5, 0)),
    ((1, 2), (1, 2, 0)),
    (("ab", 1), (heap_ab, 2)),
    ((heap_ab, "x"), ("ab", "x")),
    (("abc",), ("abd",)),
    (("\x80",), ("\x7f",)),
    (("a",), ("",)),
    ((1,), (1.5,)),
    ((2,), (True,)),
    ((1 << 40, 0), (1 << 40, -1)),
    (((1, "a"), 0), ((1, "b"), 0)),
    ((), (0,)),
]
for a, b in pairs:
    print([a < b, a <= b, a > b, a >= b, a == b, a != b],
          [list(a) < list(b), list(a) >= list(b), list(a) == list(b)])
for a, b in (((1, "a"), ("a", 1)), ([None], [None, 1]), ([None], [0])):
    try:
        print(a < b)
    except TypeError:
        print("TypeError")
print(sorted([(3, "b"), (1, "z"), (3, "a"), (1, heap_ab), (1, "ab")]))
