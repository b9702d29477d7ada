# Concatenation, repetition, comparison, hashing and membership.
a = "abc"
print(a + "def", "" + a is a, a + "" is a, a * 3, 3 * a, a * 0, a * -2, "\u00e9" * 2, "" * 5)
s = "x"
s += "y"
s *= 2
print(s)
for x, y in [("a", "b"), ("abc", "abd"), ("ab", "abc"), ("", "a"), ("b", "abc"), ("\u00e9", "z"), ("same", "same")]:
    print(repr(x), repr(y), x < y, x <= y, x > y, x >= y, x == y, x != y)
print(b"a" < b"b", b"ab" < b"abc", b"\xff" > b"a", b"x" == b"x", b"x" != b"y", b"" <= b"")
print("abc" == b"abc", b"abc" == "abc", "1" == 1, "abc" != b"abc")
print("bc" in "abcd", "" in "", "\u00e9" in "caf\u00e9", "x" not in "abc", b"" in b"a")
k = "key" + "name"
print(hash(k) == hash("keyname"), {k: 1}["keyname"], {"keyname": 2}[k], hash(b"ab") == hash(b"a" + b"b"))
print(sorted(["b", "a", "\u00e9", "B", ""]), max("abc"), min("cab"))
for f in (lambda: "a" + 1, lambda: "a" * "b", lambda: "a" < 1, lambda: b"a" + 1, lambda: 1 in "abc"):
    try:
        f()
    except TypeError:
        print("TypeError")
