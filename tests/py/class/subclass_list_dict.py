# Subclasses of list and dict: the native methods, operators, printing and
# iteration work on the native part; Python methods and overrides sit on
# top; the native part is built by super().__init__ or, without it, from the
# call's arguments.
class Stack(list):
    def push(self, v):
        self.append(v)
        return self
    def peek(self):
        return self[-1]

s = Stack([1, 2])
s.push(3).push(4)
print(s, len(s), s.peek(), s.pop(), s, isinstance(s, list), type(s).__name__)
s.extend([9, 8])
s.sort()
print(s, s.index(9), s.count(1), 2 in s, 7 in s, s[1:3], s[::-1])
s.insert(0, 'first')
s.remove(9)
print(s, repr(s), str(s), bool(s), bool(Stack()))
s += [5]
print(s, type(s).__name__)
s[0] = 0
del s[1]
print(s, list(s), sorted(s), [x * 2 for x in s], sum(s))
s.tag = 'tagged'
print(s.tag)

class Logged(list):
    def __init__(self, items, name):
        super().__init__(items)
        self.name = name
        self.log = []
    def append(self, v):
        self.log.append(v)
        super().append(v * 10)
    def __len__(self):
        return 100
lg = Logged('ab', 'n')
lg.append(1)
print(list(lg), len(lg), lg.name, lg.log, lg[2])

class Counter(dict):
    def add(self, k):
        self[k] = self.get(k, 0) + 1
        return self
c = Counter()
c.add('a').add('b').add('a')
print(sorted(c.items()), c['a'], len(c), 'a' in c, 'z' in c, isinstance(c, dict))
print(sorted(c), sorted(c.keys()), sorted(c.values()), c.get('z', 'none'))
c.update({'z': 26})
print(c.pop('z'), c.setdefault('q', 5), sorted(c.items()))
del c['q']
print(sorted(c.items()), bool(c), bool(Counter()))

class Upper(dict):
    def __setitem__(self, k, v):
        super().__setitem__(k.upper(), v)
    def __getitem__(self, k):
        return super().__getitem__(k.upper())
u = Upper()
u['abc'] = 1
print(u['ABC'], u['abc'], list(u.keys()), len(u))

class Kw(dict):
    def __init__(self, **kw):
        super().__init__(**kw)
k = Kw(x=1, y=2)
print(sorted(k.items()))
