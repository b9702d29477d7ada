# Dictionary methods, operators and construction. Contents whose order is
# the hash table's are printed sorted.
d = {"b": 2, "a": 1}
print(d["a"], d.get("b"), d.get("zz"), d.get("zz", 0), len(d), bool(d), bool({}))
print("a" in d, "zz" in d, "zz" not in d)

print(d.setdefault("c"), d.setdefault("c", 5), d.setdefault("e", 5), sorted(d))
print(d.pop("e"), d.pop("e", "gone"), "e" in d)
try:
    d.pop("e")
except KeyError as e:
    print("KeyError", e.args)
try:
    d["missing"]
except KeyError as e:
    print("KeyError", e.args)
try:
    del d["missing"]
except KeyError as e:
    print("KeyError", e.args)
del d["c"]
print(sorted(d.items()))

# update: a dictionary, an iterable of pairs, keywords, and itself.
d.update({"a": 10, "x": 24})
d.update([("y", 25), ["z", 26]], w=23)
d.update(((k, k * 2) for k in (7, 8)))
d.update(d)
d.update()
print(sorted(d.items(), key=repr))

# Construction.
print(sorted(dict(a=1, b=2).items()), dict(), dict([(1, 2)]), dict({5: 6}, x=7) == {5: 6, "x": 7})
print(dict([(i, i * i) for i in range(4)]) == {0: 0, 1: 1, 2: 4, 3: 9})
print({k: v for k, v in zip("abc", range(3))} == dict(a=0, b=1, c=2))

# fromkeys is a class method.
f = dict.fromkeys([3, 1, 2])
print(isinstance(f, dict), sorted(f.items()))
print(sorted(dict.fromkeys("ab", 0).items()), sorted({}.fromkeys((1,), "v").items()))

# copy is independent; clear empties.
c = d.copy()
c["new"] = 1
print("new" in d, "new" in c, len(c) == len(d) + 1)
c.clear()
print(c, len(c), c == {})

# popitem gives each entry once, then raises.
p = {1: "a", 2: "b", 3: "c"}
got = [p.popitem(), p.popitem(), p.popitem()]
print(sorted(got), p)
try:
    p.popitem()
except KeyError:
    print("empty popitem: KeyError")

# Equality.
print({1: 2, 3: 4} == {3: 4, 1: 2}, {1: 2} == {1: 3}, {1: 2} == {1: 2, 3: 4}, {} == [], {1: 2} != {1: 2})
print({1: [1, 2]} == {1: [1, 2]}, {"a": {"b": 1}} == {"a": {"b": 1}})

# | and |=.
left = {1: "one", 2: "two"}
right = {2: "TWO", 3: "three"}
merged = left | right
print(sorted(merged.items()), sorted(left.items()))
left |= right
left |= [(4, "four")]
print(sorted(left.items()))
try:
    left | [(5, "five")]
except TypeError:
    print("| needs a dict: TypeError")

# Iteration walks the keys; keys, values and items agree with each other.
big = {}
for i in range(50):
    big[i * 7 % 51] = i
for k in list(big):
    if k % 3 == 0:
        del big[k]
print(len(big), sorted(big) == sorted(big.keys()), sum(big.values()) == sum(v for k, v in big.items()))
print(all(big[k] == v for k, v in big.items()), list(big.keys()) == [k for k, v in big.items()])
print(sorted(big.values())[:5], list(zip(big.keys(), big.values())) == list(big.items()))

# Keys: ints, strings (interned or built), tuples, floats and bools mix.
m = {}
m["ab"] = 1
m["a" + "b"] = 2
m[(1, 2)] = 3
m[1] = 4
m[True] = 5
m[1.0] = 6
m[2.5] = 7
print(len(m), m["ab"], m[(1, 2)], m[1], m[2.5], sorted(str(k) for k in m))

# Nested and printed: one entry prints the same everywhere.
print({"k": [1, {"n": None}]}, {(1, 2): "t"}, {1: "x"}, str({"s": 'q"'}), repr({}))
