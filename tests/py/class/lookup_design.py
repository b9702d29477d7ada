# Where classes here behave differently from CPython by design.

# Members are found depth first, left to right: on a diamond the first
# base's own base comes before the second base.
class A:
    def who(self):
        return 'A'
class B(A):
    pass
class C(A):
    def who(self):
        return 'C'
class D(B, C):
    pass
print(D().who(), super(B, D()).who())
# expect: A A

# Comparisons are not reflected: a < b does not fall back to b > a.
class Big:
    def __gt__(self, other):
        return True
try:
    print(1 < Big())
except TypeError as e:
    print(e)
print(Big() > 1)
# expect: unsupported types for __lt__: 'int', 'Big'
# expect: True

# object's members are not found through classes and instances: only the
# class's own chain is searched.
class Plain:
    pass
print(hasattr(Plain(), '__setattr__'), hasattr(Plain, '__init__'), hasattr(object, '__init__'))
# expect: False False True

# __dict__ of an instance is a read-only copy of its members.
class P:
    def __init__(self):
        self.a = 1
p = P()
d = p.__dict__
try:
    d['b'] = 2
except TypeError:
    print('read-only')
p.c = 3
print(sorted(d), sorted(p.__dict__), 'a' in P.__dict__, '__init__' in P.__dict__)
# expect: read-only
# expect: ['a'] ['a', 'c'] False True

# The native part of a subclass of a native type is built from the call's
# arguments when __init__ does not call super().__init__().
class Filled(list):
    def __init__(self, items):
        self.seen = len(items)
f = Filled((1, 2, 3))
print(f, f.seen, len(f))
# expect: [1, 2, 3] 3 3

# A user exception prints its class name, then the native exception's
# arguments in this system's form.
class AppError(Exception):
    pass
print(repr(AppError('x')), repr(AppError()), repr(AppError(1, 2)), str(AppError(1, 2)))
# expect: AppError('x',) AppError() AppError(1, 2) (1, 2)

# __init__ of a class whose __new__ answers an object of another class is
# not run.
class Makes:
    def __new__(cls):
        return [1]
    def __init__(self):
        print('not printed')
print(Makes())
# expect: [1]
