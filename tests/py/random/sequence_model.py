# The random module against a model of its generator written out here. On
# this board the module itself is used; on a host without the generator
# (whose random module has a Random class) the model stands in, so both
# print the same lines only when the module follows the model.
import random

M32 = 0xFFFFFFFF
INITIAL_PAD = 0xEDA4BABA


def rotl(v, k):
    return ((v << k) | (v >> (32 - k))) & M32


class Model:
    def __init__(self):
        self.pad, self.n, self.d, self.dat = INITIAL_PAD, 69, 233, 0

    def seed(self, n):
        self.pad, self.n, self.d, self.dat = n & M32, 69, 233, 0

    def step(self):
        if self.pad == INITIAL_PAD:
            import os
            self.pad = int.from_bytes(os.urandom(4), 'little')
        return self.raw_step()

    def raw_step(self):
        s = (self.pad + self.dat + self.d * self.n) & M32
        self.pad = rotl(s, 3)
        self.n = self.pad | 2
        self.d ^= rotl(s, 2)
        self.dat = (self.dat ^ 1 ^ self.pad ^ (self.d >> 8)) & 0xFF
        return (self.pad ^ (self.pad >> 18) ^ (self.d << 5) ^ (self.dat << 1)) & M32

    def getrandbits(self, k):
        if k < 0 or k > 32:
            raise ValueError('bits')
        return 0 if k == 0 else self.step() & ((1 << k) - 1)

    def below(self, count):
        mask = 1
        while (count & mask) < count:
            mask = (mask << 1) | 1
        while True:
            r = self.step() & mask
            if r < count:
                return r

    def randrange(self, *args):
        if len(args) == 1:
            start, stop, step = 0, args[0], 1
        else:
            start, stop = args[0], args[1]
            step = args[2] if len(args) == 3 else 1
        if len(args) < 3:
            if start >= stop:
                raise ValueError('stop not reachable from start')
        elif step == 0:
            raise ValueError('randrange step cannot be zero')
        count = len(range(start, stop, step))
        if count <= 0:
            raise ValueError('invalid step')
        return start + step * self.below(count)

    def randint(self, a, b):
        if b < a:
            raise ValueError()
        return self.randrange(a, b + 1)

    def choice(self, seq):
        if len(seq) == 0:
            raise IndexError('empty sequence')
        return seq[self.below(len(seq))]

    def random(self):
        # The low 23 bits as the mantissa of a number in [1, 2), minus 1.
        return (self.step() & 0x7FFFFF) / (1 << 23)

    def uniform(self, a, b):
        return a + (b - a) * self.random()


gen = Model() if hasattr(random, 'Random') else random


def show(label, f, with_message):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e.args if with_message else '')


# Never seeded: the first step replaces the initial pad from the hardware
# source, so it differs from a step taken from the initial pad itself.
print('unseeded draws from the hardware', gen.getrandbits(32) != Model().raw_step())

# Seeded sequences: one step per getrandbits, the low bits of each.

gen.seed(1)
print('bits32', [gen.getrandbits(32) for _ in range(8)])
print('bits', [gen.getrandbits(k) for k in (0, 1, 2, 7, 8, 16, 31, 32, 3, 0)])
gen.seed(1)
again = [gen.getrandbits(32) for _ in range(8)]
gen.seed(1)
print('same after reseed', again == [gen.getrandbits(32) for _ in range(8)])
# Seeds are taken modulo 2**32.
for s in (0, 2**32 + 1, -1, 0xEDA4BABA + 1):
    gen.seed(s)
    print('seed', s, gen.getrandbits(32), gen.getrandbits(16))

# random() and uniform() printed as integers of their steps' high bits: a
# float handle keeps 30 of the 32 bits of a single-precision float, so the
# two lowest mantissa bits are not compared.
gen.seed(7)
print('random', [int(gen.random() * (1 << 21)) for _ in range(6)])
print('uniform', [int((gen.uniform(1, 3) - 1) * (1 << 20)) for _ in range(6)])
print('in [0, 1)', all(0 <= gen.random() < 1 for _ in range(300)))

# randrange, randint and choice: masked draws retried until below the count.
gen.seed(12345)
print('randrange', [gen.randrange(10) for _ in range(12)])
print('randrange2', [gen.randrange(-5, 5) for _ in range(12)])
print('randrange3', [gen.randrange(3, 100, 7) for _ in range(8)], [gen.randrange(10, 0, -3) for _ in range(8)])
print('randrange big', [gen.randrange(0, 1000000007) for _ in range(4)], gen.randrange(1))
print('randint', [gen.randint(1, 6) for _ in range(12)], gen.randint(4, 4))
print('choice', [gen.choice('abcde') for _ in range(8)], gen.choice((9,)), gen.choice(range(100, 200, 10)))

# Errors.
# The message of getrandbits' range error is not fixed; the others are.
show('bits33', lambda: gen.getrandbits(33), False)
show('bits-1', lambda: gen.getrandbits(-1), False)
for label, f in (
        ('rr55', lambda: gen.randrange(5, 5)),
        ('rr0', lambda: gen.randrange(0)),
        ('rr-step', lambda: gen.randrange(0, 10, -1)),
        ('rr0step', lambda: gen.randrange(0, 10, 0)),
        ('randint', lambda: gen.randint(3, 2)),
        ('choice', lambda: gen.choice([])),
        ('choice-str', lambda: gen.choice('')),
):
    show(label, f, True)
