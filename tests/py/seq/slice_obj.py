# slice objects: construction, attributes, indices() and use as subscripts.
s = slice(3)
print(s, s.start, s.stop, s.step)
s = slice(1, 10, 2)
print(s, s.start, s.stop, s.step, list(range(20))[s])
print(slice(-100, None).indices(5), slice(None, None, -1).indices(5), slice(None, None, -1).indices(0))
print(slice(10, -10, -2).indices(5), slice(-10, None, -1).indices(5), slice(2, 2, 3).indices(5), slice(7, 9).indices(5))
print(slice(1, "x", None))
a = list(range(6))
print(a[slice(None, None, -2)], a[slice(4)], (0, 1, 2)[slice(1, None)])
try:
    slice(None, None, 0).indices(3)
except ValueError:
    print("zero step: ValueError")
try:
    slice()
except TypeError:
    print("no arguments: TypeError")
try:
    s.start = 5
except AttributeError:
    print("read-only: AttributeError")
