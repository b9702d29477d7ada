# Errors and rules of bytearray, array and memoryview that differ from the
# desktop language: element ranges raise OverflowError with the element
# size, comparisons between incompatible element codes and integer
# membership tests raise NotImplementedError, items cannot be deleted,
# slices need step 1, and a view never changes its length.
import array


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


def store(obj, index, value):
    obj[index] = value
    return obj


def delete(obj, index):
    del obj[index]


attempt(bytearray, "text")
attempt(bytearray, 3, 1)
attempt(bytearray, b"x", "utf-8")
attempt(bytearray, [1, 256])
attempt(bytearray, -1)
attempt(bytearray, 1, 2, 3, 4)
attempt(store, bytearray(2), 0, 256)
attempt(store, bytearray(2), 0, -1)
attempt(store, array.array("H", [0]), 0, -1)
attempt(store, array.array("b", [0]), 0, 128)
attempt(store, array.array("I", [0]), 0, 2 ** 32)
attempt(store, array.array("h", [0]), 0, 1.0)
attempt(bytearray(b"ab").append, 300)
attempt(array.array, "x")
attempt(array.array, "P", [1])
attempt(array.array, "hh")
attempt(array.array, "i", b"abc")
attempt(array.array, "i", [1], 2)

b = bytearray(b"abcd")
attempt(lambda: b == array.array("h", [1, 2]))
attempt(lambda: b < array.array("b", [1]))
attempt(lambda: array.array("f", [1.0]) == array.array("f", [1.0]))
attempt(lambda: array.array("b", [1]) < array.array("b", [2]))
attempt(lambda: array.array("b", [-1]) == bytearray(b"\xff"))
attempt(lambda: b == [97, 98, 99, 100])
attempt(lambda: 97 in b)
attempt(lambda: 1 in array.array("i", [1]))
attempt(lambda: b"bc" in b)
attempt(lambda: b"bc" in array.array("B", b"abcd"))
attempt(lambda: b"bc" in memoryview(b))
attempt(lambda: b < 5)

attempt(store, b, slice(0, 4, 2), b"xy")
attempt(lambda: b[::2])
attempt(store, b, slice(0, 1), [1])
attempt(store, array.array("h", [1, 2]), slice(0, 1), b"xy")
attempt(store, array.array("h", [1, 2]), slice(0, 1), array.array("i", [1]))
attempt(store, array.array("h", [1, 2]), slice(0, 1), array.array("H", [7, 8]))
attempt(delete, b, 0)
attempt(delete, b, slice(0, 2))
attempt(lambda: b[4])

v = memoryview(b)
attempt(store, v, slice(0, 2), b"xyz")
attempt(store, v, slice(1, 3), bytearray(b"XY"))
attempt(lambda: v + b"x")
attempt(lambda: v * 2)
attempt(delete, v, 0)
ro = memoryview(b"read only")
attempt(store, ro, 0, 65)
attempt(store, ro, slice(0, 1), b"R")
attempt(memoryview, 5)
attempt(memoryview)
attempt(lambda: memoryview(b"abc").cast("H"))
attempt(lambda: memoryview(b"abcde")[1:].cast("H"))
attempt(lambda: list(memoryview(b"abcd").cast("H")))
attempt(lambda: memoryview(b"ab").cast("x"))
attempt(lambda: memoryview(array.array("h", [1, -2])).cast("B")[3])
print(b, v[1], bytes(v))
# expect: TypeError string argument without an encoding
# expect: TypeError wrong number of arguments
# expect: TypeError wrong number of arguments
# expect: OverflowError value must fit in 1 byte(s)
# expect: ValueError 
# expect: TypeError function expected at most 3 arguments, got 4
# expect: OverflowError value must fit in 1 byte(s)
# expect: OverflowError value must fit in 1 byte(s)
# expect: OverflowError value must fit in 2 byte(s)
# expect: OverflowError value must fit in 1 byte(s)
# expect: OverflowError value must fit in 4 byte(s)
# expect: TypeError can't convert float to int
# expect: OverflowError value must fit in 1 byte(s)
# expect: ValueError bad typecode
# expect: ValueError bad typecode
# expect: ValueError bad typecode
# expect: ValueError bytes length not a multiple of item size
# expect: TypeError function expected at most 2 arguments, got 3
# expect: NotImplementedError 
# expect: NotImplementedError 
# expect: NotImplementedError 
# expect: NotImplementedError 
# expect: True
# expect: False
# expect: NotImplementedError 
# expect: NotImplementedError 
# expect: True
# expect: False
# expect: False
# expect: TypeError unsupported types for __lt__: 'bytearray', 'int'
# expect: NotImplementedError only slices with step=1 (aka None) are supported
# expect: NotImplementedError only slices with step=1 (aka None) are supported
# expect: NotImplementedError array/bytes required on right side
# expect: NotImplementedError array/bytes required on right side
# expect: ValueError lhs and rhs should be compatible
# expect: array('h', [7, 8, 2])
# expect: TypeError 'bytearray' object doesn't support item deletion
# expect: TypeError 'bytearray' object doesn't support item deletion
# expect: IndexError index out of range
# expect: ValueError lhs and rhs should be compatible
# expect: <memoryview>
# expect: TypeError unsupported types for __add__: 'memoryview', 'bytes'
# expect: TypeError unsupported types for __mul__: 'memoryview', 'int'
# expect: TypeError 'memoryview' object doesn't support item deletion
# expect: TypeError 'memoryview' object doesn't support item assignment
# expect: TypeError 'memoryview' object doesn't support item assignment
# expect: TypeError object with buffer protocol required
# expect: TypeError function takes 1 positional arguments but 0 were given
# expect: TypeError memoryview: length is not a multiple of itemsize
# expect: TypeError memoryview: length is not a multiple of itemsize
# expect: [25185, 25699]
# expect: ValueError bad typecode
# expect: 255
# expect: bytearray(b'aXYd') 88 b'aXYd'
