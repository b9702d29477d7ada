# SHA-1 and SHA-256 of generated inputs, given at once and in pieces of many
# sizes (across the 64-byte block and the padding boundary at 55/56 bytes),
# through bytes, bytearray, memoryview and array; digest() twice, and
# update() after digest() going on with the same message.
import hashlib
from array import array


def data(n, seed):
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = x >> 16 & 0xFF
    return bytes(out)


LENGTHS = [0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4099]
for name in ("sha1", "sha256"):
    for n in LENGTHS:
        msg = data(n, n + 7)
        whole = hashlib.new(name, msg)
        pieces = hashlib.new(name)
        step = 1 + n % 61
        for i in range(0, n, step):
            pieces.update(msg[i:i + step])
        d = whole.digest()
        print(name, n, whole.digest_size, len(d), d.hex(), pieces.digest() == d, whole.digest() == d)

msg = data(300, 99)
for name in ("sha1", "sha256"):
    h = hashlib.new(name, data=bytearray(msg[:100]))
    first = h.digest()
    h.update(memoryview(msg)[100:200])
    second = h.digest()
    h.update(msg[200:])
    h.update(b"")
    print(name, first.hex(), second.hex(), h.digest().hex())
    print(first == hashlib.new(name, msg[:100]).digest(), second == hashlib.new(name, msg[:200]).digest())
    print(hashlib.new(name, array("I", range(50))).digest().hex())
