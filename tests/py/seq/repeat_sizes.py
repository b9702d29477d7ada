# Repetition near the sizes a 32-bit board cannot hold: a count that does
# not fit a machine integer, or a result whose length (items for tuples and
# lists, bytes for str, bytes, bytearray and arrays) does not fit a signed
# machine word, is an OverflowError; a length that fits but whose storage
# (with its header) cannot be had is a MemoryError. Never a wrapped size.
from array import array


def attempt(make):
    try:
        return "ok %d" % len(make())
    except MemoryError:
        return "MemoryError"
    except OverflowError:
        return "OverflowError"


kinds = [
    ("(None,)", lambda n: (None,) * n),
    ("n*(None,)", lambda n: n * (None,)),
    ("(None,None)", lambda n: (None, None) * n),
    ("[None]", lambda n: [None] * n),
    ("[0,1]", lambda n: [0, 1] * n),
    ("'a'", lambda n: "a" * n),
    ("n*'ab'", lambda n: n * "ab"),
    ("b'a'", lambda n: b"a" * n),
    ("b'abcd'", lambda n: b"abcd" * n),
    ("bytearray", lambda n: bytearray(b"a") * n),
    ("array h", lambda n: array("h", [1]) * n),
    ("array q", lambda n: array("q", [1]) * n),
]
counts = (2**28 - 1, 2**30 - 1, 2**30, 2**31 - 1, 2**31)
for name, make in kinds:
    print(name, [attempt(lambda: make(n)) for n in counts])

# In place: the operand is left as it was.
for seq, n in (([0, 1], 2**30), (bytearray(b"xy"), 2**30), (array("h", [1]), 2**30 - 1), ([None], 2**30 - 1)):
    try:
        seq *= n
    except (MemoryError, OverflowError) as e:
        print(type(e).__name__, list(seq))
print((1, 2) * 3, "ab" * 2, array("q", [1]) * 2)

# expect: (None,) ['MemoryError', 'MemoryError', 'MemoryError', 'MemoryError', 'OverflowError']
# expect: n*(None,) ['MemoryError', 'MemoryError', 'MemoryError', 'MemoryError', 'OverflowError']
# expect: (None,None) ['MemoryError', 'MemoryError', 'OverflowError', 'OverflowError', 'OverflowError']
# expect: [None] ['MemoryError', 'MemoryError', 'MemoryError', 'MemoryError', 'OverflowError']
# expect: [0,1] ['MemoryError', 'MemoryError', 'OverflowError', 'OverflowError', 'OverflowError']
# expect: 'a' ['MemoryError', 'MemoryError', 'MemoryError', 'MemoryError', 'OverflowError']
# expect: n*'ab' ['MemoryError', 'MemoryError', 'OverflowError', 'OverflowError', 'OverflowError']
# expect: b'a' ['MemoryError', 'MemoryError', 'MemoryError', 'MemoryError', 'OverflowError']
# expect: b'abcd' ['MemoryError', 'OverflowError', 'OverflowError', 'OverflowError', 'OverflowError']
# expect: bytearray ['MemoryError', 'MemoryError', 'MemoryError', 'MemoryError', 'OverflowError']
# expect: array h ['MemoryError', 'MemoryError', 'OverflowError', 'OverflowError', 'OverflowError']
# expect: array q ['MemoryError', 'OverflowError', 'OverflowError', 'OverflowError', 'OverflowError']
# expect: OverflowError [0, 1]
# expect: OverflowError [120, 121]
# expect: MemoryError [1]
# expect: MemoryError [None]
# expect: (1, 2, 1, 2, 1, 2) abab array('q', [1, 1])
