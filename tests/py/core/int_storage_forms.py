# Big integers that fit 64 bits are stored in one block by arithmetic, while
# parsing and results beyond 64 bits store a separate digit block. The same
# value must behave the same whichever way it was made: equal, same hash
# (dict and set lookups across the two), same order, text, bytes, bits,
# float value, and the same results from every operator.

BOUNDS = [2**30, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**47 + 12345, 2**48, 2**62, 2**63 - 1, 2**63,
          2**64 - 1, 2**64, 2**64 + 1]


def by_arith(v):
    # Small ints combined until the value leaves the small range.
    neg = v < 0
    v = -v if neg else v
    r = 0
    for shift in range(0, 72, 24):
        r = r + ((v >> shift) & 0xffffff) * (1 << shift)
    return -r if neg else r


def by_parse(v):
    return int(str(v))


def by_wide(v):
    # Through a value wider than 64 bits and back.
    return (v * 2**80) >> 80


VALUES = []
for b in BOUNDS:
    for v in (b, -b, b - 1, -(b - 1)):
        if v not in VALUES:
            VALUES.append(v)

MAKERS = [("arith", by_arith), ("parse", by_parse), ("wide", by_wide)]

# Equal, same hash, found across forms in a dict and a set.
table = {}
for v in VALUES:
    table[by_parse(v)] = v
members = set(by_wide(v) for v in VALUES)
for v in VALUES:
    forms = [make(v) for _, make in MAKERS]
    assert all(f == v for f in forms), v
    assert len(set(hash(f) for f in forms)) == 1, v
    assert all(table[f] == v for f in forms), v
    assert all(f in members for f in forms), v
print("lookups", len(table), len(members))

# Unary operators, conversions and queries, per form.
for v in VALUES:
    rows = []
    for name, make in MAKERS:
        x = make(v)
        rows.append((str(x), repr(-x), ~x, abs(x), bool(x), x.bit_length(), float(x), hex(x), "%x" % x,
                     "{:,}".format(x), "{:>30}".format(x), abs(x).to_bytes(10, "big"),
                     int.from_bytes(abs(x).to_bytes(10, "little"), "little")))
    assert rows[0] == rows[1] == rows[2], v
    print(rows[0][:6], rows[0][7])

# Binary operators between every pair of values, with the left and the right
# operand in each form: the results must agree with the reference.
OPS = [("+", lambda a, b: a + b), ("-", lambda a, b: a - b), ("*", lambda a, b: a * b),
       ("//", lambda a, b: a // b), ("%", lambda a, b: a % b), ("&", lambda a, b: a & b),
       ("|", lambda a, b: a | b), ("^", lambda a, b: a ^ b), ("<", lambda a, b: a < b),
       ("<=", lambda a, b: a <= b), ("==", lambda a, b: a == b), ("divmod", divmod),
       (">> 3", lambda a, b: a >> 3), ("<< 5", lambda a, b: a << 5)]
checks = 0
sums = {}
for a in VALUES:
    for b in VALUES[::3]:
        for label, op in OPS:
            want = op(a, b)
            for _, ma in MAKERS:
                for _, mb in MAKERS:
                    got = op(ma(a), mb(b))
                    assert got == want, (label, a, b)
                    checks += 1
            parts = want if isinstance(want, tuple) else (want,)
            for part in parts:
                sums[label] = (sums.get(label, 0) * 31 + (int(part) & 0xffffff)) & 0x3fffffff
print("operators", checks)
for label, _ in OPS:
    print(label, sums[label])

# Mixed with small ints and compared with floats, and as the masked running checksum that
# programs often compute (each step leaves the small range, the mask brings
# it back).
h = 0
for i in range(2000):
    h = (h * 31 + i * 7919 + 12345) & 0x3fffffff
print("checksum", h)
x = by_arith(2**40 + 3)
# The board's floats are single precision: only comparisons are printed.
print(x > 1e12, x < 2.0**41, x - 3 == 2.0**40, pow(x, 2), x**3 % 1000003, round(x, -3))
