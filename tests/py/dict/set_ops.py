# Sets and frozensets: construction, the algebra as methods and operators,
# comparisons, hashing and errors. Contents are printed sorted.
s = {3, 1, 2}
f = frozenset([2, 3, 4])
print(sorted(s), sorted(f), len(s), len(f), bool(set()), bool(s), 2 in s, 9 in f, 9 not in s)
print(set(), frozenset(), set() == frozenset(), frozenset() == set(), set([1, 1, 1]) == {1})
print(sorted(set("hello")), sorted(set(range(5))), sorted(set({"a": 1, "b": 2})), sorted(set((1, 2, 2))))

# Operators: the left operand's type wins.
for r in (s | f, s & f, s - f, s ^ f, f | s, f & s, f - s, f ^ s):
    print(isinstance(r, frozenset), sorted(r))

# Methods with any iterable.
print(sorted(s.union([9], (8,))), sorted(s.union()), sorted(s.intersection([2, 3, 7])), sorted(f.intersection(s)))
print(sorted(s.difference([1], f)), sorted(s.difference(s)), sorted(s.symmetric_difference([3, 5])))
print(s.isdisjoint([7, 8]), s.isdisjoint(f), {1}.issubset([1, 2]), s.issubset((1, 2)), s.issuperset([1, 1, 3]))
print(set().issubset([]), s.issuperset(f), f.issuperset({3}), sorted(f.copy()), sorted(f.difference()))

# Comparisons.
one, two = {1}, {1, 2}
print(one < two, one <= two, two < {2, 1}, two <= {2, 1}, two > one, two >= frozenset([1, 2]), two > two)
print(one == {1}, one != {1}, one == {2}, one == [1], {3} < two, set() <= one, two == frozenset({1, 2}))

# Changing a set.
t = {1, 2, 3}
t.add(4)
t.add(4)
t.discard(9)
t.remove(1)
print(sorted(t))
t.update([10], (11, 12))
t.difference_update([10], {11})
print(sorted(t))
t.intersection_update([2, 3, 12, 99])
print(sorted(t))
t.intersection_update(t)
t.symmetric_difference_update([3, 5])
print(sorted(t))
t.symmetric_difference_update({7})
print(sorted(t))
popped = []
while t:
    popped.append(t.pop())
print(sorted(popped), t)
t.update(range(3))
t.clear()
print(t, len(t))

# In-place operators: a set changes in place, a frozenset gets a new object.
a = {1, 2}
alias = a
a |= {3}
a &= {1, 3, 4}
a ^= {9, 1}
a -= {9}
print(sorted(a), a is alias)
g = frozenset({1, 2})
alias = g
g |= {3}
print(sorted(g), g is alias, sorted(alias), isinstance(g, frozenset))
g -= {1}
g &= {2, 3, 4}
g ^= {5}
print(sorted(g), isinstance(g, frozenset))

# Errors.
try:
    set().pop()
except KeyError:
    print("pop: KeyError")
try:
    {1}.remove(2)
except KeyError as e:
    print("remove: KeyError", e.args)
try:
    {1} | [2]
except TypeError:
    print("| with a list: TypeError")
try:
    {1} < [1]
except TypeError:
    print("< with a list: TypeError")
try:
    frozenset().add(1)
except AttributeError:
    print("frozenset has no add")

# Hashing: frozensets by content, sets not at all.
print(hash(frozenset([1, 2, 3])) == hash(frozenset([3, 2, 1])), frozenset([1]) in {frozenset([1]): 0})
d = {frozenset("ab"): "x"}
print(d[frozenset("ba")], {frozenset(), frozenset()} == {frozenset()})
try:
    hash({1})
except TypeError:
    print("set: unhashable")
try:
    {{1}}
except TypeError:
    print("set of sets: unhashable")

# Comprehensions and many items.
big = {i * 37 % 101 for i in range(200)}
print(len(big), sorted(big)[:4], sorted(big)[-2:], sum(big))
evens = {x for x in big if x % 2 == 0}
print(len(evens), evens <= big, big - evens == {x for x in big if x % 2})
