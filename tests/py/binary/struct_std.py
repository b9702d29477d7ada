# struct with the explicit byte orders and the integer codes: sizes, packing
# at the limits, counts, "s" strings and "x" pads, and packing into and
# unpacking from buffers at offsets.
import struct

for order in "<>!":
    for code, lo, hi in (("b", -128, 127), ("B", 0, 255), ("h", -32768, 32767), ("H", 0, 65535),
                         ("i", -2**31, 2**31 - 1), ("I", 0, 2**32 - 1), ("l", -2**31, 2**31 - 1),
                         ("L", 0, 2**32 - 1), ("q", -2**63, 2**63 - 1), ("Q", 0, 2**64 - 1)):
        fmt = order + "3" + code
        data = struct.pack(fmt, lo, 1, hi)
        print(fmt, struct.calcsize(fmt), data, struct.unpack(fmt, data))

print(struct.calcsize("<bhiq"), struct.calcsize(">5s2x"), struct.calcsize("<0s"), struct.calcsize(">"))
print(struct.pack("<4s", b"ab"), struct.pack("<2s", b"abcdef"), struct.pack(">0s", b"abc"), struct.pack("<s", b""))
print(struct.pack(">h2xh", 1, 2), struct.pack("<3x"), struct.pack(">bx", 5))
print(struct.unpack("<hh3s", b"\x01\x00\xff\xffabc"), struct.unpack(">x2sx", b"_ab_"), struct.unpack("<", b""))
print(struct.pack(">Ih", 0xdeadbeef, -1).hex(), struct.unpack(">Q", bytes(range(8))), struct.unpack("<q", b"\xff" * 8))
print(struct.pack("<2h", True, False), struct.pack(">H", 2**16 - 1), struct.pack("<4s", bytearray(b"ba")))
print(struct.pack(b"<h", 1), struct.unpack(b">h", b"\x00\x02"))

buf = bytearray(12)
struct.pack_into("<hi", buf, 0, 1, 2)
struct.pack_into(">h", buf, 10, 0x4142)
struct.pack_into("<b", buf, -3, 127)
struct.pack_into(">2s", buf, 6, b"zz")
print(buf)
print(struct.unpack_from("<hi", buf), struct.unpack_from(">h", buf, 10), struct.unpack_from("<b", buf, -3))
print(struct.unpack_from(">2s", buf, offset=6), struct.unpack_from("<h", buf, -2), struct.unpack_from("", buf, 12))
print(struct.unpack_from("<h", memoryview(buf)[10:]), struct.unpack_from("<2b", b"\x01\x02\x03\x04", 2))
view = memoryview(buf)[4:]
struct.pack_into("<h", view, 0, -2)
print(buf, struct.unpack_from("<h", view))
