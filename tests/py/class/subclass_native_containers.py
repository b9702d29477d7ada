# Subclasses of tuple, list, dict, set, frozenset, deque, OrderedDict and a
# named tuple: the native methods on the instance, subscripts and slices,
# operators with the instance on either side, instances as arguments of the
# native methods (also of their own methods, with the instance itself),
# iteration, and methods of the subclass built on the native ones.
from collections import OrderedDict, deque, namedtuple


class T(tuple):
    def total(self):
        return sum(self)


t = T([3, 1, 2, 1])
print(t, repr(t), len(t), t[0], t[-1], t[1:3], t[:], type(t[1:3]).__name__, isinstance(t, tuple))
print(t.index(2), t.index(1, 2), t.count(1), t.total(), T(), T('ab'), tuple(t), type(tuple(t)).__name__)
print(t + (9,), (9,) + t, t + t, t * 2, 2 * t, type(t + (9,)).__name__, 1 in t, 5 in t)
print(t == (3, 1, 2, 1), (3, 1, 2, 1) == t, t < (4,), (3, 0) < t, t != T([3]), hash(t) == hash((3, 1, 2, 1)))
a, b, c, d = t
print(a, b, c, d, sorted(t), list(reversed(t)), {t: 'key'}[(3, 1, 2, 1)], '%s-%s-%s-%s' % t, max(t))


class L(list):
    def __init__(self, items=(), name='L'):
        super().__init__(items)
        self.name = name

    def push(self, v):
        self.append(v)
        return self


l = L([5, 3], 'nums')
l.push(8).push(1)
print(l, l.name, len(l), l[0], l[-1], l[1:3], type(l[1:3]).__name__, l[::-1], l[::2], isinstance(l, list))
l.extend(l)
print(l)
l += l
print(len(l), type(l).__name__)
del l[4:]
l[1:2] = L([30, 31])
l[0:1] = (50,)
l[len(l):] = l
print(l)
l.sort()
l.reverse()
l.insert(1, 99)
l.remove(31)
print(l, l.pop(), l.pop(0), l.index(30), l.count(30), l.copy(), type(l.copy()).__name__)
l.sort(key=lambda v: -v)
print(l, [1] + l, l + [2], type([1] + l).__name__, l * 2, 2 * l, l == [30, 8, 5, 3, 1, 30, 8][:len(l)])
m = L([1, 2])
print(m == [1, 2], [1, 2] == m, m < [1, 3], [0] < m, m == L([1, 2]), m != [1], 2 in m, ','.join(L(['a', 'b'])))
n = [0]
n.extend(L([1, 2]))
n += L([3])
n[1:2] = L(['x', 'y'])
print(n, sorted(L([3, 1, 2])), list(L('abc')), sum(L([1, 2, 3])), [v * 2 for v in L([1, 2])], L().name)
l.clear()
print(l, len(l), bool(l), bool(L([0])))


class D(dict):
    def __setitem__(self, k, v):
        super().__setitem__(k, v * 10)


class Plain(dict):
    def keys_sorted(self):
        return sorted(self.keys())


fk = D.fromkeys('ab', 1)
print(type(fk).__name__, sorted(fk.items()))
p = Plain(a=1, b=2)
q = Plain.fromkeys(['x', 'y'])
print(type(q).__name__, sorted(q.items()), p.keys_sorted(), len(p), p['a'], isinstance(p, dict))
p.update(Plain(c=3))
p.update({'d': 4}, e=5)
p.update(Plain(f=6))
pd = {'pd': 0}
pd |= Plain(pe=1)
print(sorted(p.items()), type(p).__name__, sorted(pd.items()), type(pd).__name__)
print(sorted((p | {'g': 7}).items()), sorted(({'h': 8} | Plain(i=9)).items()), type(p | {}).__name__)
print(sorted(dict(Plain(x=1)).items()), dict(Plain(y=2), w=0), Plain(z=3) == {'z': 3}, {'z': 3} == Plain(z=3), Plain() == {})
print(p.get('a'), p.get('zz', 0), p.pop('a'), p.pop('zz', None), p.setdefault('s', 5), p.setdefault('s', 6))
print(sorted(p.keys()), sorted(p.values()), len(p.items()), 'b' in p, 'b' in p.keys(), 'zz' in p)
cp = p.copy()
print(type(cp).__name__, cp == p, sorted(p)[:2], '%(b)s-%(c)s' % p)
k, v = Plain(only=1).popitem()
print(k, v)


def kw(**args):
    return sorted(args.items())


print(kw(**Plain(a=1, b=2)), [key for key in Plain(k=1)])
p.clear()
print(p, len(p), bool(p))


class Se(set):
    def add_all(self, *items):
        for item in items:
            super().add(item)
        return self


s = Se([3, 1])
s.add(2)
s.add_all(4, 5)
s.discard(5)
s.remove(4)
print(sorted(s), len(s), 2 in s, 9 in s, isinstance(s, set), type(s).__name__)
s.update([7], Se([8]))
s.difference_update({8})
s.intersection_update(Se([1, 2, 3, 7]))
s.symmetric_difference_update(Se([3, 10]))
print(sorted(s))
other = Se([2, 10, 11])
print(sorted(s.union(other)), sorted(s.intersection(other)), sorted(s.difference(other)),
      sorted(s.symmetric_difference(other)), type(s.union(other)).__name__)
print(s.isdisjoint(Se([99])), s.issubset(Se([1, 2, 7, 10, 12])), s.issuperset(Se([1])), s.issuperset(s))
print(sorted(s | other), sorted(other | {0}), sorted({0} | other), sorted(s & other), sorted({2, 3} & other))
print(sorted(s - other), sorted({1, 11} - other), sorted(s ^ other), sorted({2} ^ other), type({0} | other).__name__)
print(s == {1, 2, 7, 10}, {1, 2, 7, 10} == s, Se([1]) < s, s > {1}, {1} <= s, s >= Se([2]), s != other)
s -= {10}
s -= Se([7])
ps = {1, 2, 3, 4}
ps |= Se([5])
ps &= Se([1, 2, 5])
ps ^= Se([2, 6])
ps -= Se([6])
print(sorted(s), type(s).__name__, sorted(s.copy()), type(s.copy()).__name__, sorted(ps), type(ps).__name__)
s.difference_update(s)
print(len(s), bool(s))
popped = Se([42]).pop()
print(popped)


class FS(frozenset):
    def has(self, v):
        return v in self


fs = FS([1, 2, 3])
print(sorted(fs), len(fs), fs.has(2), isinstance(fs, frozenset), hash(fs) == hash(frozenset([1, 2, 3])))
print({fs: 'f'}[frozenset([1, 2, 3])], {frozenset([1, 2, 3]): 'g'}[fs], fs == {1, 2, 3}, frozenset([1, 2, 3]) == fs)
print(sorted(fs | {4}), type(fs | {4}).__name__, sorted(fs.union(FS([9]))), type(fs.copy()).__name__, fs < FS([1, 2, 3, 4]))
print(sorted(fs.intersection([2, 3, 4])), sorted(fs.difference(FS([1]))), fs.issubset([1, 2, 3]), fs.isdisjoint(FS([7])))


class DQ(deque):
    def push_both(self, v):
        self.append(v)
        self.appendleft(-v)


dq = DQ([1, 2, 3], 5)
dq.push_both(4)
print(list(dq), len(dq), dq[0], dq[-1], bool(dq), isinstance(dq, deque))
dq.append(5)
dq[1] = 10
print(list(dq), dq.pop(), dq.popleft(), list(dq))
dq.extend([6, 7, 8])
dq.extend(DQ([9], 2))
print(list(dq), [v for v in dq], len(DQ([], 3)), bool(DQ([], 3)))


class OD(OrderedDict):
    def first(self):
        return next(iter(self))


od = OD([('b', 2), ('a', 1)])
od['c'] = 3
od.move_to_end('b')
print(list(od.items()), od.first(), isinstance(od, dict), len(od), od.popitem(), list(od.keys()))
od.move_to_end('c', False)
print(list(od), od == OrderedDict([('c', 3), ('a', 1)]), od == {'a': 1, 'c': 3}, OD(x=1)['x'], od.get('a'))


Point = namedtuple('P', 'x y')


class P(Point):
    def norm1(self):
        return abs(self.x) + abs(self.y)


pt = P(3, -4)
print(pt, pt.x, pt.y, pt[0], pt[-1], pt.norm1(), len(pt), pt.count(3), pt.index(-4), tuple(pt), pt == (3, -4))
print(isinstance(pt, tuple), pt + (1,), pt[:1], sorted(pt), list(pt), P(y=1, x=2))
