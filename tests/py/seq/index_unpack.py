# Subscripts of lists and tuples by ints (negative, out of range, bools,
# big ints, subclasses that override them), stores and deletions, and
# unpacking of tuples and lists of every fitting and unfitting length. The
# output must equal CPython's, so errors print their type only.


def attempt(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__)


lst = [10, 20, 30, 40]
tup = (1, 2, 3)
for i in (0, 1, 3, 4, -1, -4, -5, 2**30 - 1, -(2**30), 2**30, True, False):
    attempt("list[%r]" % i, lambda: lst[i])
    attempt("tuple[%r]" % i, lambda: tup[i])
attempt("list['a']", lambda: lst["a"])
attempt("list[1.0]", lambda: lst[1.0])
attempt("[][0]", lambda: [][0])
attempt("()[-1]", lambda: ()[-1])

work = list(range(6))
for i, v in ((0, "a"), (-1, "z"), (3, "m"), (-6, "first"), (True, "one")):
    work[i] = v
print(work)
for i in (6, -7, 2**30):
    try:
        work[i] = 0
    except IndexError:
        print("store", i, "IndexError")
try:
    tup[0] = 5
except TypeError:
    print("tuple store TypeError")
del work[-1]
del work[0]
print(work)
try:
    del work[10]
except IndexError:
    print("del IndexError")

# Items read in a loop while the list changes length.
grow = [0]
for i in range(5):
    grow.append(grow[i] + grow[-1] + 1)
print(grow, grow[-1], grow[len(grow) - 1])


class Shifted(list):
    def __getitem__(self, i):
        return "item %r" % (i,)

    def __setitem__(self, i, v):
        print("set", i, v)


class Pair(tuple):
    def __getitem__(self, i):
        return -1


s = Shifted([1, 2, 3])
s[0] = 7
print(s[0], s[-1], list(s))
p = Pair((5, 6))
print(p[0], p[1], tuple(p))

# Unpacking.
a, b = (1, 2)
c, d, e = [3, 4, 5]
(f,) = [6]
() = ()
[] = []
print(a, b, c, d, e, f)
for seq in ((1,), (1, 2), (1, 2, 3), [1], [1, 2], [1, 2, 3], "xy", range(2), iter([7, 8])):
    try:
        x, y = seq
        print("unpacked", x, y)
    except ValueError:
        print("ValueError", type(seq).__name__)
x, y = y, x
print(x, y)


class Swapped(tuple):
    def __iter__(self):
        return iter(("late", "first"))


m, n = Swapped((1, 2))
print(m, n)
head, *rest = [1, 2, 3]
print(head, rest)
