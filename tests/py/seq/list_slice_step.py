# Slice assignment and deletion need step 1, and tuples only slice with
# step 1; other steps are refused with NotImplementedError.
a = [0, 1, 2, 3, 4]
try:
    a[::2] = [9, 9, 9]
except NotImplementedError as e:
    print("assign:", type(e).__name__, repr(e.args))
try:
    del a[::-1]
except NotImplementedError as e:
    print("delete:", type(e).__name__, repr(e.args))
print(a)
try:
    a[0:2] = 5
except TypeError as e:
    print(e)
t = (0, 1, 2, 3)
print(t[::1], t[1::])
try:
    t[::2]
except NotImplementedError as e:
    print(e)
try:
    a[::0]
except ValueError as e:
    print(e)
# expect: assign: NotImplementedError ()
# expect: delete: NotImplementedError ()
# expect: [0, 1, 2, 3, 4]
# expect: object 'int' isn't a tuple or list
# expect: (0, 1, 2, 3) (1, 2, 3)
# expect: only slices with step=1 (aka None) are supported
# expect: slice step cannot be zero
