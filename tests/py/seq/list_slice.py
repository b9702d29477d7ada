# Reading list slices of every step, and assigning or deleting slices with
# step 1.
a = list(range(8))
for s in [slice(2, 5), slice(None, None, 2), slice(None, None, -1), slice(6, 1, -2),
          slice(1, 6, -1), slice(-100, None), slice(None, 100), slice(-3, None),
          slice(5, 2), slice(-1, -100, -3), slice(None, -100, -1), slice(-100, None, -1),
          slice(1, None, 1000), slice(None, None, -1000)]:
    print(s.start, s.stop, s.step, a[s])
print(a[:], a[:] is a, a[::-1][::-1] == a)
print(a[2:4], a[-2:], a[:-2], a[::3], a[7:0:-3])

b = [0, 1, 2, 3]
b[1:2] = [7, 8, 9]
print(b, len(b))
b[1:4] = (5,)
print(b)
b[1:1] = ["in"]
print(b)
b[:] = []
print(b)
c = [0, 1, 2, 3, 4, 5]
del c[1:3]
print(c)
del c[:]
print(c)
d = [1, 2, 3]
d[1:2] = d
print(d)
d[len(d):] = [9]
d[:0] = [-1]
print(d)
d[-2:] = []
print(d)
e = [1, 2, 3]
e[5:10] = [4]
e[-10:1] = [0]
print(e)
t = (1, 2, 3, 4)
print(t[1:], t[:-1], t[2:2], t[-100:100])
print([][1:], [][::-1])
