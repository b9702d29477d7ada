# How the modes behave across calls: the CBC chain goes on from call to
# call, CTR starts a fresh keystream block at every call and carries its
# counter through all 128 bits, rekey restarts the chain, each cipher keeps
# its own state, and src may be dest or overlap it. ECB of single blocks is
# the reference the other modes are checked against.
import aesio
from array import array

K = bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c")
IV = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
DATA = bytes((i * 37 + 11) & 0xFF for i in range(64))
ECB = aesio.AES(K)


def ecb(block):
    out = bytearray(16)
    ECB.encrypt_into(block, out)
    return bytes(out)


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def crypt(c, data, encrypt=True):
    out = bytearray(len(data))
    (c.encrypt_into if encrypt else c.decrypt_into)(data, out)
    return bytes(out)


def check(label, ok):
    print(label, "ok" if ok else "FAILED")


# CBC from its definition, block by block over ECB.
want, prev = b"", IV
for i in range(0, 64, 16):
    prev = ecb(xor(DATA[i:i + 16], prev))
    want += prev
one = crypt(aesio.AES(K, aesio.MODE_CBC, IV), DATA)
c = aesio.AES(K, aesio.MODE_CBC, IV)
split = crypt(c, DATA[:16]) + crypt(c, DATA[16:48]) + crypt(c, DATA[48:])
check("cbc one call is the chain", one == want)
check("cbc 16+32+16 equals one call", split == want)
d = aesio.AES(K, aesio.MODE_CBC, IV)
back = crypt(d, want[:32], False) + crypt(d, want[32:], False)
check("cbc decrypt across calls", back == DATA)
# A mode set after construction uses the IV the cipher holds (zero here).
c = aesio.AES(K)
c.mode = aesio.MODE_CBC
check("cbc after mode change, zero IV", crypt(c, DATA[:16]) == ecb(DATA[:16]))

# CTR: keystream blocks ECB(counter), ECB(counter + 1), ...
def counter_blocks(start, n):
    v = int.from_bytes(start, "big")
    return [((v + i) % (1 << 128)).to_bytes(16, "big") for i in range(n)]


stream = b"".join(ecb(b) for b in counter_blocks(IV, 3))
check("ctr one call", crypt(aesio.AES(K, aesio.MODE_CTR, IV), DATA[:40]) == xor(DATA[:40], stream))
c = aesio.AES(K, aesio.MODE_CTR, IV)
first, second = crypt(c, DATA[:10]), crypt(c, DATA[10:16])
# The second call starts on the next counter block: its 6 bytes use the
# first 6 bytes of that block, not bytes 10..15 of the first.
check("ctr 10 then 6", first == xor(DATA[:10], stream) and second == xor(DATA[10:16], stream[16:22]))
check("ctr 10+6 differs from 16", first + second != crypt(aesio.AES(K, aesio.MODE_CTR, IV), DATA[:16]))
for start in ("000000000000000000000000000000ff", "0000000000000000ffffffffffffffff",
              "ffffffffffffffffffffffffffffffff", "00ffffffffffffffffffffffffffffff"):
    s = bytes.fromhex(start)
    stream = b"".join(ecb(b) for b in counter_blocks(s, 3))
    c = aesio.AES(K, aesio.MODE_CTR, s)
    ok = crypt(c, DATA[:48]) == xor(DATA[:48], stream)
    # The counter has gone on by three blocks.
    ok = ok and crypt(c, DATA[:16]) == xor(DATA[:16], ecb(counter_blocks(s, 4)[3]))
    check("ctr carry from " + start, ok)
c = aesio.AES(K, aesio.MODE_CTR, IV)
check("ctr decrypt is encrypt", crypt(c, crypt(aesio.AES(K, aesio.MODE_CTR, IV), DATA), False) == DATA)

# rekey: zero IV without one, the given IV with one; the mode stays.
c = aesio.AES(bytes(32), aesio.MODE_CBC, IV)
crypt(c, DATA)
c.rekey(K)
check("rekey without IV: zero IV", c.mode == aesio.MODE_CBC and crypt(c, DATA[:16]) == ecb(DATA[:16]))
c.rekey(K, IV)
check("rekey with IV restarts the chain", crypt(c, DATA) == want)
c.rekey(bytes(24), None)
check("rekey to a 192-bit key", crypt(c, bytes(16)) == crypt(aesio.AES(bytes(24)), bytes(16)))

# Two ciphers in progress at once do not share state.
a, b = aesio.AES(K, aesio.MODE_CBC, IV), aesio.AES(K, aesio.MODE_CBC, IV)
mixed = [crypt(a, DATA[:16]), crypt(b, DATA[:16]), crypt(a, DATA[16:32]), crypt(b, DATA[16:32])]
check("interleaved ciphers", mixed[0] + mixed[2] == want[:32] and mixed[1] + mixed[3] == want[:32])

# src and dest the same buffer, and overlapping views of one buffer.
buf = bytearray(DATA)
aesio.AES(K, aesio.MODE_CBC, IV).encrypt_into(buf, buf)
check("in place", bytes(buf) == want)
for shift in (8, -8, 1, -1):
    buf = bytearray(80)
    lo = 16 if shift < 0 else 0
    buf[lo:lo + 64] = DATA
    view = memoryview(buf)
    aesio.AES(K, aesio.MODE_CBC, IV).encrypt_into(view[lo:lo + 64], view[lo + shift:lo + shift + 64])
    check("overlap shift %d" % shift, bytes(buf[lo + shift:lo + shift + 64]) == want)
buf = bytearray(DATA[:40])
view = memoryview(buf)
aesio.AES(K, aesio.MODE_CTR, IV).encrypt_into(view[:32], view[3:35])
check("overlap ctr", bytes(buf[3:35]) == crypt(aesio.AES(K, aesio.MODE_CTR, IV), DATA[:32]))

# Buffers of wider items count in bytes.
src = array("H", range(8))
dest = array("I", [0] * 4)
aesio.AES(K).encrypt_into(src, dest)
check("array buffers", bytes(dest) == ecb(bytes(src)))

# expect: cbc one call is the chain ok
# expect: cbc 16+32+16 equals one call ok
# expect: cbc decrypt across calls ok
# expect: cbc after mode change, zero IV ok
# expect: ctr one call ok
# expect: ctr 10 then 6 ok
# expect: ctr 10+6 differs from 16 ok
# expect: ctr carry from 000000000000000000000000000000ff ok
# expect: ctr carry from 0000000000000000ffffffffffffffff ok
# expect: ctr carry from ffffffffffffffffffffffffffffffff ok
# expect: ctr carry from 00ffffffffffffffffffffffffffffff ok
# expect: ctr decrypt is encrypt ok
# expect: rekey without IV: zero IV ok
# expect: rekey with IV restarts the chain ok
# expect: rekey to a 192-bit key ok
# expect: interleaved ciphers ok
# expect: in place ok
# expect: overlap shift 8 ok
# expect: overlap shift -8 ok
# expect: overlap shift 1 ok
# expect: overlap shift -1 ok
# expect: overlap ctr ok
# expect: array buffers ok
