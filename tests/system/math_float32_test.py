#!/usr/bin/env python3
"""math against numpy's float32 functions.

For each function of the math module, a seeded table of single-precision
inputs (ranges where the function is well behaved, its edges, the special
values) is run through `tamarlin` in one program, and each result is
compared with numpy's float32 result for the same input:

- floats agree within TOL_ULP units in the last place of a 32-bit float
  (a float handle drops the two lowest mantissa bits, which alone costs up
  to 3 units; the rest is the two libraries' own rounding); NaN must meet
  NaN, an infinity the same infinity, and a zero result the same signed
  zero;
- integers (ceil, floor, trunc, frexp's exponent) and booleans are equal;
- the domain errors are exactly where the rules put them: sqrt of a
  negative number, log of a value <= 0, and log with a base <= 0 or equal
  to 1 raise ValueError "math domain error"; no other input raises, so
  acos(2) or fmod(1, 0) give the NaN that numpy gives.

Every input is a float whose two lowest mantissa bits are what a float
handle restores (a copy of the next two), so both sides start from the
same number. Results travel as the bits of the float (struct).

Usage: math_float32_test.py TAMARLIN. Needs Debian's python3-numpy (the
test runs itself again with another python3 on PATH that has numpy when
the current one lacks it). Prints one line per function and a last line
"N passed, M failed".
"""
import os
import random
import struct
import subprocess
import sys


def python_with_numpy():
    """Another python3 on PATH that imports numpy (the distribution's,
    when the current one is a separate installation), or None."""
    mine = os.path.realpath(sys.executable)
    for d in os.environ.get('PATH', '').split(os.pathsep):
        candidate = os.path.join(d, 'python3')
        if not os.access(candidate, os.X_OK) or os.path.realpath(candidate) == mine:
            continue
        r = subprocess.run([candidate, '-c', 'import numpy'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            return candidate
    return None


try:
    import numpy as np
except ImportError:
    other = None if os.environ.get('TM_MATH_TEST_REEXEC') else python_with_numpy()
    if other:
        os.environ['TM_MATH_TEST_REEXEC'] = '1'
        os.execv(other, [other] + sys.argv)
    print('numpy is missing (tools/setup installs python3-numpy)')
    print('0 passed, 1 failed')
    sys.exit(1)

TAMARLIN = sys.argv[1]
TOL_ULP = 6
DOMAIN_ERROR = 'EValueError:math domain error'

f32 = np.float32


def bits_of(x):
    return struct.unpack('<I', struct.pack('<f', float(x)))[0]


def float_of(b):
    return f32(struct.unpack('<f', struct.pack('<I', b))[0])


def handle_exact(x):
    """x as a float32 whose lowest two mantissa bits copy the next two."""
    with np.errstate(over='ignore'):
        b = bits_of(f32(x))
    if (b & 0x7f800000) == 0x7f800000 and (b & 0x7fffff):
        return 0x7fc00000  # every NaN is the canonical one
    return (b & ~3) | ((b >> 2) & 3)


rng = random.Random(20270105)
SPECIAL = [0.0, -0.0, float('inf'), float('-inf'), float('nan')]


def uniform(lo, hi, n):
    return [rng.uniform(lo, hi) for _ in range(n)]


def log_uniform(lo_exp, hi_exp, n, signed=False):
    out = []
    for _ in range(n):
        v = 10.0 ** rng.uniform(lo_exp, hi_exp)
        out.append(-v if signed and rng.random() < 0.5 else v)
    return out


def pairs(xs, ys):
    return [(x, y) for x, y in zip(xs, ys)]


# (function, list of argument tuples); every float argument is made
# handle-exact below, ldexp's exponent stays an int.
one = {
    'sqrt': log_uniform(-38, 38, 40) + uniform(0, 100, 20) + [-1.0, -1e-30, -3.5e38, 1e-45, 3.4e38],
    'exp': uniform(-100, 100, 40) + uniform(-2, 2, 20) + [88.7, 88.8, -103.0, -87.3],
    'log': log_uniform(-38, 38, 40) + uniform(0.5, 2, 20) + [1.0, 1e-45, -1.0, -1e-30, -3e38],
    'cos': uniform(-10, 10, 40) + uniform(-1e4, 1e4, 20) + [1e-20, 3.1415927, 1.5707964],
    'sin': uniform(-10, 10, 40) + uniform(-1e4, 1e4, 20) + [1e-20, 3.1415927, 1.5707964],
    'tan': uniform(-10, 10, 40) + uniform(-1e4, 1e4, 20) + [1e-20, 1.5707964, -1.5707964],
    'acos': uniform(-1, 1, 40) + [1.0, -1.0, 1.0000001, -1.5, 2.0, 1e-20],
    'asin': uniform(-1, 1, 40) + [1.0, -1.0, 1.0000001, -1.5, 2.0, 1e-20],
    'atan': log_uniform(-20, 20, 40, signed=True) + uniform(-3, 3, 20),
    'fabs': log_uniform(-40, 38, 30, signed=True),
    'ceil': uniform(-100, 100, 30) + log_uniform(-5, 12, 20, signed=True) + [0.5, -0.5, 2.0**31, -2.0**40],
    'floor': uniform(-100, 100, 30) + log_uniform(-5, 12, 20, signed=True) + [0.5, -0.5, 2.0**31, -2.0**40],
    'trunc': uniform(-100, 100, 30) + log_uniform(-5, 12, 20, signed=True) + [0.5, -0.5, 2.0**31, -2.0**40],
    'frexp': log_uniform(-44, 38, 40, signed=True) + [1.0, 0.5, 3e-39],
    'modf': uniform(-100, 100, 30) + log_uniform(-5, 12, 20, signed=True),
    'isfinite': uniform(-1e38, 1e38, 10),
    'isinf': uniform(-1e38, 1e38, 10),
    'isnan': uniform(-1e38, 1e38, 10),
    'radians': uniform(-1000, 1000, 30) + [180.0, 90.0, 1e38],
    'degrees': uniform(-20, 20, 30) + [3.1415927, 1e37],
}
two = {
    'pow': pairs(uniform(0, 10, 30), uniform(-10, 10, 30))
    + pairs(uniform(-10, 0, 15), [float(rng.randint(-8, 8)) for _ in range(15)])
    + [(-8.0, 1 / 3), (0.0, -1.0), (-0.0, -3.0), (0.0, 0.0), (10.0, 39.0), (1.0, float('nan')),
       (float('nan'), 0.0), (-1.0, float('inf')), (2.0, -150.0), (0.5, float('-inf'))],
    'atan2': pairs(uniform(-10, 10, 30), uniform(-10, 10, 30))
    + [(0.0, -1.0), (-0.0, -1.0), (0.0, 0.0), (-0.0, -0.0), (1.0, 0.0), (float('inf'), float('inf'))],
    'copysign': pairs(uniform(-100, 100, 20), uniform(-1, 1, 20))
    + [(1.0, -0.0), (-1.0, 0.0), (0.0, -2.0), (float('inf'), -1.0), (2.0, float('-inf'))],
    'fmod': pairs(uniform(-100, 100, 30), uniform(-10, 10, 30))
    + [(1.0, 0.0), (float('inf'), 2.0), (5.0, float('inf')), (-0.0, 3.0), (1e38, 3.0)],
    'log': pairs(log_uniform(-30, 30, 30), log_uniform(-5, 5, 30))
    + [(8.0, 2.0), (100.0, 10.0), (2.0, 0.5), (1.0, 10.0), (2.0, float('inf')), (float('inf'), 2.0),
       (2.0, 1.0), (2.0, 0.0), (2.0, -0.0), (2.0, -2.0), (0.0, 2.0), (-4.0, 2.0), (float('nan'), 1.0),
       (float('nan'), 0.0), (2.0, float('nan')), (float('nan'), 2.0), (float('-inf'), 2.0),
       (2.0, float('-inf'))],
}
for name in ('sqrt', 'log', 'exp', 'cos', 'sin', 'tan', 'acos', 'asin', 'atan', 'fabs', 'ceil', 'floor', 'trunc',
             'frexp', 'modf', 'isfinite', 'isinf', 'isnan', 'radians', 'degrees'):
    one[name] = one[name] + SPECIAL
ldexp_cases = [(x, rng.randint(-160, 160)) for x in log_uniform(-30, 30, 40, signed=True)]
ldexp_cases += [(1.0, 200), (1.0, -200), (1.5, -149), (3.0, 127), (float('inf'), -5), (float('nan'), 3), (0.0, 50),
                (-0.0, 7)]

cases = []  # (function, args as ('f', bits) or ('i', int))
for name, xs in one.items():
    cases += [(name, (('f', handle_exact(x)),)) for x in xs]
for name, ps in two.items():
    cases += [(name, (('f', handle_exact(x)), ('f', handle_exact(y)))) for x, y in ps]
cases += [('ldexp', (('f', handle_exact(x)), ('i', e))) for x, e in ldexp_cases]

# The program reads its table from one text constant: a line per case,
# the function's name and its arguments, "f" and a float's bits or "i" and
# an integer.
PROGRAM = '''
import math
import struct

def F(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]

def out(r):
    if isinstance(r, bool):
        return "b%d" % r
    if isinstance(r, int):
        return "i%d" % r
    if isinstance(r, float):
        return "f%d" % struct.unpack("<I", struct.pack("<f", r))[0]
    return ",".join(out(v) for v in r)

for line in CASES.split("\\n"):
    words = line.split()
    fn = getattr(math, words[0])
    vals = [F(int(w[1:])) if w[0] == "f" else int(w[1:]) for w in words[1:]]
    try:
        print(out(fn(*vals)))
    except Exception as e:
        print("E%s:%s" % (type(e).__name__, e))
'''


def expected(name, args):
    """numpy's answer as (kind, value): ('E', text), ('f', float32),
    ('i', int), ('b', bool) or a tuple of them."""
    x = float_of(args[0][1])
    y = float_of(args[1][1]) if len(args) > 1 and args[1][0] == 'f' else None
    with np.errstate(all='ignore'):
        if name == 'sqrt':
            return ('E', DOMAIN_ERROR) if x < 0 else ('f', np.sqrt(x))
        if name == 'log':
            if x <= 0 or (y is not None and (y <= 0 or y == 1)):
                return ('E', DOMAIN_ERROR)
            r = np.log(x)
            return ('f', r if y is None else f32(r / np.log(y)))
        if name in ('ceil', 'floor', 'trunc'):
            if np.isnan(x):
                return ('E', "EValueError:can't convert NaN to int")
            if np.isinf(x):
                return ('E', "EOverflowError:can't convert inf to int")
            return ('i', int(getattr(np, name)(x)))
        if name == 'frexp':
            m, e = np.frexp(x)
            return (('f', m), ('i', int(e) if np.isfinite(x) else 0))
        if name == 'modf':
            frac, ip = np.modf(x)
            return (('f', frac), ('f', ip))
        if name in ('isfinite', 'isinf', 'isnan'):
            return ('b', bool(getattr(np, name)(x)))
        if name == 'ldexp':
            return ('f', np.ldexp(x, args[1][1]))
        ufunc = {'exp': np.exp, 'cos': np.cos, 'sin': np.sin, 'tan': np.tan, 'acos': np.arccos,
                 'asin': np.arcsin, 'atan': np.arctan, 'fabs': np.fabs, 'radians': np.radians,
                 'degrees': np.degrees, 'pow': np.power, 'atan2': np.arctan2, 'copysign': np.copysign,
                 'fmod': np.fmod}[name]
        r = ufunc(x) if y is None else ufunc(x, y)
        assert r.dtype == np.float32, (name, r.dtype)
        return ('f', r)


def ordered(b):
    return -(b & 0x7fffffff) if b & 0x80000000 else b


def compare(want, got):
    """Answers (ok, ulps) for one value."""
    kind, value = want
    if kind == 'E':
        return got == value, 0
    if got[:1] != kind:
        return False, 0
    if kind == 'b':
        return int(got[1:]) == int(value), 0
    if kind == 'i':
        return int(got[1:]) == value, 0
    gb = int(got[1:])
    wb = bits_of(value)
    g, w = float_of(gb), f32(value)
    if np.isnan(w) or np.isnan(g):
        return bool(np.isnan(w) and np.isnan(g)), 0
    if np.isinf(w) or np.isinf(g) or (w == 0 and g == 0):
        # The same infinity, or the same signed zero.
        return gb == wb, 0
    d = abs(ordered(gb) - ordered(wb))
    return d <= TOL_ULP, d


def main():
    table = '\\n'.join(' '.join([n] + ['%s%d' % a for a in args]) for n, args in cases)
    program = 'CASES = "%s"\n%s' % (table, PROGRAM)
    r = subprocess.run([TAMARLIN, '-c', program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    lines = r.stdout.decode().splitlines()
    results = []

    def check(name, ok, detail=''):
        results.append(ok)
        print('%s %s%s' % ('ok  ' if ok else 'FAIL', name, '' if ok else '\n' + detail))

    check('the program ran to its end', r.returncode == 0 and len(lines) == len(cases),
          'status %d, %d of %d lines\n%s' % (r.returncode, len(lines), len(cases), r.stderr.decode()[-2000:]))
    if len(lines) != len(cases):
        lines += [''] * (len(cases) - len(lines))
    by_function = {}
    for (name, args), got in zip(cases, lines):
        want = expected(name, args)
        wants = want if isinstance(want[0], tuple) else (want,)
        gots = got.split(',') if isinstance(want[0], tuple) and not got.startswith('E') else [got]
        ok, worst = len(wants) == len(gots), 0
        for w, g in zip(wants, gots):
            one_ok, ulps = compare(w, g)
            ok = ok and one_ok
            worst = max(worst, ulps)
        entry = by_function.setdefault(name, {'n': 0, 'errors': 0, 'worst': 0, 'bad': []})
        entry['n'] += 1
        entry['errors'] += got.startswith('E')
        entry['worst'] = max(entry['worst'], worst)
        if not ok:
            shown = [float(float_of(v)) if k == 'f' else v for k, v in args]
            entry['bad'].append('%s%r: numpy %r, tamarlin %r' % (name, tuple(shown), want, got))
    for name, e in by_function.items():
        check('%-9s %3d inputs, %2d raising, largest difference %d ulp' % (name, e['n'], e['errors'], e['worst']),
              not e['bad'], '\n'.join(e['bad'][:8]))
    # Each domain error of the rules occurred at least once in the table.
    raised = {name for (name, _), got in zip(cases, lines) if got == DOMAIN_ERROR}
    check('domain errors come from sqrt and log (both seen), and only from them', raised == {'sqrt', 'log'},
          repr(raised))
    passed = sum(results)
    print('%d passed, %d failed' % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == '__main__':
    sys.exit(main())
