# Subclasses of str, bytes and bytearray: the native methods, operators and
# conversions work on the text inside the instance, with the instance on
# either side of an operator and as a method argument; methods of the
# subclass build on the native ones through self and super().
class S(str):
    def shout(self):
        return self.upper() + '!'

    def split(self, sep=None):
        return ['<' + part + '>' for part in super().split(sep)]


s = S('Hello World')
print(s, repr(s), len(s), type(s).__name__, isinstance(s, str), isinstance(s, S))
print(s.shout(), s.split(), s.split('o'), S('a b').split())
print(S(123), S(b'bytes', 'utf-8'), S(), repr(S('')))

# Every method of the shared table, with S instances as self and as
# arguments.
t = S('  banana split  ')
o = S('an')
table = [
    ('find', t.find(o), t.find('x'), t.find(o, 5)),
    ('rfind', t.rfind(o), t.rfind(S('a'), 0, 6)),
    ('index', t.index(o), t.rindex(o)),
    ('count', t.count(o), t.count(S('a')), t.count('')),
    ('strip', t.strip(), t.lstrip(), t.rstrip(), S('xxhixx').strip(S('x'))),
    ('starts', t.startswith(S('  b')), t.endswith(S('t  ')), t.startswith((S('x'), S('  '))),
     S('abc').endswith(('q', 'bc'))),
    ('replace', t.replace(o, S('AN')), t.replace('a', 'o', 2), S('aaa').replace(S('a'), S('bb'))),
    ('partition', S('k=v=w').partition(S('=')), S('k=v=w').rpartition('='), S('none').partition('=')),
    ('rsplit', S('a,b,c').rsplit(S(','), 1), S('a,b,c').rsplit(',')),
    ('lines', S('one\ntwo\r\nthree').splitlines(), S('x\ny\n').splitlines(True)),
    ('join', S('-').join(['a', S('b'), 'c']), '+'.join([S('x'), S('y')]), S(', ').join(S('abc'))),
    ('case', S('MiXeD').lower(), S('MiXeD').upper(), S('ab').center(6), S('abc').center(7)),
    ('tests', S('   ').isspace(), S('abc').isalpha(), S('123').isdigit(), S('ABC').isupper(),
     S('abc').islower(), S('').isalpha()),
    ('encode', S('héllo').encode(), S('abc').encode('utf-8')),
    ('format', S('{}-{}').format(1, S('two')), S('{x}/{y}').format(x=S('a'), y=2), '{:>6}|'.format(S('ab')),
     '{:^7}|{:<4}|'.format(S('mid'), S('l')), '{!r}'.format(S('q'))),
    ('percent', S('%s=%d') % ('n', 5), '%s|%5s|%-4s|' % (S('a'), S('b'), S('c')), '%r' % S('r'),
     '%c%c' % (S('x'), 65)),
]
for row in table:
    print(*row)

# Operators with the instance on either side.
a, b = S('abc'), S('abd')
print(a + 'x', 'x' + a, a + b, type(a + 'x').__name__, type('x' + a).__name__)
print(a * 2, 2 * a, a * 0 == '', S('ab') * S('x').count('x'))
print(a == 'abc', 'abc' == a, a != b, a < b, 'abz' > a, a <= 'abc', 'abc' >= a)
print('b' in a, S('bc') in a, S('bc') in 'abcd', 'z' in a)
print(hash(a) == hash('abc'), {a: 1}['abc'], {a: 1, 'x': 2}[S('abc')], sorted([b, a, 'abb']))
print(list(a), [c for c in S('xyz')], min(S('hello')), max(S('hello')))
print(str(a), type(str(a)).__name__, str(a) == a, bool(S('')), bool(S('x')))
print(int(S('42')), int(S('ff'), 16), float(S('2.5')), complex(S('1+2j')), ord(S('A')))
print({S('k'): 'v'}, dict(zip(S('ab'), S('cd'))), S('x=1').partition('=')[2])
print(f'{S("fmt")}', f'{S("w"):>3}', f'{S("r")!r}')


class B(bytes):
    def first(self):
        return self[0]


b1 = B(b'hello')
print(b1, repr(b1), len(b1), b1[1], b1[-1], b1[1:3], b1[:], b1.first(), isinstance(b1, bytes))
print(B([65, 66]), B(3), B('txt', 'utf-8'), B(), bytes(b1), type(bytes(b1)).__name__)
print(b1.decode(), b1.hex(), B(b'\x01\xff').hex(), b1.find(B(b'l')), b1.count(b'l'), b1.upper())
print(b1.split(B(b'l')), B(b'a b').split(), b1.replace(b'l', B(b'L')), b1.startswith(B(b'he')))
print(b1.strip(B(b'ho')), B(b'-').join([b'a', B(b'b')]), b1.partition(b'll'), B(b'x,y').rsplit(b',', 1))
print(b1 + b'!', b'>' + b1, b1 * 2, 2 * b1, b1 == b'hello', b'hello' == b1, b1 < b'help', b'he' in b1, B(b'el') in b1)
print(list(b1), hash(b1) == hash(b'hello'), B.fromhex('4142'), type(B.fromhex('4142')).__name__)
print(int.from_bytes(B(b'\x01\x00'), 'little'), b'%s-%d' % (B(b'x'), 3), B(b'%d!') % 7)


class BA(bytearray):
    def push(self, v):
        self.append(v)
        return self


ba = BA(b'xyz')
ba.push(65).push(66)
print(bytes(ba), len(ba), ba[0], ba[-1], bytes(ba[1:3]), type(ba[1:3]).__name__, isinstance(ba, bytearray))
ba[0] = 88
ba[1:3] = b'__'
ba[3:5] = BA(b'()')
print(bytes(ba))
ba.extend(b'ext')
ba.extend(BA(b'!'))
ba += b'+'
ba += BA(b'=')
print(bytes(ba), type(ba).__name__, ba.decode(), ba.hex(), ba.find(b'ext'), ba.count(b'_'))
print(ba.upper(), ba.split(b'_'), ba.startswith(b'X_'), ba.replace(b'_', b'-'), ba.strip(b'X='))
print(bytes(BA(3)), bytes(BA([1, 2])), bytes(BA('ab', 'utf-8')), bytes(BA()), bytes(BA(b'ab') + b'cd'))
print(bytearray(b'ab') + BA(b'cd'), BA(b'ab') * 2, BA(b'ab') == b'ab', b'ab' == BA(b'ab'), b'y' in BA(b'xyz'))
print(list(BA(b'\x01\x02')), bytes(b'=') + BA(b'q'), bytes(memoryview(BA(b'mv'))), BA(b'ab').hex())
e = BA()
e.extend(e)
e.extend(b'ab')
e.extend(e)
print(bytes(e), len(e), type(BA.fromhex('4142')).__name__, bytes(BA.fromhex('4142')))
