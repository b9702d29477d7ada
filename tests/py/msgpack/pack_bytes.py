# The encoder's choices, byte for byte: signed integer families, one-byte
# headers up to their limits, 32-bit floats, fixed extension sizes.
import io
import msgpack


def enc(obj, **kw):
    s = io.BytesIO()
    msgpack.pack(obj, s, **kw)
    return s.getvalue()


E = msgpack.ExtType
cases = [
    0, 127, -1, -31, -32, -128, 128, 200, -129, 32767, -32768, 32768, -32769, 1073741823, -1073741824,
    None, False, True, 1.5, -0.25,
    '', 'abc', 'x' * 31, 'x' * 32, 'é',
    b'', b'\x00\xff', bytearray(b'ab'),
    [], [1, 2], (1, (2, [3])), {}, {'a': 1, 2: None},
    E(1, b'A'), E(2, b'AB'), E(3, b'ABC'), E(4, b'ABCD'), E(5, b'A' * 8), E(127, b'A' * 16), E(6, b''),
]
for v in cases:
    print(enc(v).hex())

# Header widths at their edges; only the header bytes are shown. Values are
# made one at a time to keep the heap small.
for make, n in ((str, 255), (str, 256), (str, 65535), (str, 65536), (bytes, 255), (bytes, 256),
                (bytes, 65536), (list, 15), (list, 16), (dict, 15), (dict, 16),
                (E, 17), (E, 256), (E, 65536)):
    if make is str:
        v = 'y' * n
    elif make is bytes:
        v = b'z' * n
    elif make is list:
        v = list(range(n))
    elif make is dict:
        v = {i: 0 for i in range(n)}
    else:
        v = E(9, b'q' * n)
    s = io.BytesIO()
    msgpack.pack(v, s)
    v = None
    size = s.tell()
    s.seek(0)
    print(s.read(6).hex(), size)
    s = None

# A dict's entries go in table order. A set has no row of its own: the
# default turns it into a list.
d = {'b': 1, 'a': 2, 'c': 3}
print(enc(d) == b'\x83' + b''.join(enc(k) + enc(v) for k, v in d.items()))
print(enc(set([1]), default=lambda o: sorted(o)).hex())
# The default's result is packed without the default.
try:
    enc(set([1]), default=lambda o: [o])
except ValueError as e:
    print('ValueError', e)


class Holder:
    def __init__(self):
        self.n = 0

    def pack_other(self, o):
        self.n += 1
        return 'other'


h = Holder()
print(enc([1j, 2j], default=h.pack_other).hex(), h.n)

# Several values written one after another to one stream.
s = io.BytesIO()
for v in (1, 'a', [None]):
    msgpack.pack(v, s)
print(s.getvalue().hex())

# expect: 00
# expect: 7f
# expect: ff
# expect: e1
# expect: d0e0
# expect: d080
# expect: d10080
# expect: d100c8
# expect: d1ff7f
# expect: d17fff
# expect: d18000
# expect: d200008000
# expect: d2ffff7fff
# expect: d23fffffff
# expect: d2c0000000
# expect: c0
# expect: c2
# expect: c3
# expect: ca3fc00000
# expect: cabe800000
# expect: a0
# expect: a3616263
# expect: bf78787878787878787878787878787878787878787878787878787878787878
# expect: d9207878787878787878787878787878787878787878787878787878787878787878
# expect: a2c3a9
# expect: c400
# expect: c40200ff
# expect: c4026162
# expect: 90
# expect: 920102
# expect: 920192029103
# expect: 80
# expect: 82a1610102c0
# expect: d40141
# expect: d5024142
# expect: c70303414243
# expect: d60441424344
# expect: d7054141414141414141
# expect: d87f41414141414141414141414141414141
# expect: c70006
# expect: d9ff79797979 257
# expect: da0100797979 259
# expect: daffff797979 65538
# expect: db0001000079 65541
# expect: c4ff7a7a7a7a 257
# expect: c501007a7a7a 259
# expect: c6000100007a 65541
# expect: 9f0001020304 16
# expect: dc0010000102 19
# expect: 8f0000010002 31
# expect: de0010000001 35
# expect: c71109717171 20
# expect: c80100097171 260
# expect: c90001000009 65542
# expect: True
# expect: 9101
# expect: ValueError no default packer
# expect: 92a56f74686572a56f74686572 2
# expect: 01a16191c0
