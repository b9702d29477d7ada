# Making instances: __new__ (a plain function made static, returning an
# instance of the class or something else), __init__ with positional and
# keyword arguments, super().__init__() chains ending at object, and the
# __class__ cell of methods.
class Point:
    instances = 0
    def __new__(cls, *args, **kwargs):
        Point.instances += 1
        return super().__new__(cls)
    def __init__(self, x=0, y=0, *, label='p'):
        super().__init__()
        self.x, self.y, self.label = x, y, label
    def describe(self):
        return '%s(%d,%d)' % (self.label, self.x, self.y)

print(Point().describe(), Point(1).describe(), Point(1, y=2, label='q').describe(), Point.instances)

class Other:
    def __init__(self):
        self.tag = 'other'
class Factory:
    def __new__(cls, kind):
        if kind == 'other':
            return Other()
        if kind == 'number':
            return 42
        return object.__new__(cls)
    def __init__(self, kind):
        print('Factory.__init__', kind)
print(Factory('other').tag, Factory('number'), type(Factory('self')).__name__)

class Singleton:
    _it = None
    def __new__(cls):
        if cls._it is None:
            cls._it = super().__new__(cls)
            cls._it.made = 0
        return cls._it
    def __init__(self):
        self.made += 1
a = Singleton(); b = Singleton()
print(a is b, a.made)

class Chain:
    def __init__(self):
        self.steps = ['Chain']
        super().__init__()
class Left(Chain):
    def __init__(self):
        super().__init__()
        self.steps.append('Left')
class Right(Left):
    def __init__(self):
        super().__init__()
        self.steps.append('Right')
print(Right().steps)

class UsesClassCell:
    def me(self):
        return __class__
    def name(self):
        return __class__.__name__
class Derived(UsesClassCell):
    pass
print(Derived().me() is UsesClassCell, Derived().name())

class Alt:
    def __init__(self, v):
        self.v = v
    @classmethod
    def from_text(cls, text):
        return cls(int(text))
class AltSub(Alt):
    pass
x = AltSub.from_text('12')
print(type(x).__name__, x.v)

def make_class(n):
    class Made:
        size = n
        def get(self):
            return self.size * 2
    return Made
M3, M5 = make_class(3), make_class(5)
print(M3().get(), M5().get(), M3 is M5, M3.__name__)

class WithDefaults:
    def __init__(self, *args, **kwargs):
        self.args = args
        self.kwargs = sorted(kwargs.items())
w = WithDefaults(1, 2, a=3, **{'b': 4})
print(w.args, w.kwargs)
