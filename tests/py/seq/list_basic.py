# List methods, growth and shrinking through the methods, operators and
# comparisons.
l = []
for i in range(20):
    l.append(i * i)
print(l, len(l))
while len(l) > 3:
    l.pop()
print(l, l.pop(0), l)
l.insert(-100, "front")
l.insert(100, "back")
l.insert(1, "second")
l.insert(-1, "before-last")
print(l)
l.remove("second")
print(l, l.index("back"), l.count(1), l.count(4))
try:
    l.remove("missing")
except ValueError:
    print("remove: ValueError")
try:
    [].pop()
except IndexError:
    print("pop empty: IndexError")
try:
    [1, 2].pop(5)
except IndexError:
    print("pop range: IndexError")
try:
    l.index(1, 100)
except ValueError:
    print("index beyond the end: ValueError")
print([1, 2, 3, 2, 1].index(2, 2), [1, 2, 3, 2, 1].index(1, -2, 5))

a = [3, 1, 2]
b = a.copy()
a.reverse()
print(a, b, a is b)
b.clear()
print(b, len(b), bool(b), bool(a))

e = [1, 2]
e.extend(e)
e.extend((7, 8))
e.extend(range(2))
e += "ab"
print(e)
print([1, 2] + [3], [1, 2] * 3, 3 * [0], [1] * 0, [1, 2] * -1)
x = [1]
y = x
x += [2]
print(x is y, y)

print([1, 2] < [1, 2, 0], [1, 2] > [1, 1, 5], [1, 2] <= [1, 2], [2] >= [1, 9])
print([1, 2] == [1, 2], [1, 2] == (1, 2), [1, 2] != (1, 2), [] == [])
print(2 in [1, 2], 5 in [1, 2], 5 not in [1, 2])
print([[1, 2], [3]] == [[1, 2], [3]], [[1], [2]] < [[1], [3]])
try:
    [1] < (1,)
except TypeError:
    print("list < tuple: TypeError")
try:
    [1] + (2,)
except TypeError:
    print("list + tuple: TypeError")
try:
    hash([])
except TypeError:
    print("hash(list): TypeError")

m = [0, 1, 2]
m[0] = "zero"
m[-1] = "two"
del m[1]
print(m)
try:
    m[5]
except IndexError:
    print("index: IndexError")
try:
    m[5] = 1
except IndexError:
    print("store: IndexError")

print(list(), list((1, 2)), list(range(3)), list("hi"), list({1: 2}))
print([[]] * 2, [None, True, 1.5, "s", (1,), []])

it = iter([1])
n = [1]
for v in n:
    if v < 4:
        n.append(v + 1)
print(n)
