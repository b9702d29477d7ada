# strip family, replace, case, character classes and center.
for t in ["", "  ", "  a b  ", "\t\n\r\x0b\x0cx\x0c", "xxhixx", "\u00e9\u00e9h\u00e9", "\u20acab\u20ac"]:
    print(repr(t), repr(t.strip()), repr(t.lstrip()), repr(t.rstrip()), repr(t.strip("x")),
          repr(t.strip("\u00e9")), repr(t.rstrip("\u20acb")), repr(t.lstrip(None)))
print(b"  ab ".strip(), b"xxaxx".strip(b"x"), b"\xffa\xff".strip(b"\xff"), b"  ".strip())

s = "hello"
print(s.strip() is s, s.replace("z", "q") is s, s.replace("l", "L", 0) is s)

cases = [
    ("hello", "l", "L"), ("hello", "l", ""), ("hello", "", "-"), ("", "", "-"), ("", "a", "b"),
    ("aaa", "a", "bb"), ("aaaa", "aa", "x"), ("a\u00e9a", "\u00e9", "\u20ac\u20ac"), ("\u00e9\u20ac", "", "|"),
    ("abcabc", "abc", ""),
]
for t, old, new in cases:
    print(repr(t), repr(t.replace(old, new)), repr(t.replace(old, new, 1)), repr(t.replace(old, new, 2)),
          repr(t.replace(old, new, -1)))
print(b"a.b.c".replace(b".", b"::"), b"abc".replace(b"", b"-"), b"abc".replace(b"", b"-", 2))

for t in ["Hello World 123", "", "ABC", "abc", "123", " \t", "a1", "A1b"]:
    print(repr(t), t.lower(), t.upper(), t.isspace(), t.isalpha(), t.isdigit(), t.isupper(), t.islower())
print(b"MiXeD".lower(), b"MiXeD".upper(), b"12".isdigit(), b"ab".isalpha(), b" ".isspace(), b"AB".isupper())

# Even widths only: the odd case places the extra space by a rule of its own.
for t in ["", "a", "ab", "abc", "abcd"]:
    print(repr(t.center(4)), repr(t.center(6)), repr(t.center(2)), repr(t.center(-1)))
print(b"ab".center(6))
