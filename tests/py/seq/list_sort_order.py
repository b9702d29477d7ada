# Items with equal keys: the quicksort on the last element does not keep
# their order, in either direction (CPython's sort is stable).
pairs = [(0, "a"), (0, "b"), (1, "c")]
pairs.sort(key=lambda p: p[0], reverse=True)
print(pairs)
two = [(1, "a"), (1, "b")]
two.sort(key=lambda p: p[0])
print(two)
print(sorted([(2, "x"), (1, "a"), (1, "b"), (1, "c")], key=lambda p: p[0], reverse=True))
# Keys are not cached: one call per pivot and one per visited item.
n = 0
def key(x):
    global n
    n += 1
    return x
sorted([5, 3, 8, 1, 9, 2], key=key)
print(n)
# expect: [(1, 'c'), (0, 'b'), (0, 'a')]
# expect: [(1, 'b'), (1, 'a')]
# expect: [(2, 'x'), (1, 'a'), (1, 'b'), (1, 'c')]
# expect: 13
