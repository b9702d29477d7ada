# The messages of the sequence types' errors (the system's own texts).
def show(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

show(lambda: [1].remove(2))
show(lambda: (1, 2).index(3))
show(lambda: [1, 2].index(1, 5))
show(lambda: [].pop())
show(lambda: [1][3])
show(lambda: [1]["a"])
show(lambda: (1,)[1.5])
show(lambda: min([]))
show(lambda: sorted([2, 1], len))
show(lambda: range(1, 5, 0))
show(lambda: [1, 2][::0])
show(lambda: slice(1, 2, 0).indices(4))
show(lambda: (1, 2, 3)[::2])
show(lambda: [1, 2] * 2**30)
show(lambda: (1, 2) * 2**30)
show(lambda: range(-2**31, 2**31 - 1)[:])
show(lambda: [1] < (1,))
show(lambda: reversed(3))
show(lambda: list(1, 2))
# expect: ValueError: object not in sequence
# expect: ValueError: object not in sequence
# expect: ValueError: object not in sequence
# expect: IndexError: pop from empty list
# expect: IndexError: index out of range
# expect: TypeError: list indices must be integers, not str
# expect: TypeError: tuple indices must be integers, not float
# expect: ValueError: arg is an empty sequence
# expect: TypeError: must use keyword argument for key function
# expect: ValueError: range step cannot be zero
# expect: ValueError: slice step cannot be zero
# expect: ValueError: slice step cannot be zero
# expect: NotImplementedError: only slices with step=1 (aka None) are supported
# expect: OverflowError: small int overflow
# expect: OverflowError: small int overflow
# expect: OverflowError: small int overflow
# expect: TypeError: unsupported types for __lt__: 'list', 'tuple'
# expect: TypeError: object of type 'int' has no len()
# expect: TypeError: function expected at most 1 arguments, got 2
