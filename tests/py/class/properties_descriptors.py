# Properties (decorator and call forms, read-only and write-only ones,
# inherited and overridden, added to a class later), data and non-data
# descriptors, __set_name__, class and static methods.
class Temp:
    def __init__(self):
        self._c = 0
        self.log = []
    @property
    def c(self):
        self.log.append('get')
        return self._c
    @c.setter
    def c(self, v):
        self.log.append('set')
        self._c = v
    @c.deleter
    def c(self):
        self.log.append('del')
        self._c = None
    def _get_f(self): return self._c * 9 / 5 + 32
    f = property(_get_f)
t = Temp()
t.c = 10
print(t.c, t.f)
del t.c
print(t.c, t.log)
try:
    t.f = 3
except AttributeError:
    print("AttributeError set")
try:
    del t.f
except AttributeError:
    print("AttributeError del")
print(type(Temp.c).__name__, isinstance(Temp.__dict__['c'], property))
p = property(lambda s: 1, doc="x")
print(type(p).__name__)
kw = property(fget=lambda s: 'kw')
class UsesKw:
    v = kw
print(UsesKw().v)

# inherited properties, overridden in subclass
class Base:
    @property
    def name(self): return "base"
class Sub(Base):
    pass
class Sub2(Base):
    @property
    def name(self): return "sub2"
print(Sub().name, Sub2().name)

# property added later (class not subclassed yet)
class Late:
    pass
Late.p = property(lambda self: 'late')
print(Late().p)

# descriptors
class Desc:
    def __init__(self):
        self.store = {}
    def __set_name__(self, owner, name):
        self.name = name
        self.owner = owner.__name__
    def __get__(self, obj, objtype=None):
        if obj is None: return self
        return ('get', self.name, self.store.get(id(obj)))
    def __set__(self, obj, value):
        self.store[id(obj)] = value
    def __delete__(self, obj):
        del self.store[id(obj)]
class HasDesc:
    d = Desc()
    e = Desc()
h = HasDesc()
print(h.d)
h.d = 5
print(h.d, HasDesc.__dict__['d'].owner, HasDesc.__dict__['e'].name)
del h.d
print(h.d)

# a non-data descriptor: only __get__
class Const:
    def __get__(self, obj, cls):
        return 'const'
class HasConst:
    c = Const()
hc = HasConst()
print(hc.c)

# __set_name__ order
class Named:
    def __init__(self, tag): self.tag = tag
    def __set_name__(self, owner, name):
        print('set_name', self.tag, name, owner.__name__)
class Owner:
    first = Named(1)
    second = Named(2)

# classmethod and staticmethod
class M:
    n = 'M'
    @classmethod
    def cm(cls, x): return (cls.n, x)
    @staticmethod
    def sm(x, y=2): return x + y
class MS(M):
    n = 'MS'
print(M.cm(1), MS.cm(2), MS().cm(3), M.sm(1), MS().sm(1, y=5))
print(type(staticmethod(len)).__name__, type(classmethod(len)).__name__)
def plain(): return 'plain'
class WithSm:
    f = staticmethod(plain)
print(WithSm.f(), WithSm().f())

# Properties and class methods reached through super().
class PBase:
    @property
    def kind(self):
        return 'base-' + self.tag
    @classmethod
    def make(cls):
        return cls.__name__
class PSub(PBase):
    tag = 'sub'
    @property
    def kind(self):
        return 'sub+' + super().kind
    @classmethod
    def make(cls):
        return 'sub:' + super().make()
print(PSub().kind, PSub.make(), PSub().make())

# A class kept in a namespace is not a descriptor, whatever methods it
# defines for its own instances.
class Outer:
    class Desc:
        def __set_name__(self, owner, name):
            print('set_name', name)
        def __get__(self, obj, cls):
            return 'got'
        def __set__(self, obj, value):
            print('set', value)
    d = Desc()
o = Outer()
o.d = 1
print(o.d, o.Desc is Outer.Desc, Outer.Desc.__name__)
o.Desc = 'replaced'
print(o.Desc, Outer.Desc.__name__)
