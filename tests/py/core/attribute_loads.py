# Attribute loads from instances of Python classes: members the instance
# holds, class attributes and methods behind them, members that shadow a
# class attribute and are deleted again, properties, __getattr__ for what is
# missing, __class__, and instances of subclasses of native types and of
# exceptions. Each load must give what the general lookup gives.


class Base:
    kind = "base"

    def __init__(self, v):
        self.v = v

    def get(self):
        return self.v

    @property
    def twice(self):
        return self.v * 2


class Child(Base):
    kind = "child"

    def __getattr__(self, name):
        return "missing " + name


b = Base(3)
c = Child(4)
print(b.v, b.kind, b.get(), b.twice, b.get.__name__, b.__class__.__name__)
print(c.v, c.kind, c.get(), c.twice, c.nothing, c.__class__ is Child)

# A member shadowing a class attribute, then deleted: the class one again.
for step in range(4):
    print(b.kind, c.kind)
    if step == 0:
        b.kind = "own"
        c.kind = "own too"
    elif step == 1:
        del b.kind
        del c.kind
    else:
        b.kind = Base.kind + "!" * step
try:
    print(Base(1).missing)
except AttributeError:
    print("AttributeError")

# A member holding a function is returned as it is (no binding).
b.fn = lambda x: x + 1
print(b.fn(1), b.fn.__name__ if hasattr(b.fn, "__name__") else "?")

# Many objects of one class, and objects of two classes, read in turn.
objs = [Base(i) if i % 2 else Child(i) for i in range(20)]
print(sum(o.v for o in objs), [o.kind for o in objs[:4]])


class Tagged(list):
    def __init__(self, items, tag):
        super().__init__(items)
        self.tag = tag


t = Tagged([1, 2], "t")
print(t.tag, len(t), t.__class__.__name__)


class Failure(Exception):
    def __init__(self, code):
        super().__init__("failed")
        self.code = code


try:
    raise Failure(7)
except Failure as e:
    print(e.code, e.args, e.__class__.__name__)


# Stores: a new member, a replaced one, a property without a setter (an
# error), a property with one, and a class that defines __setattr__.
class Stored:
    @property
    def fixed(self):
        return 1

    @property
    def settable(self):
        return self._s

    @settable.setter
    def settable(self, v):
        self._s = v * 10


class Logged:
    def __setattr__(self, name, value):
        log.append(name)
        object.__setattr__(self, name, value)


s = Stored()
s.a = 1
s.a = s.a + 1
s.settable = 3
try:
    s.fixed = 2
except AttributeError:
    print("AttributeError on fixed")
print(s.a, s.settable, s.fixed)
log = []
g = Logged()
g.x = 1
g.x = 2
print(g.x, log)
