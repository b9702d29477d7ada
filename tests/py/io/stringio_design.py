# StringIO and BytesIO where this system's streams differ from CPython's.
import io

# The printed form names the type and the object's address.
s = io.StringIO()
b = io.BytesIO()
print(repr(s) == "<io.StringIO 0x%x>" % id(s), repr(b) == "<io.BytesIO 0x%x>" % id(b))
# expect: True True
print(str(b)[:13])
# expect: <io.BytesIO 0

# A closed stream's error text.
s.close()
try:
    s.getvalue()
except ValueError as e:
    print(e)
# expect: I/O operation on closed file

# A negative absolute seek is OSError 22 on every stream.
for f in (io.StringIO("abc"), io.BytesIO(b"abc")):
    try:
        f.seek(-1)
    except OSError as e:
        print(type(e).__name__, e.args[0], f.tell())
# expect: OSError 22 0
# expect: OSError 22 0

# Relative seeks of StringIO are allowed, and positions count bytes.
f = io.StringIO("ab\u00e9cd")
print(f.seek(1), f.seek(2, 1), f.seek(-1, 2), f.seek(-100, 1))
# expect: 1 3 5 0
print(io.StringIO().write("\u00e9\u20ac"))
# expect: 5
f = io.StringIO("\u00e9\u00e9\u00e9")
print(f.read(2), f.tell())
# expect: éé 4

# An integer gives an empty stream with that much room; str and bytes are
# accepted by both types, and so is any other object with a buffer.
f = io.StringIO(100)
print(repr(f.getvalue()), f.write("x"), repr(f.getvalue()))
# expect: '' 1 'x'
print(repr(io.StringIO(b"bytes").read()), repr(io.BytesIO("text").read()))
# expect: 'bytes' b'text'
try:
    io.BytesIO([1, 2])
except TypeError as e:
    print(e)
# expect: object with buffer protocol required

# A write's buffer may be limited, and offset, by further arguments.
f = io.BytesIO()
print(f.write(b"abcdef", 2), f.write(b"abcdef", 3, 2), f.write(b"abcdef", 10, 1), f.getvalue())
# expect: 2 2 0 b'abde'

# print(file=...) needs an object that can be written as a stream.
try:
    print("x", file=5)
except OSError as e:
    print(e)
# expect: stream operation not supported
