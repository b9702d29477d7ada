# Subclasses of int, float and complex: arithmetic, comparisons and
# conversions with the instance on either side and against each other, the
# native methods on the instance, and formatting.
class I(int):
    def double(self):
        return self * 2

    def twice_bits(self):
        return super().bit_length() * 2


i, j = I(7), I(-3)
print(i, repr(i), j, type(i).__name__, isinstance(i, int), isinstance(i, I), I(), I('12'), I(3.9), I('ff', 16))
ops = [
    ('add', i + 1, 1 + i, i + j, i + 0.5, 0.5 + i, i + True),
    ('sub', i - 10, 10 - i, i - j),
    ('mul', i * 3, 3 * i, i * j, i * 1.5),
    ('div', i / 2, 14 / i, i // 2, 15 // i, j // 2, i % 3, 20 % i, j % 5, divmod(i, 2), divmod(30, i)),
    ('pow', i ** 2, 2 ** i, j ** 3, i ** I(2)),
    ('bits', i & 3, 3 & i, i | 8, 8 | i, i ^ 5, 5 ^ i, i << 2, 1 << i, i >> 1, 100 >> i),
    ('unary', -i, +i, ~i, abs(j), bool(I(0)), bool(i), int(i), float(i), complex(i)),
    ('cmp', i == 7, 7 == i, i != 8, i < 8, 8 > i, i <= I(7), 6 < i, i > j, j < 0, i == 7.0),
    ('big', I(2 ** 40) + 1, 1 + I(2 ** 40), I(2 ** 40) // I(2 ** 20), (2 ** 70) - I(1), I(2 ** 40) == 2 ** 40),
]
for row in ops:
    print(*row)
print(i.double(), i.twice_bits(), i.bit_length(), I(255).to_bytes(2, 'big'), I(-1).to_bytes(2, 'little', signed=True))
f_b = I.from_bytes(b'\x01\x02', 'big')
print(f_b, type(f_b).__name__, int.from_bytes(b'\x05', 'big'))
print(hash(i) == hash(7), {i: 'seven'}[7], {7: 'seven'}[i], [10, 20, 30][I(1)], list(range(I(3))), 'ab' * I(2), I(2) * 'ab')
print([0] * I(3), I(2) * [1], (1,) * I(2), sorted([I(3), 1, I(2)]), sum([I(1), I(2), 3]), max(I(4), 2), min(I(4), 2))
print('%d|%5d|%x|%o|%c' % (i, i, I(255), I(8), I(65)), '{}|{:04d}|{:x}|{:b}|{:+d}'.format(i, i, I(255), I(5), i))
print(f'{i}', f'{i:>4}', f'{j:06.2f}', hex(I(255)), oct(I(8)), bin(I(5)), str(i), type(str(i)).__name__)
k = I(5)
k += 1
print(k, type(k).__name__)


class F(float):
    def half(self):
        return self / 2


x, y = F(1.5), F(-2.25)
print(x, repr(x), y, type(x).__name__, isinstance(x, float), F(), F(3), F('0.5'), F(I(2)))
fops = [
    ('add', x + 1, 1 + x, x + y, x + 0.25, 0.25 + x, x + I(1)),
    ('sub', x - 1, 1 - x, x - y),
    ('mul', x * 2, 2 * x, x * y, x * 0.5),
    ('div', x / 2, 3 / x, x // 1, 7 // x, x % 1, 5 % x, divmod(7, x)),
    ('pow', x ** 2, 4 ** x, y ** 2),
    ('unary', -x, +x, abs(y), bool(F(0)), bool(x), int(y), float(x), complex(x)),
    ('cmp', x == 1.5, 1.5 == x, x != y, x < 2, 2 > x, x <= F(1.5), y < x, x == F(1.5), 1 < x),
]
for row in fops:
    print(*row)
print(x.half(), hash(x) == hash(1.5), {x: 'a'}[1.5], sorted([F(2), 1.5, x]), sum([x, x]), max(x, y), round(F(2.75), 1), round(F(2.5)))
print('%.2f|%g|%e|%d' % (x, y, x, F(3.75)), '{}|{:.3f}|{:>8}|{:%}'.format(x, x, y, F(0.5)), f'{x:+.1f}', str(x))
z = F(1.0)
z *= 3
print(z, type(z).__name__)


class C(complex):
    def conj(self):
        return C(self.real, -self.imag)


c = C(1, 2)
print(c, repr(c), type(c).__name__, isinstance(c, complex), C(), C(3), C('1+2j'), C(1.5, 0.5), complex(c))
cops = [
    ('add', c + 1, 1 + c, c + 1.5, 1.5 + c, c + c, c + 1j, 1j + c),
    ('sub', c - 1, 1 - c, c - 2j),
    ('mul', c * 2, 2 * c, c * c, c * 1j, 1j * c),
    ('div', c / 2, (2 + 4j) / c),
    ('other', -c, +c, abs(C(3, 4)), bool(C()), bool(c), c == (1 + 2j), (1 + 2j) == c, c != 1, c.real, c.imag),
]
for row in cops:
    print(*row)
print(c.conj(), hash(C(2)) == hash(2), {c: 'c'}[1 + 2j])
