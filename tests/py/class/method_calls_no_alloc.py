# Method calls allocate nothing on the heap: the method load leaves the
# function and its receiver on the stack instead of building a bound method.
# Measured with gc.mem_alloc(), which CPython does not have.
import gc


class Base:
    def plain(self, x):
        return x

    @classmethod
    def cls_method(cls, x):
        return x

    @staticmethod
    def static_method(x):
        return x


class Derived(Base):
    def plain(self, x):
        return super().plain(x)


class OwnList(list):
    pass


base = Base()
derived = Derived()
items = [1, 2, 3]
own = OwnList([1, 2, 3])
data = b'abc'
buf = bytearray(b'abc')
table = {1: 2}


def calls(n):
    for _ in range(n):
        base.plain(1)
        base.cls_method(1)
        base.static_method(1)
        derived.plain(1)
        Base.cls_method(1)
        items.index(2)
        own.index(2)
        data.startswith(b'a')
        buf.find(b'c')
        table.get(1)


def growth(run, n):
    gc.collect()
    before = gc.mem_alloc()
    run(n)
    return gc.mem_alloc() - before


calls(1)
print('method calls', growth(calls, 100))
# expect: method calls 0


# The measure does see allocations: a method loaded as a value is a bound
# method object, one per load.
keep = []


def loads(n):
    for _ in range(n):
        keep.append(base.plain)


keep.append(None)
print('bound methods', growth(loads, 10) >= 10 * 16)
# expect: bound methods True
