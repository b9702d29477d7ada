# Calls of closures and plain functions with every way of passing values:
# few and many closed-over variables, defaults filled in, keywords,
# *args and **kwargs, parameters that are themselves closed over (cells),
# recursion through a closure, generator closures, and binding errors. The
# output must equal CPython's, so errors print their type only.


def attempt(label, fn):
    try:
        print(label, fn())
    except TypeError:
        print(label, "TypeError")


def make(base):
    k1, k2, k3, k4, k5, k6 = base, base + 1, base + 2, base + 3, base + 4, base + 5

    def small(x):
        return x + base

    def many(x, y=100, z=1000):
        return (k1, k2, k3, k4, k5, k6, x, y, z)

    def star(x, *rest, **named):
        return (k1, x, rest, sorted(named.items()))

    def kwonly(x, *, scale=2):
        return k6 * scale + x

    return small, many, star, kwonly


small, many, star, kwonly = make(10)
print(small(1), small(x=2))
print(many(1), many(1, 2), many(1, 2, 3), many(1, z=3), many(y=5, x=6))
print(star(1), star(1, 2, 3), star(1, a=4), star(*(7, 8), **{"b": 9}))
print(kwonly(1), kwonly(1, scale=3))
attempt("many()", lambda: many())
attempt("many(1, 2, 3, 4)", lambda: many(1, 2, 3, 4))
attempt("many(1, x=2)", lambda: many(1, x=2))
attempt("small(1, q=2)", lambda: small(1, q=2))
attempt("kwonly(1, 2)", lambda: kwonly(1, 2))


# Parameters closed over by an inner function live in cells.
def counter(start, step=1):
    def bump():
        nonlocal start
        start += step
        return start
    return bump


c = counter(5)
d = counter(0, 10)
print(c(), c(), d(), c(), d())


def adder(a, b, c):
    def get():
        return a * 100 + b * 10 + c
    a += 1
    return get


print(adder(1, 2, 3)(), adder(*[4, 5, 6])())


# Recursion through a closure with many cells, as in a backtracking search.
def solve(n):
    cols = [False] * n
    d1 = [False] * (2 * n)
    d2 = [False] * (2 * n)
    found = [0]
    placed = []

    def place(row):
        if row == n:
            found[0] += 1
            return
        for col in range(n):
            if not cols[col] and not d1[row + col] and not d2[row - col + n]:
                cols[col] = d1[row + col] = d2[row - col + n] = True
                placed.append(col)
                place(row + 1)
                placed.pop()
                cols[col] = d1[row + col] = d2[row - col + n] = False

    place(0)
    return found[0]


print([solve(n) for n in range(1, 8)])


# Generator closures and methods.
def evens(limit):
    step = 2

    def gen(start=0):
        v = start
        while v < limit:
            yield v
            v += step
    return gen


g = evens(9)
print(list(g()), list(g(3)), sum(g(start=1)))


class Acc:
    def __init__(self, start):
        self.total = start

    def add(self, a, b=0, *more):
        self.total += a + b + sum(more)
        return self.total


acc = Acc(1)
bound = acc.add
print(acc.add(1), bound(2, 3), bound(1, 1, 1, 1), Acc.add(acc, 10), acc.total)
attempt("bound()", lambda: bound())
