# Binary and unary operators on small ints, at the edges of the 31-bit
# range where results must become big integers (and back), mixed with
# floats; comparisons used as values and as conditions of jumps. The
# output must equal CPython's, so errors print their type only.

EDGE = [0, 1, -1, 2, -3, 7, -8, 1000, -1000, 2**29, -(2**29), 2**30 - 1, -(2**30), 2**30, -(2**30) - 1,
        46341, -46341, 32768, 65535]


def show(label, fn):
    try:
        print(label, fn())
    except Exception as e:
        print(label, type(e).__name__)


for a in EDGE:
    for b in EDGE:
        show("%d + %d" % (a, b), lambda: a + b)
        show("%d - %d" % (a, b), lambda: a - b)
        show("%d * %d" % (a, b), lambda: a * b)
        show("%d // %d" % (a, b), lambda: a // b)
        show("%d %% %d" % (a, b), lambda: a % b)
        print(a & b, a | b, a ^ b, a < b, a > b, a <= b, a >= b, a == b, a != b, a is b)

# In-place forms take the same paths.
for a in EDGE:
    for b in (1, -1, 2**30 - 1, -(2**30), 3):
        x = a
        x += b
        y = a
        y -= b
        z = a
        z *= b
        w = a
        w &= b
        v = a
        v |= b
        u = a
        u ^= b
        print(a, b, x, y, z, w, v, u)
        if b != 0:
            q = a
            q //= b
            r = a
            r %= b
            print(q, r)

# Shifts: negative counts raise, counts past the word are clamped or
# promote the value.
for a in (0, 1, -1, 3, -3, 2**29, -(2**29), 2**30 - 1, -(2**30)):
    for n in (0, 1, 2, 29, 30, 31, 32, 40, 100, -1):
        show("%d << %d" % (a, n), lambda: a << n)
        show("%d >> %d" % (a, n), lambda: a >> n)
        s = a
        try:
            s <<= n
            print("<<=", s)
        except ValueError:
            print("<<= ValueError")

# The quotient of two small ints is a float; zero divisors raise.
for a, b in ((1, 4), (3, 4), (-6, 8), (10, 4), (0, 5), (7, -2), (5, 0), (0, 0)):
    show("%d / %d" % (a, b), lambda: a / b)
    try:
        t = a
        t /= b
        print("/=", t)
    except ZeroDivisionError:
        print("/= ZeroDivisionError")

# Floats with floats and with small ints (sums, differences and products
# are exact).
F = [0.0, 0.25, -0.5, 1.5, -2.75, 1024.0, float("inf"), float("-inf")]
for a in F + [0, 3, -2]:
    for b in F + [0, 1, -4]:
        show("%r + %r" % (a, b), lambda: a + b)
        show("%r - %r" % (a, b), lambda: a - b)
        show("%r * %r" % (a, b), lambda: a * b)
        # Quotients are printed truncated to thousandths: the board's
        # floats are single precision.
        show("%r / %r" % (a, b), lambda: int(a / b * 1000))
        print(a < b, a > b, a <= b, a >= b, a == b, a != b)
nan = float("nan")
print(nan < 1, nan > 1, nan <= nan, nan >= 1.0, nan == nan, nan != nan, 1 < nan, 2.0 > nan)
acc = 0.5
acc += 2
acc -= 0.25
acc *= 4
acc /= 2
print(acc)

# Unary operators: -(-2**30) leaves the small-int range.
for a in (0, 1, -1, 2**30 - 1, -(2**30), 2**30, 12, -12):
    print(-a, +a, ~a, not a)
for v in (None, True, False, 0, 5, [], [0], "", "x", 0.0, 2.5):
    print(not v)

# Comparisons as jump conditions, both senses, in while loops, chained and
# combined; the same values used as plain results.
def classify(n):
    out = []
    if n < 0:
        out.append("neg")
    if not n < 0:
        out.append("nonneg")
    if n == 0:
        out.append("zero")
    if n != 0:
        out.append("nonzero")
    if n >= 10 and n <= 20:
        out.append("teens")
    if n > 100 or n < -100:
        out.append("far")
    if 0 < n < 5:
        out.append("small")
    if n is None:
        out.append("none")
    return out


for n in (-1000, -5, 0, 3, 15, 20, 21, 101, 2**30 - 1, -(2**30)):
    print(n, classify(n), n < 3, n >= 3, n == 15, n != 15)

count = 0
i = 2**30 - 5
while i < 2**30 + 2:
    count += 1
    i += 1
print(count, i)
i = -(2**30) + 3
while i > -(2**30) - 3:
    i -= 1
print(i)
