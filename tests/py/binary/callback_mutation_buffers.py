# A slice bound, index, offset or value whose __int__ changes the bytearray
# or array being subscripted, packed into or searched: it is emptied, or
# grown by 60 copies of its first element (which moves its storage). The
# number is converted first and the operation then works on the object as
# it is afterwards; never a crash or a write outside it.
import struct
from array import array

buf = [None]


def clear():
    buf[0][:] = buf[0][:0]


def grow():
    buf[0].extend(buf[0][:1] * 60)


class Index:
    def __init__(self, change, value):
        self.change = change
        self.value = value

    def __int__(self):
        self.change()
        return self.value


def fresh(b):
    buf[0] = b
    return b


def set_item(b, i, value):
    b[i] = value
    return b


def pack(b, offset, value):
    struct.pack_into("<h", b, offset, value)
    return b


def show(r):
    # The length and the first 12 elements.
    if isinstance(r, (array, bytearray)):
        return len(r), list(r[:12])
    return r


def outcome(fn):
    try:
        return show(fn())
    except Exception as e:
        return type(e).__name__


for name, c in (("clear", clear), ("grow", grow)):
    for kind, m in (("bytearray", lambda: bytearray(range(10))), ("array", lambda: array("h", range(10)))):
        rows = (
            ("slice set", lambda: set_item(fresh(m()), slice(Index(c, 2), 8), m()[:3])),
            ("slice set longer", lambda: set_item(fresh(m()), slice(2, Index(c, 3)), m())),
            ("slice get", lambda: fresh(m())[Index(c, 2):Index(c, 9)]),
            ("item get", lambda: fresh(m())[Index(c, 7)]),
            ("item set", lambda: set_item(fresh(m()), Index(c, 7), 1)),
            ("pack_into offset", lambda: pack(fresh(m()), Index(c, 2), 5)),
            ("pack_into value", lambda: pack(fresh(m()), 0, Index(c, 5))),
        )
        for what, fn in rows:
            print(kind, what, "/", name, ":", outcome(fn))

# Searching a bytearray from a start whose conversion changes it.
for name, c in (("clear", clear), ("grow", grow)):
    hello = lambda: fresh(bytearray(b"hello world"))
    rows = (
        ("find", lambda: hello().find(b"o", Index(c, 5))),
        ("count", lambda: hello().count(b"l", Index(c, 3))),
        ("startswith", lambda: hello().startswith(b"lo", Index(c, 3))),
        ("find in bytes", lambda: b"hello".find(hello(), Index(c, 0))),
    )
    for what, fn in rows:
        print("bytearray", what, "/", name, ":", outcome(fn))

# Emptied: the slice [2:8] of nothing is [0:0], so the three elements are
# all there is; so for [2:3] and ten elements. Reading finds nothing.
# expect: bytearray slice set / clear : (3, [0, 1, 2])
# expect: bytearray slice set longer / clear : (10, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9])
# expect: bytearray slice get / clear : (0, [])
# expect: bytearray item get / clear : IndexError
# expect: bytearray item set / clear : IndexError
# expect: bytearray pack_into offset / clear : RuntimeError
# expect: bytearray pack_into value / clear : RuntimeError
# expect: array slice set / clear : (3, [0, 1, 2])
# expect: array slice set longer / clear : (10, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9])
# expect: array slice get / clear : (0, [])
# expect: array item get / clear : IndexError
# expect: array item set / clear : IndexError
# expect: array pack_into offset / clear : RuntimeError
# expect: array pack_into value / clear : RuntimeError
# Grown to 70 (twice for the slice read: 130): [2:8] becomes 0, 1, 2
# (70 - 6 + 3 = 67), [2:3] becomes 0..9 (70 - 1 + 10 = 79); the first ten
# elements are the ones an unchanged object has. The packed 5 lands at
# byte 2 (the bytearray's third element, the array's second) or byte 0.
# expect: bytearray slice set / grow : (67, [0, 1, 0, 1, 2, 8, 9, 0, 0, 0, 0, 0])
# expect: bytearray slice set longer / grow : (79, [0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9])
# expect: bytearray slice get / grow : (7, [2, 3, 4, 5, 6, 7, 8])
# expect: bytearray item get / grow : 7
# expect: bytearray item set / grow : (70, [0, 1, 2, 3, 4, 5, 6, 1, 8, 9, 0, 0])
# expect: bytearray pack_into offset / grow : (70, [0, 1, 5, 0, 4, 5, 6, 7, 8, 9, 0, 0])
# expect: bytearray pack_into value / grow : (70, [5, 0, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0])
# expect: array slice set / grow : (67, [0, 1, 0, 1, 2, 8, 9, 0, 0, 0, 0, 0])
# expect: array slice set longer / grow : (79, [0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9])
# expect: array slice get / grow : (7, [2, 3, 4, 5, 6, 7, 8])
# expect: array item get / grow : 7
# expect: array item set / grow : (70, [0, 1, 2, 3, 4, 5, 6, 1, 8, 9, 0, 0])
# expect: array pack_into offset / grow : (70, [0, 5, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0])
# expect: array pack_into value / grow : (70, [5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0])
# Emptied, nothing is found from any start (and b"hello" contains the empty
# needle at its start); grown by 60 "h", the search runs over
# "hello worldhhh...".
# expect: bytearray find / clear : -1
# expect: bytearray count / clear : 0
# expect: bytearray startswith / clear : False
# expect: bytearray find in bytes / clear : 0
# expect: bytearray find / grow : 7
# expect: bytearray count / grow : 2
# expect: bytearray startswith / grow : True
# expect: bytearray find in bytes / grow : -1
