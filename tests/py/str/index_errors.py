# Indexing errors and the slices text does not support, in this system's
# wording; sizes that cannot be represented.
def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(e.__class__.__name__, e.args)

t = "\u00e9\u00e8\u00ea"
show(lambda: t[-1])
show(lambda: t[3])
show(lambda: t[-4])
show(lambda: t[::2])
show(lambda: t[::-1])
show(lambda: t[0:2:1])
show(lambda: t[1.5])
show(lambda: t["0"])
show(lambda: b"abc"[::2])
show(lambda: b"abc"[3])
show(lambda: "abcd" * 0x40000001)
show(lambda: "ab" * (2 ** 30))
show(lambda: len("x" * 0x3fffffff))
# expect: 'ê'
# expect: IndexError ('string index out of range',)
# expect: IndexError ('string index out of range',)
# expect: NotImplementedError ('only slices with step=1 (aka None) are supported',)
# expect: NotImplementedError ('only slices with step=1 (aka None) are supported',)
# expect: 'éè'
# expect: TypeError ('string indices must be integers, not float',)
# expect: TypeError ('string indices must be integers, not str',)
# expect: NotImplementedError ('only slices with step=1 (aka None) are supported',)
# expect: IndexError ('index out of range',)
# expect: OverflowError ('small int overflow',)
# expect: OverflowError ('small int overflow',)
# expect: MemoryError ('memory allocation failed, allocating 1073741824 bytes',)
