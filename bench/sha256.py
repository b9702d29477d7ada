# SHA-256 of 256 KB, fed in 4 KB pieces of one buffer that changes between
# rounds; eight rounds, each digest fed into the next round's buffer.
# Checksum: the last digest. (The one program that imports: the digest is a
# native module.)
import hashlib

buf = bytearray(4096)
for i in range(len(buf)):
    buf[i] = (i * 7 + 3) & 0xFF
digest = b""
for r in range(8):
    buf[:len(digest)] = digest
    h = hashlib.new("sha256")
    view = memoryview(buf)
    for _ in range(64):
        h.update(view)
    digest = h.digest()
print(digest.hex())
