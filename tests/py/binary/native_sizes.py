# Native order on this 32-bit system: "l" and "L" are 4 bytes like "i",
# every element is aligned to its own size (8 for "q" and "d") relative to
# the start of the packed data, and there is no pointer code "P".
import array
import struct

for fmt in ("l", "L", "@q", "bl", "bq", "bd", "be", "hq", "bhi", "b0q", "2b3h", "@3sq", "qb"):
    print(fmt, struct.calcsize(fmt))
print(struct.pack("bl", 1, -2), struct.pack("@bhi", 1, 2, 3))
print(struct.unpack("bq", bytes(range(16))), struct.unpack("@hl", b"\x01\x00\xee\xee\x02\x00\x00\x00"))
# Alignment counts from the start of the packed data, not of the buffer.
print(struct.unpack_from("bi", bytes(range(12)), 3))
print(bytes(array.array("l", [-2])), bytes(array.array("L", [1])), len(bytes(array.array("q", [1]))))
for fmt in ("P", "@P", "n", "N", "?"):
    try:
        struct.calcsize(fmt)
    except ValueError as e:
        print(fmt, e)
# expect: l 4
# expect: L 4
# expect: @q 8
# expect: bl 8
# expect: bq 16
# expect: bd 16
# expect: be 4
# expect: hq 16
# expect: bhi 8
# expect: b0q 8
# expect: 2b3h 8
# expect: @3sq 16
# expect: qb 9
# expect: b'\x01\x00\x00\x00\xfe\xff\xff\xff' b'\x01\x00\x02\x00\x03\x00\x00\x00'
# expect: (0, 1084818905618843912) (1, 2)
# expect: (3, 168364039)
# expect: b'\xfe\xff\xff\xff' b'\x01\x00\x00\x00' 8
# expect: P bad typecode
# expect: @P bad typecode
# expect: n bad typecode
# expect: N bad typecode
# expect: ? bad typecode
