# StringIO and BytesIO: reading, writing, seeking and the views of the data.
import io

# Reading in pieces, to the end and past it.
f = io.StringIO("hello world\n")
print(repr(f.read(5)), repr(f.read(0)), repr(f.read(1)), repr(f.read()), repr(f.read()), repr(f.read(3)))
print(f.tell())

# Writing at the position: overwriting, then extending.
f = io.StringIO("hello world")
print(f.seek(6))
print(f.write("WORLD and more"))
print(repr(f.getvalue()), f.tell())
print(f.seek(0), repr(f.read(5)))
f.write("!!")
print(repr(f.getvalue()))

# An empty stream, written piecewise; getvalue does not move the position.
f = io.StringIO()
for word in ["one", " ", "two", " ", "three"]:
    f.write(word)
print(repr(f.getvalue()), f.tell(), repr(f.read()))
f.seek(0)
print(repr(f.read()))

# Writing never changes the string the stream was made from.
s = "shared text"
f = io.StringIO(s)
f.write("SHARED")
print(repr(s), repr(f.getvalue()))
b = b"shared bytes"
g = io.BytesIO(b)
g.seek(7)
g.write(b"BYTES")
print(b, g.getvalue())

# Seeking: from the start, from the position, from the end.
g = io.BytesIO(b"0123456789")
print(g.seek(3), g.seek(2, 1), g.seek(-4, 2), g.seek(0, 2), g.seek(5, 2), g.tell())
g.seek(3)
print(g.seek(-100, 1), g.seek(-100, 2))
f = io.StringIO("abc")
print(f.seek(0, 2), f.seek(0, 1), f.seek(1))

# Writing past the end fills the gap with zero bytes.
g = io.BytesIO(b"abcd")
g.seek(10)
print(g.write(b"x"), len(g.getvalue()), g.getvalue())
g.seek(2)
print(g.read(3), g.read())

# Lines.
text = "first\nsecond\n\nfourth\nlast"
f = io.StringIO(text)
print(repr(f.readline()), repr(f.readline(3)), repr(f.readline()), repr(f.readline()), repr(f.readline(100)))
print(repr(f.readline()), repr(f.readline()), repr(f.readline()))
print(io.StringIO(text).readlines())
print(io.BytesIO(b"a\nb\n").readlines(), io.BytesIO(b"").readlines())
print(list(io.StringIO(text)))
for line in io.BytesIO(b"x\ny\nz"):
    print(line)
f = io.StringIO("p\nq\n")
print(repr(next(f)), repr(next(f)))
try:
    next(f)
except StopIteration:
    print("StopIteration")

# Text streams count characters.
f = io.StringIO("\u00e9t\u00e9 \u20ac\U0001d11e!")
print(f.read(2), f.read(3), f.read())
print(io.StringIO("\u00e9\u00e9\u00e9").read(2))

# getvalue gives str or bytes; reads give the same type.
print(type(io.StringIO("x").getvalue()).__name__, type(io.BytesIO(b"x").getvalue()).__name__)
print(type(io.StringIO("x").read()).__name__, type(io.BytesIO(b"x").read(1)).__name__)

# with closes the stream; close, flush and closing twice.
with io.StringIO("inside") as f:
    print(f.read())
try:
    f.read()
except ValueError:
    print("ValueError after with")
f = io.BytesIO(b"data")
print(f.flush(), f.close(), f.close())
for op in (lambda: f.read(), lambda: f.write(b"x"), lambda: f.seek(0), lambda: f.tell(), lambda: f.getvalue(),
           lambda: f.readline(), lambda: f.flush(), lambda: list(f)):
    try:
        op()
        print("no error")
    except ValueError:
        print("ValueError")

# print writes to any stream.
f = io.StringIO()
print("a", 1, [2], sep="-", end="!\n", file=f)
print(file=f)
print("b", file=f, end="")
print(repr(f.getvalue()))
