# A callback that changes the list being worked on: __eq__, __lt__,
# __repr__ or __index__ of an item, an argument or a bound clears, grows
# (moving the storage), shrinks or replaces the very list the operation
# walks (tests/py/binary/callback_mutation_buffers.py does the same for
# arrays and bytearrays); and a few rows for a dictionary. Each row builds a fresh container; the result (or the
# exception's type) must be what it would be if the operation read the
# container afresh after every callback, never a crash.
target = []


def clear():
    del target[:]


def grow():
    # Enough items that the storage has to move.
    target.extend(range(100, 140))


def shrink():
    del target[1:]


def replace():
    target[:] = [7, 8]


class Eq:
    # Compares equal to nothing and changes the target on every comparison.
    def __init__(self, change, n):
        self.change = change
        self.n = n

    def __eq__(self, other):
        self.change()
        return False

    # Ordered by n (against a number, by its value).
    def __lt__(self, other):
        self.change()
        return self.n < getattr(other, "n", other)

    def __gt__(self, other):
        self.change()
        return self.n > getattr(other, "n", other)

    def __repr__(self):
        return "Eq%d" % self.n


class EqTrue(Eq):
    # Compares equal to anything, after changing the target.
    def __eq__(self, other):
        self.change()
        return True


class Repr:
    def __init__(self, change):
        self.change = change

    def __repr__(self):
        self.change()
        return "R"


class Index:
    # An index or slice bound whose conversion changes the target.
    def __init__(self, change, value):
        self.change = change
        self.value = value

    def __index__(self):
        self.change()
        return self.value

    __int__ = __index__


def fresh(items):
    target[:] = items
    return target


def eqs(change, n=3):
    return [Eq(change, i) for i in range(n)]


def set_item(seq, i, value):
    seq[i] = value
    return None, seq


def del_item(seq, i):
    del seq[i]
    return None, seq


def outcome(fn):
    try:
        r = fn()
    except Exception as e:
        r = type(e).__name__
    return r


# (what, change, operation)
rows = []
for name, change in (("clear", clear), ("grow", grow), ("shrink", shrink), ("replace", replace)):
    rows += [
        ("remove", name, lambda c=change: (fresh(eqs(c) + [1, 2]).remove(2), list(target))),
        ("remove equal", name, lambda c=change: (fresh([5, EqTrue(c, 0), 6]).remove(0), list(target))),
        ("index", name, lambda c=change: fresh(eqs(c) + [1, 2]).index(2)),
        ("index start stop", name, lambda c=change: fresh(list(range(10))).index(8, Index(c, 1), Index(c, 9))),
        ("count", name, lambda c=change: fresh(eqs(c) + [1, 2]).count(2)),
        ("in", name, lambda c=change: 2 in fresh(eqs(c) + [1, 2])),
        ("==", name, lambda c=change: fresh(eqs(c) + [1, 2]) == eqs(c) + [1, 2]),
        ("== other side", name, lambda c=change: [0, 1, 2] + eqs(c) == fresh([0, 1, 2] + eqs(c))),
        ("<", name, lambda c=change: fresh(eqs(c) + [1]) < [Eq(c, 5)]),
        (">=", name, lambda c=change: [0, 0, 0, 0] >= fresh(eqs(c) + [1])),
        ("repr", name, lambda c=change: repr(fresh([1, Repr(c), 2, Repr(c), 3]))),
        ("repr nested", name, lambda c=change: repr((fresh([Repr(c), 4]), 5))),
        ("slice get", name, lambda c=change: fresh(list(range(10)))[Index(c, 2):Index(c, 8)]),
        ("slice get step", name, lambda c=change: fresh(list(range(10)))[Index(c, 8):1:Index(c, -2)]),
        ("slice set", name, lambda c=change: set_item(fresh(list(range(10))), slice(Index(c, 3), 8), [0, 0])),
        ("slice set self", name, lambda c=change: set_item(fresh(list(range(6))), slice(Index(c, 2), None), target)),
        ("slice delete", name, lambda c=change: del_item(fresh(list(range(10))), slice(2, Index(c, 7)))),
        ("item get", name, lambda c=change: fresh(list(range(10)))[Index(c, 5)]),
        ("item set", name, lambda c=change: set_item(fresh(list(range(10))), Index(c, 1), "x")),
        ("item delete", name, lambda c=change: del_item(fresh(list(range(10))), Index(c, 1))),
        ("pop", name, lambda c=change: (fresh(list(range(10))).pop(Index(c, 1)), list(target))),
        ("insert", name, lambda c=change: (fresh(list(range(10))).insert(Index(c, 5), "x"), list(target))),
        ("insert negative", name, lambda c=change: (fresh(list(range(10))).insert(Index(c, -3), "x"), list(target))),
        ("reversed", name, lambda c=change: [c() or x for x in reversed(fresh(list(range(5))))]),
        ("sort key", name, lambda c=change: (fresh([3, 1, 2]).sort(key=lambda x: c() or x), list(target))),
        ("sort items", name, lambda c=change: (fresh(eqs(c, 4)).sort(), len(target))),
        ("sorted key", name, lambda c=change: sorted(fresh([3, 1, 2]), key=lambda x: c() or x)),
    ]
    if change is not grow:
        # (Iterating a list that grows at every step would never end.)
        rows += [
            ("min key", name, lambda c=change: min(fresh([3, 1, 2]), key=lambda x: c() or x)),
            ("max items", name, lambda c=change: repr(max(fresh([Eq(c, 0), Eq(c, 1)])))),
        ]

# A dictionary printed or compared while a key's __repr__ or a value's
# __eq__ clears or grows it (its table moves).
table = {}


def dict_clear():
    table.clear()


def dict_grow():
    for i in range(100, 140):
        table[i] = i


def fresh_dict(d):
    table.clear()
    table.update(d)
    return table


rows += [
    ("dict repr", "clear", lambda: repr(fresh_dict({Repr(dict_clear): 1}))),
    ("dict ==", "clear", lambda: fresh_dict({1: Eq(dict_clear, 0)}) == {1: 2}),
    ("dict ==", "grow", lambda: fresh_dict({1: Eq(dict_grow, 0)}) == {1: 2}),
    ("dict == other side", "grow", lambda: {1: 2} == fresh_dict({1: Eq(dict_grow, 0)})),
]

for what, name, fn in rows:
    print(what, "/", name, ":", outcome(fn))
