# Dictionaries and sets print and iterate in their hash table's order, which
# is not insertion order. Small ints hash to themselves, so their slots can
# be followed by hand: slot = hash (as an unsigned 32-bit number) % size,
# probing forward on a collision; a full table grows to the next size
# (2, 4, 6, 8, ...) and re-adds the entries in their old slot order.

# Two slots: 3 goes to slot 1; 1 collides there and wraps to slot 0.
d = {3: "c", 1: "a"}
print(d, list(d))
# expect: {1: 'a', 3: 'c'} [1, 3]

# Full: grows to 4 slots (1 to slot 1, 3 to slot 3), then 2 to slot 2.
d[2] = "b"
print(d)
# expect: {1: 'a', 2: 'b', 3: 'c'}
print(d.keys(), d.values())
# expect: dict_keys([1, 2, 3]) dict_values(['a', 'b', 'c'])

# popitem takes the first filled slot.
print(d.popitem(), d)
# expect: (1, 'a') {2: 'b', 3: 'c'}

# -1 is 4294967295 unsigned: slot 1 of 2; 0 takes slot 0.
n = {-1: "m", 0: "z"}
print(n, n.items())
# expect: {0: 'z', -1: 'm'} dict_items([(0, 'z'), (-1, 'm')])

# Deleting 0 (slot 0, whose next slot is filled) leaves a deleted marker,
# which 4 (4 % 2 = 0) takes over.
del n[0]
n[4] = "f"
print(n)
# expect: {4: 'f', -1: 'm'}

# 5 starts at slot 1 (filled by -1), wraps to the marker in slot 0.
del n[4]
n[5] = "e"
print(n)
# expect: {5: 'e', -1: 'm'}

# Sets: a display of three items gets three slots.
print({3, 1, 2}, {5, 10}, {10, 5})
# expect: {3, 1, 2} {10, 5} {10, 5}

# Growing from 2 to 4 slots: 10 to slot 2, 5 to slot 1, then 7 to slot 3.
s = {5, 10}
s.add(7)
print(s)
# expect: {5, 10, 7}
print(s.pop(), s)
# expect: 5 {10, 7}

# frozenset prints its items the same way inside its own name.
print(frozenset([4, 1]), frozenset(), set())
# expect: frozenset({4, 1}) frozenset() set()
