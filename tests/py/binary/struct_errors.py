# struct's errors are RuntimeError, ValueError, OverflowError and TypeError
# with the system's own texts (there is no struct.error). Offsets past either
# end of a buffer are refused before any byte is read or written.
import struct


def attempt(f, *args, **kw):
    try:
        print(f(*args, **kw))
    except Exception as e:
        print(type(e).__name__, e)


four = b"\x01\x02\x03\x04"
attempt(struct.unpack_from, "<H", four, 3)
attempt(struct.unpack_from, "<H", four, 4)
attempt(struct.unpack_from, "<b", four, 5)
attempt(struct.unpack_from, "<b", four, 1000000)
attempt(struct.unpack_from, "<b", four, -5)
attempt(struct.unpack_from, "<H", four, -2)
attempt(struct.unpack_from, "", four, 4)
attempt(struct.unpack_from, format="<H", buffer=four, offset=1)
attempt(struct.unpack, "<i", b"abc")
attempt(struct.unpack, "<i", b"abcde")
attempt(struct.unpack, "<i", 5)

buf = bytearray(4)
attempt(struct.pack_into, "<h", buf, 3, 1)
attempt(struct.pack_into, "<h", buf, 5, 1)
attempt(struct.pack_into, "<h", buf, -5, 1)
attempt(struct.pack_into, "", buf, 5)
attempt(struct.pack_into, "<h", b"read-only", 0, 1)
attempt(struct.pack_into, "<h", buf, -2, 0x4142)
print(buf)

attempt(struct.pack, "<h", 1, 2)
attempt(struct.pack, "<2h", 1)
attempt(struct.pack, "<s")
attempt(struct.pack, "<b", 128)
attempt(struct.pack, "<H", -1)
attempt(struct.pack, "<I", 2 ** 32)
attempt(struct.pack, "<q", 2 ** 63)
attempt(struct.pack, "<h", 1.5)
attempt(struct.pack, "<s", 7)
attempt(struct.pack, "=h", 1)
attempt(struct.calcsize, "=")
attempt(struct.calcsize, "=x")
attempt(struct.calcsize, "<z")
attempt(struct.calcsize, "<3")
attempt(struct.calcsize, "1073741824i")
attempt(struct.calcsize, "<n")
# expect: RuntimeError buffer too small
# expect: RuntimeError buffer too small
# expect: RuntimeError buffer too small
# expect: RuntimeError buffer too small
# expect: RuntimeError Buffer too small
# expect: (1027,)
# expect: ()
# expect: (770,)
# expect: RuntimeError buffer size must match format
# expect: RuntimeError buffer size must match format
# expect: TypeError object with buffer protocol required
# expect: RuntimeError Buffer too small
# expect: RuntimeError Buffer too small
# expect: RuntimeError Buffer too small
# expect: RuntimeError Buffer too small
# expect: TypeError object with buffer protocol required
# expect: None
# expect: bytearray(b'\x00\x00BA')
# expect: ValueError values length must be 1
# expect: ValueError values length must be 2
# expect: ValueError values length must be 1
# expect: OverflowError value must fit in 1 byte(s)
# expect: OverflowError value must fit in 2 byte(s)
# expect: OverflowError value must fit in 4 byte(s)
# expect: OverflowError value must fit in 8 byte(s)
# expect: TypeError can't convert float to int
# expect: TypeError object with buffer protocol required
# expect: ValueError bad typecode
# expect: 0
# expect: ValueError bad typecode
# expect: ValueError bad typecode
# expect: ValueError bad typecode
# expect: OverflowError small int overflow
# expect: ValueError bad typecode
