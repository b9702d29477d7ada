# The lazy iterators and the built-ins over iterables.
print(list(enumerate("abc")), list(enumerate(["x", "y"], 10)), list(enumerate((), 5)))
print(list(enumerate(["a", "b"], start=-1)), list(enumerate(range(2), 2**30 - 1)))
e = enumerate([1])
print(iter(e) is e, next(e))
print(list(zip([1, 2, 3], "ab")), list(zip()), list(zip(range(3))), list(zip([1], [], [2])))
print(list(zip(*[(1, "a"), (2, "b")])))
z = zip([1, 2])
print(iter(z) is z, next(z))
print(list(map(abs, [-1, 2, -3])), list(map(lambda a, b: a * b, [1, 2, 3], (4, 5))))
print(list(map(lambda *a: sum(a), *[[i, i * 10] for i in range(12)])))
print(list(filter(None, [0, 1, "", "s", None, [], [0], 2.5])), list(filter(lambda x: x % 2, range(10))))
print(list(reversed([1, 2, 3])), list(reversed((1,))), list(reversed(range(1, 7, 2))), list(reversed("abc")))
l = [1, 2]
r = reversed(l)
l.append(3)
print(list(r))
def gen():
    yield 1
    yield 2
print(list(map(str, gen())), list(zip(gen(), gen())), list(enumerate(gen())))
g = map(lambda x: 10 // x, [5, 0, 1])
print(next(g))
try:
    next(g)
except ZeroDivisionError:
    print("ZeroDivisionError from map")
try:
    zip([1], 2)
except TypeError:
    print("zip: TypeError")
try:
    reversed(5)
except TypeError:
    print("reversed: TypeError")

print(all([]), all([1, 2]), all([1, 0]), any([]), any([0, 0]), any([0, 3]), all(x > 0 for x in range(1, 5)))
print(sum([1, 2, 3]), sum([1, 2], 10), sum(()), sum([[1], [2]], []), sum([0.5, 0.25]), sum(range(5), -10))
print(min([3, 1, 2]), max([3, 1, 2]), min(4, 2, 8), max("hello"), min((5,)), max(1, 3, 3.0), max(1, 3.0, 3))
print(min(["ccc", "a", "bb"], key=len), max(["ccc", "a", "bb", "ddd"], key=len), min([], default=5), max([7], default=5))
print(max(range(10), key=lambda x: -abs(x - 4)), min([(2, "b"), (1, "z"), (1, "a")]))
try:
    min([])
except ValueError:
    print("min([]): ValueError")
try:
    max(1, "a")
except TypeError:
    print("max mixed: TypeError")
