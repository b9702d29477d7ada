# range: lengths, truth, indexing, slicing, printing, attributes and
# iteration outside for-loops.
for args in [(10,), (0,), (-3,), (2, 8), (8, 2), (10, 0, -3), (0, 10, 3), (0, 9, 3), (-5, 5, 2), (5, -5, -4)]:
    r = range(*args)
    print(r, len(r), bool(r), list(r), r.start, r.stop, r.step)
r = range(0, 10, 3)
print(r[0], r[-1], r[2], r[1:], r[::-1], r[1:3], r[::2], r[3:1], list(r[::-1]))
print(range(10)[-3:], range(10)[::-2], list(range(10)[::-2]), range(5)[10:], list(range(5)[10:]))
try:
    r[4]
except IndexError:
    print("index: IndexError")
try:
    range(1, 2, 0)
except ValueError:
    print("step 0: ValueError")
print(6 in r, 7 in r, list(reversed(range(4))), sum(range(101)), max(range(7)))
it = iter(range(3))
print(next(it), next(it), next(it))
try:
    next(it)
except StopIteration:
    print("StopIteration")
x = range(3)
print([(i, j) for i in x for j in x if i < j])
big = range(2**30 - 2, 2**30 + 1)
print(list(big), len(big))
print(list(range(2**31 - 11, 2**31 - 1, 6)), list(range(-2**31 + 3, -2**31, -2)))
print(bool(range(-2**31, 2**31 - 1)), range(-2**31, 2**31 - 1)[2**31 - 1])
