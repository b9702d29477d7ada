# Where instances of Python subclasses of native types behave differently
# from CPython by design.
from collections import OrderedDict, deque

# The instance prints as its native part does.
class BA(bytearray):
    pass
class OD(OrderedDict):
    pass
class D(dict):
    pass
ba = BA(b'ab')
ba.append(99)
print(ba, repr(BA()), OD(a=1), D(b=2), str(OD()))
# expect: bytearray(b'abc') bytearray(b'') OrderedDict({'a': 1}) {'b': 2} OrderedDict({})

# The native part exists only once the native base is constructed: native
# methods, operators and subscripts used before super().__init__() raise.
class Early(list):
    def __init__(self, use):
        try:
            use(self)
        except NotImplementedError as e:
            print(type(e).__name__, e)
        super().__init__([1])
for use in (lambda o: o.append(2), lambda o: o[0], lambda o: len(o), lambda o: o + [3], lambda o: [3] + o,
            lambda o: list.extend([], o)):
    print(Early(use))
# expect: NotImplementedError Call super().__init__() before accessing native object.
# expect: [1]
# expect: NotImplementedError Call super().__init__() before accessing native object.
# expect: [1]
# expect: NotImplementedError Call super().__init__() before accessing native object.
# expect: [1]
# expect: NotImplementedError Call super().__init__() before accessing native object.
# expect: [1]
# expect: NotImplementedError Call super().__init__() before accessing native object.
# expect: [1]
# expect: NotImplementedError Call super().__init__() before accessing native object.
# expect: [1]

# A deque subclass without the maxlen argument is an error, as for deque.
class DQ(deque):
    pass
try:
    DQ([1])
except TypeError:
    print('TypeError')
print(list(DQ([1, 2, 3], 2)))
# expect: TypeError
# expect: [2, 3]

# range accepts subclasses here (it has a constructor); indexing goes to the
# native range.
class R(range):
    pass

r = R(2, 12, 3)
print(r[1], r[-1], len(r), list(r), list(r[1:]))
# expect: 5 11 4 [2, 5, 8, 11] [5, 8, 11]
