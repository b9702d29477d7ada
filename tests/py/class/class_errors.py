# The errors of classes and instances, with this system's own texts.
def check(f):
    try:
        f()
        print('no error')
    except Exception as e:
        print(type(e).__name__ + ':', e)

# type() and class creation.
check(lambda: type('A', ()))
check(lambda: type(1, (), {}))
check(lambda: type('A', [], {}))
check(lambda: type('A', (), []))
check(lambda: type('A', (1,), {}))
check(lambda: type('A', (type(len),), {}))
# expect: TypeError: type takes 1 or 3 arguments
# expect: TypeError: 
# expect: TypeError: 
# expect: TypeError: 
# expect: TypeError: 
# expect: TypeError: type 'function' isn't an acceptable base type

def int_and_exception():
    class X(int, Exception):
        pass
def list_and_dict_through_bases():
    class L(list):
        pass
    class D(dict):
        pass
    class X(L, D):
        pass
check(int_and_exception)
check(list_and_dict_through_bases)
# expect: TypeError: multiple bases have instance lay-out conflict
# expect: TypeError: multiple bases have instance lay-out conflict

# Accessors added to a class after it has been subclassed; before that, and
# plain values at any time, are fine.
def property_after_subclass():
    class B:
        pass
    class S(B):
        pass
    B.p = property(lambda self: 1)
def setattr_after_subclass():
    class B:
        pass
    class S(B):
        pass
    B.__setattr__ = lambda self, name, value: None
def property_before_subclass():
    class B:
        pass
    B.p = property(lambda self: 'read through the property')
    class S(B):
        pass
    print(S().p)
def plain_after_subclass():
    class B:
        pass
    class S(B):
        pass
    B.x = 5
    print(S.x)
check(property_after_subclass)
check(setattr_after_subclass)
check(property_before_subclass)
check(plain_after_subclass)
# expect: AttributeError: can't add special method to already-subclassed class
# expect: AttributeError: can't add special method to already-subclassed class
# expect: read through the property
# expect: no error
# expect: 5
# expect: no error

# Instantiation.
def init_returns_value():
    class R:
        def __init__(self):
            return 1
    R()
def not_callable():
    class P:
        pass
    P()()
def native_before_init():
    class L(list):
        def __init__(self):
            len(self)
    L()
check(init_returns_value)
check(not_callable)
check(native_before_init)
check(lambda: object.__new__(int))
# expect: TypeError: __init__() should return None, not 'int'
# expect: TypeError: 'P' object isn't callable
# expect: NotImplementedError: Call super().__init__() before accessing native object.
# expect: TypeError: __new__ arg must be a user-type

# Hashing: __eq__ without __hash__ makes instances unhashable.
class OnlyEq:
    def __eq__(self, other):
        return True
check(lambda: hash(OnlyEq()))
check(lambda: {OnlyEq(): 1})
check(lambda: {object(): 1} and None)
# expect: TypeError: unsupported type for __hash__: 'OnlyEq'
# expect: TypeError: unsupported type for __hash__: 'OnlyEq'
# expect: no error

# super().
check(lambda: super(1, 2))
check(lambda: super(int, 'x'))
check(lambda: super(int, 1, 2))
# expect: TypeError: first argument to super() must be type
# expect: TypeError: 
# expect: TypeError: function takes 2 positional arguments but 3 were given

# object's direct accessors.
class Plain:
    pass
check(lambda: object.__setattr__(1, 'a', 2))
check(lambda: object.__setattr__(Plain(), 5, 2))
check(lambda: object.__delattr__(Plain(), 'missing'))
# expect: TypeError: arg must be user-type
# expect: TypeError: 
# expect: AttributeError: no such attribute

# Attribute stores and deletes that nothing accepts; properties.
class Props:
    @property
    def ro(self):
        return 1
    wo = property(None, lambda self, value: None)
def del_missing():
    del Plain().missing
def set_read_only():
    Props().ro = 3
def del_read_only():
    del Props().ro
def get_write_only():
    Props().wo
def set_on_native_class():
    int.x = 1
check(del_missing)
check(set_read_only)
check(del_read_only)
check(get_write_only)
check(set_on_native_class)
# expect: AttributeError: can't set attribute 'missing'
# expect: AttributeError: can't set attribute 'ro'
# expect: AttributeError: can't set attribute 'ro'
# expect: AttributeError: unreadable attribute
# expect: AttributeError: can't set attribute 'x'

# Operators that no method answers.
class Bare:
    pass
class Declines:
    def __add__(self, other):
        return NotImplemented
check(lambda: Bare() < Bare())
check(lambda: Declines() + 1)
check(lambda: 1 + Declines())
check(lambda: -Bare())
check(lambda: len(Bare()))
check(lambda: iter(Bare()))
check(lambda: Bare()[0])
check(lambda: Plain.missing)
check(lambda: Plain().missing)
# expect: TypeError: unsupported types for __lt__: 'Bare', 'Bare'
# expect: TypeError: unsupported types for __add__: 'Declines', 'int'
# expect: TypeError: unsupported types for __add__: 'int', 'Declines'
# expect: TypeError: unsupported type for __neg__: 'Bare'
# expect: TypeError: object of type 'Bare' has no len()
# expect: TypeError: 'Bare' object isn't iterable
# expect: TypeError: 'Bare' object isn't subscriptable
# expect: AttributeError: type object 'Plain' has no attribute 'missing'
# expect: AttributeError: 'Plain' object has no attribute 'missing'
