# Tuples: construction, printing, operators, comparisons, hashing, slicing
# and the count and index methods.
print((), (1,), (1, 2), ((1,), [2], "s"), tuple(), tuple([1, 2]), tuple(range(6)), tuple("ab"))
t = (1, 2)
empty = ()
print(tuple(t) is t, empty is tuple(), t * 0 == (), (1, 2) * 2, 2 * (0,), t + (3,), t + ())
print(t * -1, len(t * 3), len(()), bool(()), bool((0,)))
u = t
u += (3,)
print(t, u, u is t)
print((1, 2) < (1, 2, 0), (1, 3) > (1, 2, 9), (1, 2) <= (1, 2), (2,) >= (1, 9), (1, 2) == (1, 2))
print((1, 2) == [1, 2], (1, 2) != [1, 2], () == (), (1, (2, 3)) == (1, (2, 3)))
print(2 in (1, 2), 5 in (1, 2), 5 not in (1, 2))
try:
    (1,) < [1]
except TypeError:
    print("tuple < list: TypeError")
try:
    (1,) + [1]
except TypeError:
    print("tuple + list: TypeError")
try:
    t[0] = 5
except TypeError:
    print("store: TypeError")
try:
    t[2]
except IndexError:
    print("index: IndexError")
print(hash((1, "a", (2,))) == hash((1, "a", (2,))), hash(()) == hash(()))
d = {(1, 2): "pair", (): "empty"}
print(d[(1, 2)], d[()])
try:
    hash((1, []))
except TypeError:
    print("unhashable item: TypeError")
v = (3, 1, 3, 2, 3)
print(v.count(3), v.count(9), v.index(3), v.index(3, 1), v.index(3, -2), v[1:3], v[-1], v[:-3])
try:
    v.index(9)
except ValueError:
    print("index: ValueError")
a, b = (1, 2)
print(a, b)
print(tuple(x * x for x in range(4)))
