# Behaviour that this system chooses differently from the reference: bytes
# of 0x20 and above written unchanged, lenient separators and closers, the
# one syntax error message, stream reads that stop after the first value,
# and the readinto contract.
import gc
import io
import json

# Every byte of 0x20 and above (multi-byte characters included) is written
# as it is; only controls below 0x20 are escaped.
print(repr(json.dumps("\x1f\x20\x7f é€😀")))
# Objects of other types name their type.
for bad in [b"x", {1}, 1j]:
    try:
        json.dumps([bad])
    except TypeError as e:
        print("TypeError:", e)

# Lenient reading: commas and colons are skipped wherever they are, the
# closer need not match the opener, numbers may have leading zeros, and
# keys may be numbers or literals.
for text in ['[1 2 3]', '[1}', '{"a": [1, 2}}', '[,,1,:2,]', '{"a" "b"}', '{1: 2}', '{null: true}',
             '01', '-0', '1.5e3', '-0.0', '[1,, ,2]']:
    print(repr(text), repr(json.loads(text)))

# Malformed input, one message for all of it.
for text in ['', ' ', '[1] x', '[1],', '{"a"}', '{[1]: 2}', '{{}: 1}', '"\\u12zz"', '"\\ud800"',
             '"\\udc00x"', '"\\ud800\\u0041"', b'"\xff"', b'"\xc3"', b'"\xed\xa0\x80"', '\x00',
             '[1]\x00', '"abc\\', '[1, 2']:
    try:
        print(repr(text), json.loads(text))
    except ValueError as e:
        print(repr(text), "ValueError:", e)

# A NUL inside a string is a character like any other.
print(repr(json.loads('"a\x00b"')))

# load returns the first complete value and leaves the rest unread (a
# number ends at the byte that follows it).
for data in [b'[1] [2]', b'{"k": 0}tail', b'"s"x', b'true1', b'12 x', b'-3]']:
    s = io.BytesIO(data)
    print(json.load(s), s.read())
s = io.StringIO('[1]\n{"a": 2}\n')
print(json.load(s), json.load(s))

# A native stream's errors come through.
s = io.BytesIO(b"[1]")
s.close()
try:
    json.load(s)
except ValueError as e:
    print("ValueError:", e)

# readinto: None means try again, raised as OSError 11.
class NoData:
    def readinto(self, buf):
        return None

try:
    json.load(NoData())
except OSError as e:
    print("OSError", e.args[0])


# A reader that hands out the data in pieces of a given size and answers
# the count it is given (default: the bytes it copied).
class Reader:
    def __init__(self, data, step, answer=None, shrink=False):
        self.data = data
        self.step = step
        self.answer = answer
        self.shrink = shrink
        self.bufs = []

    def readinto(self, buf):
        self.bufs.append(buf)
        n = min(self.step, len(buf), len(self.data))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        if self.shrink:
            buf[4:] = b''
        return n if self.answer is None else self.answer


doc = b'{"list": [1, 2.5, "a string longer than one buffer of sixty-four bytes, to cross refills"], "n": null}'
for step in [1, 7, 64]:
    r = Reader(doc, step)
    v = json.load(r)
    print(step, v["list"], v["n"])
# The buffer is one heap object that may be kept after the call.
print(type(r.bufs[0]).__name__, len(r.bufs[0]), all(b is r.bufs[0] for b in r.bufs))
# Kept past the call, through a collection and calls that reuse the stack
# where the decoder ran, it still holds its own bytes.
kept = r.bufs[0]
del r
gc.collect()
json.loads(json.dumps([[1, 2], {"a": "b" * 100}]))
kept[:4] = b"kept"
print(bytes(kept[:4]), len(kept))

# A count outside the buffer is an error (EIO), never a read past it: above
# 64, below 0, or above what the buffer still holds after the callee cut it.
for r in [Reader(doc, 8, answer=65), Reader(doc, 8, answer=1000), Reader(doc, 8, answer=-1),
          Reader(doc, 8, answer=-1000), Reader(doc, 8, shrink=True)]:
    try:
        json.load(r)
        print("no error")
    except OSError as e:
        print("OSError", e.args[0])
# A count of 0 is the end of the input.
try:
    json.load(Reader(b'[1, 2', 8))
except ValueError as e:
    print("ValueError:", e)
print(json.load(Reader(b'[1, 2]', 64, answer=6)))

# dump needs a stream that can be written.
class Writer:
    def write(self, s):
        pass

try:
    json.dump([1], Writer())
except OSError as e:
    print("OSError:", e)

# Deep nesting: loads builds it without recursion; printing it needs the
# machine stack and stops with RuntimeError (or MemoryError where the heap
# runs out first).
depth = 1000
v = json.loads("[" * depth + "]" * depth)
n = 0
while v:
    v = v[0]
    n += 1
print(n + 1)
deep = []
for i in range(depth):
    deep = [deep]
try:
    json.dumps(deep)
except (RuntimeError, MemoryError):
    print("stopped")

# What this system writes, one line each:
# expect: '"\\u001f \x7f é€😀"'
# expect: TypeError: can't convert bytes to json
# expect: TypeError: can't convert set to json
# expect: TypeError: can't convert complex to json
# expect: '[1 2 3]' [1, 2, 3]
# expect: '[1}' [1]
# expect: '{"a": [1, 2}}' {'a': [1, 2]}
# expect: '[,,1,:2,]' [1, 2]
# expect: '{"a" "b"}' {'a': 'b'}
# expect: '{1: 2}' {1: 2}
# expect: '{null: true}' {None: True}
# expect: '01' 1
# expect: '-0' 0
# expect: '1.5e3' 1500.0
# expect: '-0.0' -0.0
# expect: '[1,, ,2]' [1, 2]
# expect: '' ValueError: syntax error in JSON
# expect: ' ' ValueError: syntax error in JSON
# expect: '[1] x' ValueError: syntax error in JSON
# expect: '[1],' ValueError: syntax error in JSON
# expect: '{"a"}' ValueError: syntax error in JSON
# expect: '{[1]: 2}' ValueError: syntax error in JSON
# expect: '{{}: 1}' ValueError: syntax error in JSON
# expect: '"\\u12zz"' ValueError: syntax error in JSON
# expect: '"\\ud800"' ValueError: syntax error in JSON
# expect: '"\\udc00x"' ValueError: syntax error in JSON
# expect: '"\\ud800\\u0041"' ValueError: syntax error in JSON
# expect: b'"\xff"' ValueError: syntax error in JSON
# expect: b'"\xc3"' ValueError: syntax error in JSON
# expect: b'"\xed\xa0\x80"' ValueError: syntax error in JSON
# expect: '\x00' ValueError: syntax error in JSON
# expect: '[1]\x00' ValueError: syntax error in JSON
# expect: '"abc\\' ValueError: syntax error in JSON
# expect: '[1, 2' ValueError: syntax error in JSON
# expect: 'a\x00b'
# expect: [1] b' [2]'
# expect: {'k': 0} b'tail'
# expect: s b'x'
# expect: True b'1'
# expect: 12 b'x'
# expect: -3 b''
# expect: [1] {'a': 2}
# expect: ValueError: I/O operation on closed file
# expect: OSError 11
# expect: 1 [1, 2.5, 'a string longer than one buffer of sixty-four bytes, to cross refills'] None
# expect: 7 [1, 2.5, 'a string longer than one buffer of sixty-four bytes, to cross refills'] None
# expect: 64 [1, 2.5, 'a string longer than one buffer of sixty-four bytes, to cross refills'] None
# expect: bytearray 64 True
# expect: b'kept' 64
# expect: OSError 5
# expect: OSError 5
# expect: OSError 5
# expect: OSError 5
# expect: OSError 5
# expect: ValueError: syntax error in JSON
# expect: [1, 2]
# expect: OSError: stream operation not supported
# expect: 1000
# expect: stopped
