# Searching text: find, rfind, index, rindex, count, in, startswith,
# endswith, over ASCII and multi-byte characters, with start and end.
cases = [
    ("hello world", "o"), ("hello world", "l"), ("hello world", "xyz"),
    ("hello world", ""), ("", ""), ("", "a"), ("aaaa", "aa"),
    ("h\u00e9llo w\u00f6rld \u20ac", "\u00f6"), ("\u20ac\u20ac\u20ac", "\u20ac"),
    ("ab\U0001f600cd\U0001f600", "\U0001f600"), ("ab\U0001f600cd", "cd"),
]
for s, sub in cases:
    print(repr(s), repr(sub), s.find(sub), s.rfind(sub), s.count(sub), sub in s)

s = "ab\u00e9cab\u00e9c"
for start, end in [(None, None), (1, None), (3, None), (-4, None), (0, 3), (2, -1), (5, 2), (-100, 100), (8, None)]:
    print(start, end, s.find("ab", start, end), s.rfind("\u00e9", start, end), s.count("c", start, end))

print("a-b-c".index("-"), "a-b-c".rindex("-"), "a-b-c".index("-", 2))
for args in [("x",), ("-", 4), ("-", 0, 1)]:
    try:
        "a-b-c".index(*args)
    except ValueError as e:
        print("index ValueError", e)
    try:
        "a-b-c".rindex(*args)
    except ValueError as e:
        print("rindex ValueError", e)

# count is non-overlapping; an empty needle counts the gaps.
print("aaaaa".count("aa"), "\u00e9\u00e9\u00e9".count(""), "abc".count("", 1), "abcabc".count("bc", 2))

for s in ["hello.py", "\u00e9t\u00e9", "", "py"]:
    print(repr(s), s.startswith("he"), s.endswith(".py"), s.startswith(""), s.endswith(""),
          s.startswith(("x", "\u00e9")), s.endswith(("py", "\u00e9")), s.startswith("t", 1),
          s.endswith("t", 0, 2))

print(b"hello".find(b"l"), b"hello".rfind(b"l"), b"hello".count(b"l"), b"ll" in b"hello", 101 in b"hello")
print(b"\xff\xfe\xff".find(b"\xfe"), b"abc".startswith(b"ab"), b"abc".endswith((b"x", b"bc")))
print(b"a\xc3\xa9b".index(b"b"), b"abcabc".rindex(b"c", 0, 4))
