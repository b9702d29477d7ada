#!/usr/bin/env python3
"""json against the reference implementation, both ways, on generated
nested values: the reference's json.loads reads what our dumps writes (with
default and compact separators) as the value we were given, and our loads
reads what the reference's json.dumps writes (ASCII-escaped or not, with
separators and indentation of several kinds) as that value.

The values come from one generator that runs unchanged under both
interpreters (a fixed linear congruential sequence), so each side builds the
same values without exchanging them. Floats are exact quarters, which
single precision holds and writes exactly; keys are ints or strings that
cannot be mistaken for ints, so a value's reading back is unambiguous.

Usage: json_cpython_test.py TAMARLIN. Prints one line per check and a last
line "N passed, M failed"; exits non-zero when any check failed."""
import json
import re
import subprocess
import sys

from checks import check, finish

TAMARLIN = sys.argv[1]
STRING = re.compile(r'"(?:\\.|[^"\\])*"')

GEN = r'''
class Gen:
    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) % 2147483648
        return (self.state >> 8) % n

    def text(self):
        pool = 'az Z09"\\/\n\t\r\b\f\x01\x1f\x7f\xe9\u20ac\u2028\U0001f600{}[],:'
        return ''.join(pool[self.below(len(pool))] for i in range(self.below(12)))

    def value(self, depth):
        k = self.below(10 if depth > 0 else 6)
        if k == 0:
            return None
        if k == 1:
            return self.below(2) == 1
        if k == 2:
            return self.below(2000001) - 1000000
        if k == 3:
            return (self.below(2) * 2 - 1) * 7 ** self.below(40)
        if k == 4:
            return (self.below(8001) - 4000) / 4
        if k == 5:
            return self.text()
        n = self.below(5)
        if k == 6:
            return tuple(self.value(depth - 1) for i in range(n))
        if k <= 7:
            return [self.value(depth - 1) for i in range(n)]
        d = {}
        for i in range(n):
            key = self.below(1000) - 500 if self.below(3) == 0 else 'k' + self.text()
            d[key] = self.value(depth - 1)
        return d


def values(seed, count):
    g = Gen(seed)
    return [g.value(5) for i in range(count)]
'''


def run(program):
    r = subprocess.run([TAMARLIN, '-c', program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')


def plain(v):
    """The value as JSON gives it back: tuples as lists, keys as strings."""
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dict):
        return {str(k): plain(x) for k, x in v.items()}
    return v


space = {}
exec(GEN, space)

# Our dumps, read by the reference.
for seed in (1, 2, 3, 4):
    vals = space['values'](seed, 60)
    status, out, err = run(GEN + '''
import json
for v in values(%d, 60):
    print(json.dumps(v))
    print(json.dumps(v, separators=(',', ':')))
''' % seed)
    lines = out.split('\n')
    bad = []
    if status != 0 or len(lines) != 2 * len(vals) + 1:
        bad.append('status %r, %d lines, stderr %r' % (status, len(lines), err[-500:]))
    else:
        for i, v in enumerate(vals):
            for line in lines[2 * i:2 * i + 2]:
                try:
                    got = json.loads(line)
                except ValueError as e:
                    bad.append('value %d: %r does not parse: %s' % (i, line, e))
                    continue
                if got != plain(v):
                    bad.append('value %d: %r reads as %r, not %r' % (i, line, got, plain(v)))
            # The compact form has no space outside its strings.
            if ' ' in STRING.sub('', lines[2 * i + 1]):
                bad.append('value %d: compact form %r has spaces between tokens' % (i, lines[2 * i + 1]))
    check('seed %d: the reference reads our dumps of %d generated values, both separator styles'
          % (seed, len(vals)), not bad, '\n'.join(bad[:5]))

# The reference's dumps, read by our loads (and written back compactly).
styles = [dict(), dict(ensure_ascii=False), dict(separators=(',', ':')), dict(indent=2),
          dict(indent='\t', separators=(', ', ' : '), ensure_ascii=False)]
for seed in (5, 6, 7):
    vals = [plain(v) for v in space['values'](seed, 40)]
    texts = [json.dumps(v, **styles[i % len(styles)]) for i, v in enumerate(vals)]
    status, out, err = run('''
import json
for t in %r:
    print(json.dumps(json.loads(t), separators=(',', ':')))
    print(json.dumps(json.loads(t.encode())))
''' % texts)
    lines = out.split('\n')
    bad = []
    if status != 0 or len(lines) != 2 * len(vals) + 1:
        bad.append('status %r, %d lines, stderr %r' % (status, len(lines), err[-500:]))
    else:
        for i, v in enumerate(vals):
            for line in lines[2 * i:2 * i + 2]:
                if json.loads(line) != v:
                    bad.append('text %r came back as %r' % (texts[i], line))
    check('seed %d: our loads reads the reference\'s dumps of %d values (str and bytes, five styles)'
          % (seed, len(vals)), not bad, '\n'.join(bad[:5]))

finish()
