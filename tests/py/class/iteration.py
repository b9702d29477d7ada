# Iteration protocols of user classes: __iter__/__next__ iterators,
# generator __iter__, the __getitem__ fallback, StopIteration with a
# value, and consumers (list, sum, unpacking, yield from, in).
class Count:
    def __init__(self, n): self.n = n; self.i = 0
    def __iter__(self): return self
    def __next__(self):
        if self.i >= self.n: raise StopIteration
        self.i += 1
        return self.i
print(list(Count(3)), [x * 2 for x in Count(2)], sum(Count(4)), tuple(Count(1)))
it = iter(Count(2))
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print('stop')

class GenIter:
    def __init__(self, data): self.data = data
    def __iter__(self):
        for d in self.data:
            yield d * 10
print(list(GenIter([1, 2])), 20 in GenIter([1, 2]), 3 in GenIter([1]))
a, b = GenIter([5, 6])
print(a, b)
print(sorted(GenIter([3, 1, 2])), dict(zip(GenIter([1, 2]), 'ab')))

class Seq:
    def __getitem__(self, i):
        if i >= 4: raise IndexError
        return i * i
print(list(Seq()), 9 in Seq(), 5 in Seq())
for x in Seq(): print(x, end=' ')
print()

class Stop:
    def __iter__(self): return self
    def __next__(self): raise StopIteration('done')
print(list(Stop()))

def yf():
    r = yield from iter(Count(2))
    print('yf got', r)
gen = yf()
print(list(gen))

