# Code-point indexing, slicing, length and iteration of text; byte
# indexing of bytes.
s = "a\u00e9\u20ac\U0001f600z"
print(len(s), len(s.encode()), [s[i] for i in range(len(s))], [s[-i] for i in range(1, len(s) + 1)])
print(s[1:3], s[-3:], s[:-2], s[2:2], s[4:1], s[-100:100], s[3:], s[:0], s[:], s[5:], s[6:])
print(s[1:None], s[None:2], s[True:], s[False:2])
print(list(s), [c for c in "\u00e9\u00e8"], list(""), "".join(reversed(list(s))))
for i in [5, -6, 100, -100]:
    try:
        s[i]
    except IndexError as e:
        print("IndexError", e)
print(bool(""), bool("\u00e9"), bool(" "), len(""), len("\u00e9\u00e9"))

t = "\u00e9" * 3
print(t[-1], t[0], t[1:], len(t))
try:
    t[3]
except IndexError as e:
    print("IndexError", e)

b = b"ab\xff\x00c"
print(len(b), b[0], b[2], b[-1], b[1:3], b[-2:], b[:], b[4:1], b[10:], list(b), bool(b""), bool(b"\x00"))
try:
    b[5]
except IndexError:
    print("bytes IndexError")

# Immutable.
for target in ("abc", b"abc"):
    try:
        target[0] = "x"
    except TypeError:
        print("TypeError on assignment", target.__class__.__name__)

it = iter("\u00e9x")
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print("end")
