# Special methods of user classes: arithmetic and bitwise operators with
# their reflected forms (reached through NotImplemented), comparisons,
# unary operators, truth, length, hashing, membership, subscripts, calls,
# conversions and str/repr.
class V:
    def __init__(self, x, y):
        self.x = x; self.y = y
    def __add__(self, o):
        if not isinstance(o, V): return NotImplemented
        return V(self.x + o.x, self.y + o.y)
    def __radd__(self, o):
        if o == 0: return self
        return NotImplemented
    def __sub__(self, o): return V(self.x - o.x, self.y - o.y)
    def __mul__(self, k): return V(self.x * k, self.y * k)
    def __rmul__(self, k): return V(self.x * k, self.y * k)
    def __neg__(self): return V(-self.x, -self.y)
    def __pos__(self): return self
    def __abs__(self): return (self.x ** 2 + self.y ** 2) ** 0.5
    def __invert__(self): return V(self.y, self.x)
    def __eq__(self, o): return isinstance(o, V) and self.x == o.x and self.y == o.y
    def __hash__(self): return hash((self.x, self.y))
    def __lt__(self, o): return abs(self) < abs(o)
    def __le__(self, o): return abs(self) <= abs(o)
    def __gt__(self, o): return abs(self) > abs(o)
    def __ge__(self, o): return abs(self) >= abs(o)
    def __repr__(self): return "V(%d, %d)" % (self.x, self.y)
    def __str__(self): return "<%d,%d>" % (self.x, self.y)
    def __bool__(self): return bool(self.x or self.y)
    def __len__(self): return 2
    def __getitem__(self, i):
        if i == 0: return self.x
        if i == 1: return self.y
        raise IndexError(i)
    def __contains__(self, v): return v == self.x or v == self.y
    def __call__(self, *a, **k): return (a, sorted(k.items()))
    def __int__(self): return self.x
    def __float__(self): return float(self.y)
    def __floordiv__(self, k): return V(self.x // k, self.y // k)
    def __truediv__(self, k): return V(self.x / k, self.y / k)
    def __mod__(self, k): return V(self.x % k, self.y % k)
    def __pow__(self, k): return V(self.x ** k, self.y ** k)
    def __and__(self, o): return 'and'
    def __or__(self, o): return 'or'
    def __xor__(self, o): return 'xor'
    def __lshift__(self, o): return 'lshift'
    def __rshift__(self, o): return 'rshift'
    def __rsub__(self, o): return 'rsub'
    def __divmod__(self, o): return 'divmod'

a = V(1, 2); b = V(3, 4)
print(a + b, a - b, a * 3, 3 * a, -a, +a, abs(b), ~a)
print(repr(a), str(a), [a, b], (a,))
print(a == V(1, 2), a != V(1, 2), a == b, a != b, a == 5)
print(a < b, a <= b, a > b, a >= b)
print(bool(a), bool(V(0, 0)), len(a), list(a), 1 in a, 5 in a)
print(a(1, 2, k=3), int(a), float(a))
print(b // 2, b / 2, b % 2, a ** 2, a & 1, a | 1, a ^ 1, a << 1, a >> 1, 5 - a, divmod(a, 2))
print(sum([a, b]))
d = {a: 'a', b: 'b'}
print(d[V(1, 2)], hash(a) == hash(V(1, 2)))
x = a
x += b
print(x, a)
x -= b
print(x)
x *= 2
print(x)
for i, v in enumerate(a): print(i, v)
try:
    a + 1
except TypeError:
    print('TypeError add')
print(sorted([b, a, V(0, 1)]))
print(max(a, b), min(a, b))
print(a if a else 'no', 'y' if V(0,0) else 'n')
print(f"{a} {a!r}")
print("%s %r" % (a, a))

# In-place operators: __iadd__ when present (the object changes), else the
# plain operator makes a new object.
class Acc:
    def __init__(self): self.items = []
    def __iadd__(self, v):
        self.items.append(v)
        return self
class Plain:
    def __init__(self, n): self.n = n
    def __add__(self, o): return Plain(self.n + o)
acc = Acc(); before = acc
acc += 1
acc += 2
print(acc is before, acc.items)
p = Plain(1); q = p
p += 5
print(p is q, p.n, q.n)

# Reflected operand: the left side declines, the right side answers.
class Left:
    def __add__(self, o): return NotImplemented
    def __mul__(self, o): return NotImplemented
class Right:
    def __radd__(self, o): return 'radd from ' + type(o).__name__
    def __rmul__(self, o): return 'rmul'
print(Left() + Right(), Left() * Right(), 3 + Right(), 'x' * Right())

# Equality: __ne__ defaults to the negated __eq__; NotImplemented from both
# sides falls back to identity.
class Eq:
    def __init__(self, v): self.v = v
    def __eq__(self, o): return isinstance(o, Eq) and self.v == o.v
class NoEq:
    def __eq__(self, o): return NotImplemented
print(Eq(1) == Eq(1), Eq(1) != Eq(1), Eq(1) != Eq(2), Eq(1) == 1)
n = NoEq()
print(n == n, n == NoEq(), n != NoEq())

# Truth: __bool__ first, then __len__, else true.
class B1:
    def __bool__(self): return False
    def __len__(self): return 5
class B2:
    def __len__(self): return 0
class B3: pass
print(bool(B1()), bool(B2()), bool(B3()), not B2(), len(B1()))

# Membership: __contains__ answers are made booleans; without it iteration
# decides.
class C1:
    def __contains__(self, x): return x
class C2:
    def __iter__(self): return iter([1, 2])
print(3 in C1(), 0 in C1(), 2 in C2(), 5 in C2(), 5 not in C2())

# Subscripts with slices and store/delete.
class Grid:
    def __init__(self): self.log = []
    def __getitem__(self, k): return ('get', k)
    def __setitem__(self, k, v): self.log.append(('set', k, v))
    def __delitem__(self, k): self.log.append(('del', k))
g = Grid()
print(g[1], g[1:3], g['a'], g[1, 2])
g[0] = 'x'
g[1:2] = 'y'
del g[5]
print(g.log)

# Hashes: __hash__ results of any integer size are accepted.
class H:
    def __init__(self, h): self.h = h
    def __hash__(self): return self.h
    def __eq__(self, o): return self is o
hs = [H(1), H(2 ** 40), H(-7)]
print(len(set(hs)), {hs[1]: 'big'}[hs[1]])

# __str__ falls back to __repr__; containers show repr.
class R:
    def __repr__(self): return 'R!'
class S:
    def __str__(self): return 'S-str'
    def __repr__(self): return 'S-repr'
print(R(), str(R()), [R()], S(), [S()], repr(S()), '%s|%r' % (S(), S()))
