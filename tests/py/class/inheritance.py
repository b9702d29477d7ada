# Single and multiple inheritance (where depth-first order and CPython's
# agree), method overriding, class and instance attributes, type() with
# three arguments, isinstance and issubclass.
class Base:
    count = 0
    def __init__(self, name):
        self.name = name
        Base.count += 1
    def hello(self):
        return "Base hello " + self.name
    def who(self):
        return "base"
    @classmethod
    def make(cls, n):
        return cls(n)
    @staticmethod
    def twice(x):
        return 2 * x

class Mid(Base):
    def __init__(self, name, extra):
        super().__init__(name)
        self.extra = extra
    def hello(self):
        return "Mid+" + super().hello()
    def who(self):
        return "mid"

class Leaf(Mid):
    def __init__(self, name):
        super().__init__(name, 42)
    def hello(self):
        s = super()
        return "Leaf+" + s.hello()

l = Leaf("x")
print(l.hello(), l.who(), l.extra, l.name, Base.count)
print(Base.make("y").name, type(Leaf.make("z")).__name__)
print(Leaf.twice(4), l.twice(5), Base.twice(1))
print(isinstance(l, Base), isinstance(l, Mid), isinstance(l, (int, Leaf)), isinstance(3, Base))
print(issubclass(Leaf, Base), issubclass(Base, Leaf), issubclass(Leaf, object), issubclass(Leaf, (int, Mid)))
print(Leaf.__name__, Leaf.__bases__ == (Mid,), Base.__bases__ == (object,), object.__bases__)
print(type(l) is Leaf, type(l).__name__, l.__class__ is Leaf)

class A:
    def f(self): return "A.f"
    def g(self): return "A.g"
class B:
    def f(self): return "B.f"
    def h(self): return "B.h"
class C(A, B):
    def h(self): return "C.h+" + super().h()
c = C()
print(c.f(), c.g(), c.h(), C.__bases__ == (A, B))
print(issubclass(C, B), isinstance(c, B))

# class attributes: store, delete, through instances
class K:
    a = 1
k = K()
print(k.a)
K.a = 2
print(k.a)
k.a = 3
print(k.a, K.a)
del k.a
print(k.a)
K.b = "new"
print(k.b, hasattr(k, 'b'), hasattr(k, 'zz'), getattr(k, 'zz', 'dflt'))
del K.b
print(hasattr(k, 'b'))
try:
    k.missing
except AttributeError as e:
    print("AttributeError")
try:
    K.missing
except AttributeError as e:
    print("AttributeError")
setattr(k, 'q', 7)
print(k.q)
delattr(k, 'q')
print(hasattr(k, 'q'))

# type() with three arguments
def meth(self): return self.v * 10
T = type('T', (K,), {'v': 4, 'm': meth})
t = T()
print(T.__name__, t.m(), t.a, isinstance(t, K), type(T) is type, type('x'))

# methods as values
bm = l.hello
print(bm())
f = Leaf.hello
print(f(l))

# class body scoping and __class__
class Outer:
    X = 5
    Y = [X * i for i in range(3)] if False else X * 2
    def m(self):
        return __class__.__name__
print(Outer.Y, Outer().m())

# nested classes
class N:
    class Inner:
        val = 3
print(N.Inner.val, N.Inner().val)

# instance attributes shadow methods
class S:
    def m(self): return 1
s = S()
s.m = lambda: 2
print(s.m())

# callable()
class CC:
    def __call__(self): return 'called'
print(callable(CC), callable(CC()), CC()())

# default __eq__/hash by identity
class P: pass
p1, p2 = P(), P()
print(p1 == p1, p1 == p2, p1 != p2, len({p1, p2, p1}))
