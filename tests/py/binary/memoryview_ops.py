# memoryview: views share the storage they were made from; slices of a view
# are views (offsets add up), slice assignment writes through with the same
# length, and a view reads and converts like the object below it.
b = bytearray(b"0123456789")
v = memoryview(b)
print(len(v), v[0], v[-1], bytes(v), list(v[2:5]), bytes(v[:0]), bytes(v[8:100]))

# Writes through a view and through a slice of it land in the bytearray.
v[0] = 65
s = v[2:8]
s[0] = 66
s[-1] = 67
t = s[1:4]
t[1] = 68
print(b, len(s), len(t), bytes(t), t[0], t[-1])
s[1:3] = b"xy"
t[0:3] = bytearray(b"pqr")
print(b)
v[:] = b"abcdefghij"
print(b, bytes(s), bytes(t))

# A view of a view is a view of the same storage.
w = memoryview(t)
w[2] = 90
print(b, bytes(w), len(w))

# Writes through the bytearray show in the views.
b[3] = 33
print(bytes(v[3:4]), bytes(t), s[1])

# Read-only views of bytes, iteration and conversion.
r = memoryview(b"immutable")
print(len(r), r[0], bytes(r[2:5]), list(r[-3:]), r.hex(), bytes(r[1:3]).hex())
print([x for x in memoryview(bytearray(b"\x01\x02\x03"))], sum(memoryview(b"\x10\x20")))
print(bytearray(memoryview(b"copy")), bytes(memoryview(bytearray(b"copy2"))))

# Comparisons use the bytes seen through the view.
print(memoryview(b"abc") == b"abc", memoryview(b"abc") == memoryview(b"abc"), memoryview(b"ab") == b"abc")
print(memoryview(b"abc") == bytearray(b"abc"), memoryview(b"abc")[1:] == b"bc", memoryview(b"x") == 120)

