# bytearray: construction, indexing and slicing, slice assignment that grows
# and shrinks, append/extend, the operators, the methods shared with bytes,
# iteration and printing.
print(bytearray(), bytearray(3), bytearray(b"abc"), bytearray([0, 127, 255]), bytearray("h\u00e9", "utf-8"))
print(bytearray(range(5)), bytearray(x for x in (1, 2, 3)), bytearray(memoryview(b"mv")))

b = bytearray(b"hello world")
print(len(b), b[0], b[-1], b[4], b[1:4], b[:0], b[-5:], b[::1], b[100:])
b[0] = 72
b[-1] = 68
print(b)
for bad in (11, -12):
    try:
        b[bad]
    except IndexError:
        print("IndexError", bad)

# Slice assignment: same length, growing, shrinking, empty, at the ends.
cases = [
    (slice(0, 5), b"HELLO"),
    (slice(0, 1), b"<<<"),
    (slice(2, 8), b""),
    (slice(0, 0), b"[["),
    (slice(100, 200), b"]]"),
    (slice(-2, None), bytearray(b"!")),
    (slice(None, None), b"fresh"),
    (slice(3, 1), b"-"),
]
for s, v in cases:
    b[s] = v
    print(b, len(b))

# Growth by append and extend, with every kind of argument.
g = bytearray()
for i in range(20):
    g.append(i * 13 % 256)
print(list(g))
g.extend(b"xyz")
g.extend(bytearray(b"12"))
g.extend([65, 66])
g.extend(range(3))
g.extend(memoryview(b"mv"))
g.extend(g)
print(len(g), list(g[-30:]))
g += b"++"
g += memoryview(b"!")
print(g[-5:])

# Operators.
x = bytearray(b"ab")
print(x + b"cd", x + bytearray(b"ef"), x * 3, 3 * x, x * 0, x * -1)
y = x
y *= 4
print(x, y is x)
y *= 1
print(x)
print(b"b" in x, b"ba" in x, b"" in x, bytearray(b"abab") in x, b"c" in x)
print(x == b"abababab", x == bytearray(b"abababab"), x != b"ab", x == [97], x == None)
print(bytearray(b"abc") < b"abd", bytearray(b"abc") <= b"abc", bytearray(b"b") > b"abc", bytearray(b"ab") >= b"abc")
print(bool(bytearray()), bool(bytearray(1)), len(bytearray(7)))

# Shared methods give bytearrays.
m = bytearray(b"  Split these words  ")
print(m.split(), m.strip(), m.upper(), m.lower(), m.find(b"these"), m.count(b" "), m.replace(b"e", b"E"))
print(m.startswith(b"  S"), m.endswith(b"s  "), m.index(b"w"), m.rfind(b" "))
print(bytearray(b",").join([b"a", bytearray(b"b")]), bytearray(b"a\nb").splitlines(), bytearray(b"abc").center(7))
print(bytearray(b"\x00\xffA").hex(), bytearray.fromhex("de ad be ef"), bytearray(b"caf\xc3\xa9").decode())
print(bytearray(b"12").isdigit(), bytearray(b"ab").isalpha(), bytearray(b" ").isspace())

# Iteration, conversions and repr.
print(list(bytearray(b"\x01\x02\xff")), bytes(bytearray(b"copy")), tuple(bytearray(2)))
print(repr(bytearray(b"q'\"\t\n\\\x7f")), str(bytearray(b"s")))
print(sum(bytearray(range(100))), max(bytearray(b"hello")), sorted(bytearray(b"cab")))
