# Code that runs while a dict or set grows (a key's __hash__, asked again
# for every key moved to the bigger table, or a finaliser run by the
# collection that the bigger table's allocation starts) and changes that
# very container. The growth then gives up and the add goes on in the
# container as that code left it: nothing is freed twice, no cleared key
# comes back, no key is lost.
import gc
from collections import OrderedDict

armed = False
calls = 0


class K:
    def __init__(self, n, box):
        self.n = n
        self.box = box

    def __hash__(self):
        global calls, armed
        if armed:
            calls += 1
            armed = False
            self.box[0]()
        return self.n

    def __eq__(self, other):
        return isinstance(other, K) and other.n == self.n


def consistent(c):
    # Length, iteration and membership agree (with collections off, so
    # that no finaliser changes c while it is looked at).
    gc.disable()
    items = list(c)
    ok = len(items) == len(c) and all(k in c for k in items)
    gc.enable()
    return ok


# (what the first hash during growth does, to a dict and to a set)
def clear_dict(): d.clear()
def fill_dict():
    for i in range(40):
        d[1000 + i] = i
def drop_one_dict(): del d[1]
def clear_set(): s.clear()
def fill_set():
    for i in range(40):
        s.add(1000 + i)
def drop_one_set(): s.discard(1)

for name, action in (("clear", clear_dict), ("fill", fill_dict), ("drop one", drop_one_dict)):
    box = [action]
    d = {}
    keys = [K(i + 10, box) for i in range(6)]
    for i, k in enumerate(keys):
        d[k] = i
    d[1] = 'one'
    d[2] = 'two'          # a full table of 8: the next add grows it
    armed = True
    calls = 0
    d[100] = 'x'          # growth asks K.__hash__, which changes d
    armed = False
    ks = sorted(k.n if isinstance(k, K) else k for k in d)
    print(name, calls, len(d), consistent(d), d[100], ks[:8], ks[-1])

for name, action in (("clear", clear_set), ("fill", fill_set), ("drop one", drop_one_set)):
    box = [action]
    s = set()
    for i in range(6):
        s.add(K(i + 10, box))
    s.add(1)
    s.add(2)
    armed = True
    calls = 0
    s.add(100)
    armed = False
    ks = sorted(k.n if isinstance(k, K) else k for k in s)
    print(name, calls, len(s), consistent(s), 100 in s, ks[:8], ks[-1])

# Finalisers that clear a dict and a set, left to whatever collection comes
# next: under GC stress that is the allocation of the bigger table when a
# full table of 17 int keys takes one more. Each finaliser notes whether the
# new key was in already, which tells what the container must hold after
# the add: everything when no finaliser ran, only the new key when it ran
# before the key went in (during the growth, in particular), nothing when
# it ran after.
target_d = {}
target_s = set()
seen = {'d': None, 's': None}  # finalisers cannot allocate: the keys are there


current = [0]


# A finaliser acts only in its own round (a collection may come late).
class ClearsDict:
    def __init__(self, rnd):
        self.rnd = rnd

    def __del__(self):
        if self.rnd == current[0]:
            seen['d'] = 17 in target_d
            target_d.clear()


class ClearsSet:
    def __init__(self, rnd):
        self.rnd = rnd

    def __del__(self):
        if self.rnd == current[0]:
            seen['s'] = 17 in target_s
            target_s.clear()


def expected(which):
    had_new_key = seen[which]
    if had_new_key is None:
        return set(range(18))
    return set() if had_new_key else {17}


bad = 0
for rnd in range(20):
    for i in range(17):
        target_d[i] = i
        target_s.add(i)
    seen['d'] = seen['s'] = None
    current[0] = rnd
    ClearsDict(rnd)
    target_d[17] = rnd
    ClearsSet(rnd)
    target_s.add(17)
    gc.disable()
    ok = set(target_d) == expected('d') and set(target_s) == expected('s') and target_d.get(17, rnd) == rnd
    gc.enable()
    if not (ok and consistent(target_d) and consistent(target_s)):
        bad += 1
    current[0] = -1
    target_d.clear()
    target_s.clear()
gc.collect()
print(bad, consistent(target_d), consistent(target_s))

# An ordered dict is searched in order by equality: an __eq__ that clears it
# and then says "equal" must not hand back (or move) a slot of the freed
# table; the search starts again over the dict as it is then.
class Same:
    def __init__(self, n):
        self.n = n

    def __hash__(self):
        return 1

    def __eq__(self, other):
        global armed
        if armed:
            armed = False
            od.clear()
            return True
        return self is other


for op in ("store", "pop", "get", "in"):
    od = OrderedDict((Same(i), i) for i in range(6))
    probe = Same(9)
    armed = True
    if op == "store":
        od[probe] = 'x'
        got = od[probe]
    elif op == "pop":
        got = od.pop(probe, 'absent')
    elif op == "get":
        got = od.get(probe, 'absent')
    else:
        got = probe in od
    armed = False
    print("ordered", op, got, len(od), consistent(od))
# expect: clear 1 1 True x [100] 100
# expect: fill 1 49 True x [1, 2, 10, 11, 12, 13, 14, 15] 1039
# expect: drop one 1 8 True x [2, 10, 11, 12, 13, 14, 15, 100] 100
# expect: clear 1 1 True True [100] 100
# expect: fill 1 49 True True [1, 2, 10, 11, 12, 13, 14, 15] 1039
# expect: drop one 1 8 True True [2, 10, 11, 12, 13, 14, 15, 100] 100
# expect: 0 True True
# expect: ordered store x 1 True
# expect: ordered pop absent 0 True
# expect: ordered get absent 0 True
# expect: ordered in False 0 True
