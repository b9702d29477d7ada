# split, rsplit, splitlines, join, partition and rpartition.
texts = ["", "   ", "a", " a b  c ", "a,b,,c", ",a,", "one  two\tthree\nfour", "\u00e9 \u20ac  x"]
for t in texts:
    print(repr(t), t.split(), t.split(None, 1), t.split(","), t.split(",", 1), t.rsplit(",", 1),
          t.split(" "), t.rsplit(" ", 2), t.split(None, 0))

print("a--b--c".split("--"), "a--b--c".rsplit("--", 1), "a--b--c".rsplit("--", 0), "a--b--c".rsplit("--", -1))
print("x\u20acy\u20acz".split("\u20ac"), "x\u20acy\u20acz".rsplit("\u20ac", 1))
print(b"a b  c".split(), b"a,b".split(b","), b"1.2.3".rsplit(b".", 1))

for t in ["", "a", "a\n", "a\nb", "a\r\nb\rc\n\nd", "\n", "\r\n\r\n", "x\ry"]:
    print(repr(t), t.splitlines(), t.splitlines(True), t.splitlines(keepends=True))
print(b"a\nb\r\n".splitlines(), b"a\nb\r\n".splitlines(True))

print(",".join([]), ",".join(["a"]), ",".join(["a", "b", "c"]), "".join(["x", "y"]))
print("-".join(("\u00e9", "\u20ac")), "-".join(c for c in "abc"), "".join("xyz"), ", ".join({"k": 1}))
print(b"".join([b"a", b"b"]), b", ".join((b"1", b"2")), b"".join([]))
print(repr("".join(["", ""])), repr(" ".join([""])))

for t in ["a=b=c", "abc", "=", "x\u00e9=\u20ac"]:
    print(repr(t), t.partition("="), t.rpartition("="))
print(b"k:v:w".partition(b":"), b"k:v:w".rpartition(b":"), b"kvw".partition(b":"), b"kvw".rpartition(b":"))

for f in (lambda: "a".split(""), lambda: "a".rsplit("", 1), lambda: "a".partition(""),
          lambda: b"a".rpartition(b"")):
    try:
        f()
    except ValueError as e:
        print("ValueError", e)
