# list.sort and sorted: orders, keys, reverse, errors. Items with equal keys
# are never mixed here (the sort does not keep their order).
a = [5, 3, 8, 1, 9, 2, 7]
a.sort()
print(a)
a.sort(reverse=True)
print(a)
words = ["pear", "fig", "banana", "kiwis"]
words.sort(key=len)
print(words)
print(sorted(words), sorted(words, reverse=True), sorted(words, key=lambda w: w[-1]))
print(sorted((3, 1, 2)), sorted(range(5), reverse=True), sorted("bca"), sorted([]))
print(sorted([1.5, -2, 3, 0.25]), sorted([[2, 1], [1, 5], [1, 2]]))
big = [(i * 7919) % 1009 for i in range(300)]
s = sorted(big)
print(s == sorted(big, reverse=True)[::-1], s[:5], s[-3:], len(s))
print(all(s[i] <= s[i + 1] for i in range(len(s) - 1)))
calls = []
def key(x):
    calls.append(x)
    return -x
r = [1, 2, 3]
r.sort(key=key)
print(r, len(calls) >= 3)
print(None is [3, 1].sort())
try:
    [1, "a"].sort()
except TypeError:
    print("mixed: TypeError")
try:
    [2, 1].sort(None)
except TypeError:
    print("positional: TypeError")
try:
    sorted([2, 1], len)
except TypeError:
    print("sorted positional: TypeError")
