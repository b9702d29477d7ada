# aesio's refusals, with their texts. A refused rekey or mode change leaves
# the cipher working as before.
import aesio

K = bytes(range(16))
IV = bytes(range(100, 116))


def attempt(label, f, *args, **kw):
    try:
        f(*args, **kw)
        print(label, "accepted")
    except Exception as e:
        print(label, type(e).__name__, e)


# Construction: key, mode and IV.
for label, args, kw in [
    ("key 20", (bytes(20),), {}),
    ("key 0", (b"",), {}),
    ("key 33", (bytes(33),), {}),
    ("key int", (16,), {}),
    ("key 24", (bytes(24),), {}),
    ("key 32 bytearray", (bytearray(32),), {}),
    ("mode 3", (K, 3), {}),
    ("mode 0", (K, 0), {}),
    ("mode kw 5", (K,), {"mode": 5}),
    ("mode str", (K, "1"), {}),
    ("ctr IV 15", (K, aesio.MODE_CTR, bytes(15)), {}),
    ("cbc IV 17", (K, aesio.MODE_CBC), {"IV": bytes(17)}),
    ("IV int", (K, aesio.MODE_CBC, 7), {}),
    ("IV list", (K, aesio.MODE_CBC), {"IV": [0] * 16}),
    ("IV None", (K, aesio.MODE_CBC, None), {}),
    ("extras", (K, aesio.MODE_CTR, IV, 5, 128), {}),
]:
    attempt(label, aesio.AES, *args, **kw)

# Lengths of encrypt_into and decrypt_into, per mode.
ecb = aesio.AES(K)
cbc = aesio.AES(K, aesio.MODE_CBC, IV)
ctr = aesio.AES(K, aesio.MODE_CTR, IV)
for label, c, src, dest in [
    ("ecb 32", ecb, bytes(32), bytearray(32)),
    ("ecb 0", ecb, b"", bytearray()),
    ("ecb 15", ecb, bytes(15), bytearray(15)),
    ("cbc 15", cbc, bytes(15), bytearray(15)),
    ("cbc 40", cbc, bytes(40), bytearray(40)),
    ("cbc 0", cbc, b"", bytearray()),
    ("ctr 7", ctr, bytes(7), bytearray(7)),
    ("unequal", ecb, bytes(16), bytearray(32)),
    ("unequal ctr", ctr, bytes(5), bytearray(6)),
    ("dest bytes", ecb, bytes(16), bytes(16)),
    ("src int", ecb, 16, bytearray(16)),
]:
    attempt("encrypt " + label, c.encrypt_into, src, dest)
    attempt("decrypt " + label, c.decrypt_into, src, dest)

# mode: readable, settable, checked.
c = aesio.AES(K, aesio.MODE_CBC, IV)
print("mode", c.mode)
attempt("set mode 3", setattr, c, "mode", 3)
attempt("set mode None", setattr, c, "mode", None)
print("mode after refusals", c.mode)
c.mode = aesio.MODE_ECB
print("mode now", c.mode)
attempt("del mode", delattr, c, "mode")
attempt("set other", setattr, c, "other", 1)

# A refused rekey leaves key and IV as they were: the CBC stream goes on.
a = aesio.AES(K, aesio.MODE_CBC, IV)
b = aesio.AES(K, aesio.MODE_CBC, IV)
x, y = bytearray(16), bytearray(16)
a.encrypt_into(bytes(16), x)
b.encrypt_into(bytes(16), y)
attempt("rekey 20", b.rekey, bytes(20))
attempt("rekey IV 15", b.rekey, bytes(32), bytes(15))
attempt("rekey IV int", b.rekey, bytes(32), 3)
attempt("rekey no key", b.rekey)
a.encrypt_into(bytes(16), x)
b.encrypt_into(bytes(16), y)
print("stream kept", x == y)

# expect: key 20 ValueError Key must be 16, 24, or 32 bytes long
# expect: key 0 ValueError Key must be 16, 24, or 32 bytes long
# expect: key 33 ValueError Key must be 16, 24, or 32 bytes long
# expect: key int TypeError object with buffer protocol required
# expect: key 24 accepted
# expect: key 32 bytearray accepted
# expect: mode 3 NotImplementedError Requested AES mode is unsupported
# expect: mode 0 NotImplementedError Requested AES mode is unsupported
# expect: mode kw 5 NotImplementedError Requested AES mode is unsupported
# expect: mode str TypeError can't convert str to int
# expect: ctr IV 15 ValueError IV length must be 16
# expect: cbc IV 17 ValueError IV length must be 16
# expect: IV int TypeError object with buffer protocol required
# expect: IV list TypeError object with buffer protocol required
# expect: IV None accepted
# expect: extras accepted
# expect: encrypt ecb 32 ValueError ECB only operates on 16 bytes at a time
# expect: decrypt ecb 32 ValueError ECB only operates on 16 bytes at a time
# expect: encrypt ecb 0 ValueError ECB only operates on 16 bytes at a time
# expect: decrypt ecb 0 ValueError ECB only operates on 16 bytes at a time
# expect: encrypt ecb 15 ValueError ECB only operates on 16 bytes at a time
# expect: decrypt ecb 15 ValueError ECB only operates on 16 bytes at a time
# expect: encrypt cbc 15 ValueError CBC blocks must be multiples of 16 bytes
# expect: decrypt cbc 15 ValueError CBC blocks must be multiples of 16 bytes
# expect: encrypt cbc 40 ValueError CBC blocks must be multiples of 16 bytes
# expect: decrypt cbc 40 ValueError CBC blocks must be multiples of 16 bytes
# expect: encrypt cbc 0 accepted
# expect: decrypt cbc 0 accepted
# expect: encrypt ctr 7 accepted
# expect: decrypt ctr 7 accepted
# expect: encrypt unequal ValueError Source and destination buffers must be the same length
# expect: decrypt unequal ValueError Source and destination buffers must be the same length
# expect: encrypt unequal ctr ValueError Source and destination buffers must be the same length
# expect: decrypt unequal ctr ValueError Source and destination buffers must be the same length
# expect: encrypt dest bytes TypeError object with buffer protocol required
# expect: decrypt dest bytes TypeError object with buffer protocol required
# expect: encrypt src int TypeError object with buffer protocol required
# expect: decrypt src int TypeError object with buffer protocol required
# expect: mode 2
# expect: set mode 3 NotImplementedError Requested AES mode is unsupported
# expect: set mode None TypeError can't convert NoneType to int
# expect: mode after refusals 2
# expect: mode now 1
# expect: del mode AttributeError can't set attribute 'mode'
# expect: set other AttributeError can't set attribute 'other'
# expect: rekey 20 ValueError Key must be 16, 24, or 32 bytes long
# expect: rekey IV 15 ValueError IV length must be 16
# expect: rekey IV int TypeError object with buffer protocol required
# expect: rekey no key TypeError function missing 1 required positional arguments
# expect: stream kept True
