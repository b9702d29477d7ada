# A key function that changes the list being sorted: the sort finishes on
# the original items and reports the change instead of corrupting memory.
l = [3, 1, 2]
try:
    l.sort(key=lambda x: l.append(0) or x)
except ValueError as e:
    print("ValueError", e)
print(l)

l = [5, 4, 3, 2, 1]
try:
    l.sort(key=lambda x: l.clear() or x)
except ValueError as e:
    print("ValueError", e)
print(l)

def failing_key(x):
    if x == 2:
        raise KeyError(x)
    return x

l = [3, 2, 1]
try:
    l.sort(key=failing_key)
except KeyError:
    print("key raised; items kept:", sorted(l))

# Membership through iteration works for any iterable.
print(2 in map(abs, [1, -2]), 5 in (x * x for x in range(3)), 4 in (x * x for x in range(3)))
print(3 in iter([1, 2, 3]), "b" in {"a": 1, "b": 2})
