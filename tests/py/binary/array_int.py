# array.array with the integer codes: construction, element ranges at the
# limits, indexing, slicing and slice assignment, growth, the operators,
# raw bytes of the elements, and views of arrays.
import array

limits = [
    ("b", -128, 127), ("B", 0, 255), ("h", -32768, 32767), ("H", 0, 65535),
    ("i", -2**31, 2**31 - 1), ("I", 0, 2**32 - 1), ("l", -2**31, 2**31 - 1), ("L", 0, 2**32 - 1),
    ("q", -2**63, 2**63 - 1), ("Q", 0, 2**64 - 1),
]
for code, lo, hi in limits:
    a = array.array(code, [lo, 0, hi])
    a.append(1)
    a.extend([2, 3])
    a.extend(array.array(code, [lo]))
    print(code, a, len(a), a[0], a[-1], a[1:3], list(a[::1]), lo in list(a))

a = array.array("h")
print(a, len(a), list(a), bool(a))
for i in range(12):
    a.append(i * 1000 - 5000)
print(a)
a[0] = 1
a[-1] = -1
a[2:5] = array.array("h", [7, 8])
print(a)
a[0:0] = array.array("h", [9, 9, 9])
a[5:] = array.array("h")
print(a, len(a))
a[:] = array.array("h", range(5))
print(a)
print(a + array.array("h", [5]), a * 2, 2 * a, a * 0)
a += array.array("h", [50])
a *= 2
print(a, len(a))
print(a == array.array("h", [0, 1, 2, 3, 4, 50] * 2), a == array.array("h"), a != array.array("h", [1]))
print(array.array("H", [1, 2]) < array.array("H", [1, 3]), array.array("B", [2]) >= array.array("B", [1, 9]))

# Raw element bytes in native order (little-endian on both sides).
print(bytes(array.array("h", [1, -2])), bytes(array.array("I", [0x01020304])), bytes(array.array("q", [-1])))
print(array.array("H", b"\x01\x00\xff\xff"), array.array("i", bytearray(b"\x04\x03\x02\x01")))
print(array.array("b", b"\x80\x7f"), bytearray(array.array("h", [0x4142])))

# Iteration, and arrays built from any iterable.
print([x * 2 for x in array.array("i", [1, 2, 3])], array.array("i", range(4)), array.array("B", (x for x in b"ab")))
print(array.array("Q", [2**64 - 1])[0] + 1, array.array("q", [-2**63])[0] - 1, array.array("I", [2**31])[0])

# Views of one-byte arrays read and write the elements.
c = array.array("B", [1, 2, 3, 4])
cv = memoryview(c)
cv[1] = 200
cv[2:4] = array.array("B", [7, 8])
print(c, cv[1], list(cv), len(cv), bytes(cv[1:3]))
