# Short cuts for common cases must give what the general paths give:
# single-byte separators and needles around the lengths where the scans
# change strategy, character counts of mixed text, "%s" of str arguments,
# bytes made from lists and tuples, and bytes indexed by small ints.

# split with a one-byte separator, with and without a limit.
for n in (0, 1, 3, 4, 5, 15, 16, 17, 31, 33, 70):
    for gap in (1, 2, 5, 17, 40):
        t = "".join(" " if i % gap == gap - 1 else chr(97 + i % 26) for i in range(n))
        counts = [len(t.split(" ", k)) for k in (-3, -1, 0, 1, 2, 7)]
        print(n, gap, t.split(" ") == t.split(" ", -1), counts, t.split(" ", 2)[-1][:5])
print("\u00e9x\u00e9y\u00e9".split("\u00e9"), "a\u00e9b".split("\xa9"[0]), ",,,".split(","), ",,,".split(",", 1))
print(b"1,2,,3".split(b","), b",".split(b",", 0), bytearray(b"a b").split(b" "))

# find, index, count, replace and "in" with one-byte and longer needles.
for n in (1, 15, 16, 17, 40):
    t = "-" * (n - 1) + "x" + "-" * 3
    print(n, t.find("x"), t.find("x-"), t.find("x--"), t.find("y"), t.rfind("-"), t.index("x"),
          t.count("-"), "x-" in t, t.replace("x", "Y").find("Y"), t.find("x", n), t.find("-x", 2))
print(b"abc" * 7 + b"z" in b"abc" * 9, (b"abc" * 7).find(b"c", 19), (b"q" * 30 + b"pq").find(b"pq"))

# Character counts of text mixing one- to four-byte characters.
parts = ["a", "\u00e9", "\u20ac", "\U0001f600", "z", "\x7f", "\u00df"]
total = 0
for n in range(0, 45):
    for k in range(3):
        s = "".join(parts[(j * (k + 2) + j // 3) % len(parts)] if (j + k) % 5 else "q" for j in range(n))
        total = total * 3 + len(s) + len(s[1:]) + len("%-30s|" % s) + len("{:>40}".format(s))
print(total & 0x3fffffff)

# %s of str arguments: width, precision, alignment, non-ASCII text.
for fmt in ("%s", "%5s", "%-5s|", "%.2s", "%8.3s|", "%-8.1s|", "%*s", "%-*s|"):
    args = ("ab\u00e9\u20acz",) if "*" not in fmt else (7, "\u00e9t\u00e9")
    print(repr(fmt % args), repr(fmt % (args[:-1] + ("",))))
print("%s|%s|%r" % ("x", "", "y"), "%s" % "%s", b"%s" % b"raw")

class S(str):
    def __str__(self):
        return "custom"
print("%s %5s" % (S("text"), S("t")))

# bytes from lists and tuples of ints, and the errors of bad items.
for seq in ([], [0, 255, 16], (1, 2, 3), [65] * 40, (True, 2), [7, 300], [-1], [1, 2.0], [3, "a"]):
    try:
        b = bytes(seq)
        print(b, len(b), hash(b) == hash(bytes(b)), b == bytes(list(b)), {b: 1}.get(bytes(seq)))
    except (ValueError, TypeError, OverflowError) as e:
        print(type(e).__name__)

# bytes indexed by small ints, from either end, and out of range.
data = bytes(range(10, 30))
print([data[i] for i in (0, 1, 19, -1, -20)], data[True])
for i in (20, -21, 100):
    try:
        data[i]
    except IndexError as e:
        print("IndexError", i)
try:
    data["1"]
except TypeError:
    print("TypeError")

# Plain fields of str.format and f-strings with str and small-int arguments.
for v in (0, 7, -7, 1073741823, -1073741824, 2 ** 40, "", "t\u00e9xt", S("sub"), 1.5, True, None):
    print("{}|{}|{!s}|{!r}".format(v, [v], v, v), f"<{v}>{v!r}")
print("{0}{1}{0}".format("ab", -3), "{x}-{y}".format(x="k", y=12))

# Integer fields: a small int in plain decimal takes a short way to its
# padded digits; signs, prefixes, grouping, precision, zero fill after the
# sign and big ints take the general one. Every combination must agree.
int_values = [0, 1, -1, 7, -42, 1234, -99999, 1073741823, -1073741824, 2**31, -(2**40)]
percent_forms = ["%d", "%i", "%u", "%5d", "%-5d", "%05d", "%-05d", "%+d", "% d", "%.0d", "%.1d", "%.3d",
                 "%8.3d", "%-8.3d", "%08.3d", "%x", "%#x"]
format_forms = ["{}", "{:d}", "{:n}", "{:5}", "{:<5}", "{:>5}", "{:^5}", "{:05}", "{:<05}", "{:^05}", "{:=5}",
                "{:=05}", "{:x<6}", "{:*^9}", "{:0>7}", "{:+}", "{: }", "{:,}", "{:_}", "{:08,}", "{:#x}", "{:b}",
                "{:-^12}", "{:1}"]
for v in int_values:
    print(v, [f % v for f in percent_forms])
    print(v, [f.format(v) for f in format_forms], f"{v:>6}|{v:<6}|{v:^6}|{v:06}|{v}")
