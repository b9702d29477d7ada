# A memory view keeps the storage it was made over. When the bytearray or
# array it came from grows and has to move (append, extend, +=, *=, a
# growing slice assignment), the old storage is not freed: the view goes on
# reading and writing it, while the object continues in its new storage.
# Once no view refers to the old storage, the collector reclaims it.
import array
import gc

b = bytearray(b"0123456789abcdef")
v = memoryview(b)
tail = v[8:]
b.extend(bytes(4000))
b += b"+"
b.append(33)
b *= 2
b[0:1] = bytes(3000)
gc.collect()
junk = [bytes([120]) * 48 for i in range(300)]
print(bytes(v), bytes(tail), len(v), len(tail), len(b))
v[0] = 90
tail[0:2] = b"YZ"
tail[-1] = 63
print(bytes(v), b[3000:3016], b[-2:])
print(all(x == b"x" * 48 for x in junk))

a = array.array("i", range(8))
av = memoryview(a)
part = av[6:]
for i in range(100):
    a.append(-i)
a *= 3
a[0:1] = array.array("i", range(500))
a.extend(a)
gc.collect()
filler = [array.array("i", [-1] * 16) for i in range(200)]
print(list(av), list(part), len(a), a[:3], a[-1])
av[7] = 1234567
print(list(part), a[506], a[-1])
print(all(list(f) == [-1] * 16 for f in filler))

# The old storage of a large bytearray is reclaimed once its view is gone.
big = bytearray(30000)
big_view = memoryview(big)
big.extend(b"!")
del big_view
gc.collect()
before = gc.mem_free()
big = None
gc.collect()
print(gc.mem_free() - before >= 30000)
# expect: b'0123456789abcdef' b'89abcdef' 16 8 11035
# expect: b'Z1234567YZabcde?' bytearray(b'123456789abcdef\x00') bytearray(b'+!')
# expect: True
# expect: [0, 1, 2, 3, 4, 5, 6, 7] [6, 7] 1646 array('i', [0, 1, 2]) -99
# expect: [6, 1234567] 7 -99
# expect: True
# expect: True
