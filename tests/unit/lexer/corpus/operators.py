# Every operator and delimiter, and the keywords, in ordinary statements.
a = b + c - d * e / f // g % h ** i @ j
a += 1; b -= 2; c *= 3; d /= 4; e //= 5; f %= 6; g **= 7; h @= m
a &= 1; b |= 2; c ^= 3; d <<= 4; e >>= 5
x = ~a & b | c ^ d << 2 >> 1
t = a < b <= c > d >= e == f != g
if (n := len(xs)) > 10: pass
def f(a, *args, b=1, **kw) -> int: return a
s = xs[1:2, ::3, ...]
z = {k: v for k, v in d.items() if k is not None and v or not k}
l = [i for i in range(10) if i in s]
lam = lambda q, r=2: q if r else None
class C(B, metaclass=M): pass
@decorator
def g(): yield from h(); yield
async def co():
    await x
    async with a as b: pass
    async for i in y: continue
try:
    raise E from e
except (E1, E2) as err:
    del err
finally:
    assert True, False
while 1: break
with open(p) as fh, open(q) as gh: global gg; nonlocal_ = 1
import a.b.c as d
from ..e import (f, g as h)
x = a if b else c
print(*a, **b)
x.y.z = w[0][1]
