# Decoding every family of the format, including the ones the encoder never
# writes (unsigned integers, 64-bit integers and doubles).
import io
import msgpack


def dec(hexdata, **kw):
    return msgpack.unpack(io.BytesIO(bytes.fromhex(hexdata)), **kw)


cases = [
    '00', '7f', 'e0', 'ff', 'c0', 'c2', 'c3',
    'cc80', 'ccff', 'cdffff', 'ceffffffff', 'cf0000000100000000', 'cfffffffffffffffff',
    'd080', 'd18000', 'd280000000', 'd23fffffff', 'd240000000', 'd38000000000000000', 'd3ffffffffffffffff',
    'ca3fc00000', 'cb3ff8000000000000', 'cb3fb999999999999a',
    'a0', 'a3616263', 'd903616263', 'da0003616263', 'db00000003616263', 'a2c3a9',
    'c400', 'c4026162', 'c500026162', 'c60000000161',
    '90', '93010203', 'dc0002c0c3', 'dd00000001a0', '9291019190',
    '80', '82a16101a16202', 'de0001a16190', 'df0000000101c0', '8101810281039100',
]
for h in cases:
    print(h, repr(dec(h)))

# Nested arrays follow use_list all the way down.
print(dec('929102919190', use_list=False))
print(dec('81a161920102', use_list=False))

# A double is narrowed: 0.1 as a double decodes to the float nearest it.
print(dec('cb3fb999999999999a') == 0.1)

# Text equal to an interned name becomes that interned string.
name = 'append'
print(dec('a6617070656e64') is name)

# Extensions: the code byte is signed; without a hook an ExtType carries
# code and data, with one the hook's result stands in.
for h in ('d4ff01', 'd5010102', 'd60201020304', 'd7030000000000000000', 'd804' + '00' * 16,
          'c70005', 'c7037f616263', 'c800017e41', 'c9000000017d42'):
    e = dec(h)
    print(type(e).__name__, e.code, e.data)
print(dec('92d40141d5024242', ext_hook=lambda code, data: (code, data)))


class Registry:
    def make(self, code, data):
        return [code, data.decode()]


print(dec('c70363616263', ext_hook=Registry().make))

# ExtType's attributes can be set; data is taken as it is.
e = msgpack.ExtType(1, b'x')
e.code = 127
e.data = 'anything'
print(e.code, e.data)
e = msgpack.ExtType(code=0, data=bytearray(2))
print(e.code, e.data)

# Values written back to back are read back one by one.
s = io.BytesIO(bytes.fromhex('01a16191c0'))
print([msgpack.unpack(s) for _ in range(3)])

# Round trip through the encoder.
value = {'list': [1, -2, 300, -40000, 2 ** 29, 'txt' * 20, b'\x00' * 300, None, True, 0.5],
         'nested': {'t': (1, (2, 3)), 'e': []}}
s = io.BytesIO()
msgpack.pack(value, s)
s.seek(0)
back = msgpack.unpack(s)
print(back['nested']['t'], back == {'list': value['list'], 'nested': {'t': [1, [2, 3]], 'e': []}})

# expect: 00 0
# expect: 7f 127
# expect: e0 -32
# expect: ff -1
# expect: c0 None
# expect: c2 False
# expect: c3 True
# expect: cc80 128
# expect: ccff 255
# expect: cdffff 65535
# expect: ceffffffff 4294967295
# expect: cf0000000100000000 4294967296
# expect: cfffffffffffffffff 18446744073709551615
# expect: d080 -128
# expect: d18000 -32768
# expect: d280000000 -2147483648
# expect: d23fffffff 1073741823
# expect: d240000000 1073741824
# expect: d38000000000000000 -9223372036854775808
# expect: d3ffffffffffffffff -1
# expect: ca3fc00000 1.5
# expect: cb3ff8000000000000 1.5
# expect: cb3fb999999999999a 0.1
# expect: a0 ''
# expect: a3616263 'abc'
# expect: d903616263 'abc'
# expect: da0003616263 'abc'
# expect: db00000003616263 'abc'
# expect: a2c3a9 'é'
# expect: c400 b''
# expect: c4026162 b'ab'
# expect: c500026162 b'ab'
# expect: c60000000161 b'a'
# expect: 90 []
# expect: 93010203 [1, 2, 3]
# expect: dc0002c0c3 [None, True]
# expect: dd00000001a0 ['']
# expect: 9291019190 [[1], [[]]]
# expect: 80 {}
# expect: 82a16101a16202 {'a': 1, 'b': 2}
# expect: de0001a16190 {'a': []}
# expect: df0000000101c0 {1: None}
# expect: 8101810281039100 {1: {2: {3: [0]}}}
# expect: ((2,), (((),),))
# expect: {'a': (1, 2)}
# expect: True
# expect: True
# expect: ExtType -1 b'\x01'
# expect: ExtType 1 b'\x01\x02'
# expect: ExtType 2 b'\x01\x02\x03\x04'
# expect: ExtType 3 b'\x00\x00\x00\x00\x00\x00\x00\x00'
# expect: ExtType 4 b'\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
# expect: ExtType 5 b''
# expect: ExtType 127 b'abc'
# expect: ExtType 126 b'A'
# expect: ExtType 125 b'B'
# expect: [(1, b'A'), (2, b'BB')]
# expect: [99, 'abc']
# expect: 127 anything
# expect: 0 bytearray(b'\x00\x00')
# expect: [1, 'a', [None]]
# expect: [1, [2, 3]] True
