# Attribute loads and stores over member maps of every shape: few and many
# entries, deleted entries, names shadowed along the class chain, and a
# class namespace whose keys are not all interned names.


class Base:
    kind = 'base'

    def who(self):
        return 'Base.who'

    def only_base(self):
        return 'Base.only_base'


# A derived class with a namespace far larger than a few slots.
class Big(Base):
    pass


for i in range(40):
    setattr(Big, 'm%d' % i, (lambda i: lambda self: i)(i))
big = Big()
print([big.m0(), big.m17(), big.m39()], big.who(), big.only_base(), big.kind)

# Many instance attributes, some deleted, some deleted and stored again.
names = ['a%d' % i for i in range(30)]
for i, n in enumerate(names):
    setattr(big, n, i)
for n in names[::3]:
    delattr(big, n)
for n in names[::6]:
    setattr(big, n, n.upper())
print([getattr(big, n, None) for n in names])
big.a1 = 'again'
big.a2 += 100
print(big.a1, big.a2, hasattr(big, 'a3'), hasattr(big, 'a6'))

# An instance attribute shadows a method, a class attribute and a base's
# method; deleting it shows them again.
for obj in (Base(), big):
    obj.who = lambda: 'instance who'
    obj.kind = 'instance kind'
    obj.only_base = 7
    print(obj.who(), obj.kind, obj.only_base)
    del obj.who, obj.kind, obj.only_base
    print(obj.who(), obj.kind, obj.only_base())

# Class namespaces changed after instances exist, large and small.
small = Base()
for cls in (Base, Big):
    cls.added = lambda self: 'added to ' + type(self).__name__
    cls.kind = cls.__name__ + ' kind'
print(small.added(), big.added(), small.kind, big.kind)
del Big.added
print(big.added(), big.kind)
del Base.added
print(hasattr(big, 'added'), hasattr(small, 'added'))
for i in range(0, 40, 2):
    delattr(Big, 'm%d' % i)
print(hasattr(big, 'm0'), big.m1(), big.m39(), big.who())


# A namespace with keys that are not interned names: names are then
# compared by value, and a key built at run time still answers its name.
runtime_name = ''.join(['zq', 'xw', 'name'])
Odd = type('Odd', (Base,), {1: 'one', (2, 3): 'pair', runtime_name: 'found', 'plain': 'p'})
odd = Odd()
print(Odd.zqxwname, odd.zqxwname, odd.plain, odd.who(), hasattr(odd, 'missing'))
odd.zqxwname = 'own'
print(odd.zqxwname, Odd.zqxwname)


# Stores into a class with a property still go through it; the exception
# fields of an exception subclass still reach the native exception.
class Guarded:
    def __init__(self):
        self._v = 0
        self.plain = 0

    @property
    def v(self):
        return self._v

    @v.setter
    def v(self, value):
        self._v = value * 2


g = Guarded()
for i in range(3):
    g.v = i
    g.plain = i
print(g.v, g._v, g.plain)


class Failure(Exception):
    pass


try:
    try:
        raise KeyError('inner')
    except KeyError as inner:
        f = Failure('outer')
        f.note = 'kept'
        f.__cause__ = inner
        raise f
except Failure as caught:
    print(type(caught.__cause__).__name__, caught.__suppress_context__, caught.note)


# __getattr__ is asked only for names no map holds.
class Fallback:
    def __init__(self):
        for i in range(20):
            setattr(self, 'f%d' % i, i)

    def __getattr__(self, name):
        return 'fallback ' + name


fb = Fallback()
print(fb.f3, fb.f19, fb.nothing)
del fb.f3
print(fb.f3)


# A key made at run time whose text is no interned name yet: the lookup by
# getattr interns the name afterwards, and the key still matches by value.
late_key = ''.join(['zq', 'late', 'key'])
Late = type('Late', (), {late_key: 'late value', 5: 'five'})
print(getattr(Late, ''.join(['zq', 'late', 'key'])), getattr(Late(), ''.join(['zq', 'late', 'key'])))
