# Each call starts with its parameters bound in order and every other local
# unbound, whatever an earlier call left in the same stack memory: functions
# of 0 to 4 parameters (with and without defaults) first fill all their
# locals, then are called again reading a local before assigning it.


def zero(read):
    if read == 1:
        return p
    if read == 2:
        return q
    p = 10
    q = 20
    return p + q


def one(a, read=0):
    if read:
        return r
    r = a * 2
    return r


def two(a, b):
    if a is None:
        return x
    x = a - b
    y = x * 3
    return (a, b, x, y)


def three(a, b, c):
    if c == "read":
        return z
    z = [a, b, c]
    w = len(z)
    return z, w


def four(a, b, c, d):
    if d == "read":
        return v
    v = a + b + c + d
    return v


def attempt(fn, *args):
    try:
        return fn(*args)
    except NameError:
        return "unbound"


print(zero(0), attempt(zero, 1), attempt(zero, 2), zero(0))
print(one(4), attempt(one, 4, 1), one(5))
print(two(7, 2), attempt(two, None, 1), two(3, 9))
print(three(1, 2, 3), attempt(three, 1, 2, "read"), three("a", "b", "c"))
print(four(1, 2, 3, 4), attempt(four, 1, 2, 3, "read"), four(5, 6, 7, 8))


# Deep and alternating calls reuse the same stack memory with other shapes.
def depth(n, acc):
    if n == 0:
        return acc
    tmp = acc + n
    return depth(n - 1, tmp)


for n in (5, 0, 12):
    print(depth(n, 0), attempt(two, None, n), three(n, n, n)[1])

# Wrong argument counts still report as before.
for fn, args in ((two, (1,)), (two, (1, 2, 3)), (zero, ()), (three, (1, 2))):
    try:
        fn(*args)
    except TypeError:
        print("TypeError", fn.__name__, len(args))
