# Floats in packed form: half precision rounds half up on the first dropped
# bit (ties go up, not to even), a mantissa that rounds past its top moves
# to the next power of two, values too large become infinity rather than an
# error, and small values become subnormals or signed zeros. Single and
# double elements hold the single-precision value the system computes with
# (0.1 as an inline float reads back with its two lowest mantissa bits
# refilled: bits 0x3dcccccf).
import array
import struct

for v in (1.0, -2.0, 65504.0, 65519.0, 65520.0, 1e6, float("inf"), float("-inf"), float("nan"),
          2047.9, 1 + 2 ** -11, 2 ** -14, 2 ** -24, 2 ** -25, 1.5 * 2 ** -24, 2 ** -26, 1e-10, -1e-10, -0.0):
    print(struct.pack(">e", v).hex())
for h in ("0001", "03ff", "0400", "3555", "7bff", "7c00", "fc00", "8000", "c000"):
    print(struct.unpack(">e", bytes.fromhex(h))[0])
print(struct.unpack(">e", b"\x7e\x00")[0] != struct.unpack(">e", b"\x7e\x00")[0])
print(struct.calcsize("<e"), struct.calcsize("@be"), struct.pack("<2e", 0.5, -0.5))

a = array.array("e", [1.5, 65520, -0.25, 2047.9])
a.append(3)
print(a, bytes(a), a[1], len(a))
print(array.array("f", [0.1, 1 / 3]), array.array("d", [0.1, 2.5]), struct.unpack("<d", struct.pack("<d", 0.1)))
print(struct.pack("<f", 0.1), struct.pack(">d", 1.5))
# expect: 3c00
# expect: c000
# expect: 7bff
# expect: 7bff
# expect: 7c00
# expect: 7c00
# expect: 7c00
# expect: fc00
# expect: 7e00
# expect: 6800
# expect: 3c01
# expect: 0400
# expect: 0001
# expect: 0001
# expect: 0002
# expect: 0000
# expect: 0000
# expect: 8000
# expect: 8000
# expect: 5.960465e-08
# expect: 6.097556e-05
# expect: 6.103516e-05
# expect: 0.333252
# expect: 65504.0
# expect: inf
# expect: -inf
# expect: -0.0
# expect: -2.0
# expect: True
# expect: 2 4 b'\x008\x00\xb8'
# expect: array('e', [1.5, inf, -0.25, 2048.0, 3.0]) b'\x00>\x00|\x00\xb4\x00h\x00B' inf 5
# expect: array('f', [0.1, 0.3333333]) array('d', [0.1, 2.5]) (0.1,)
# expect: b'\xcf\xcc\xcc=' b'?\xf8\x00\x00\x00\x00\x00\x00'
