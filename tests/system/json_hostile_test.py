#!/usr/bin/env python3
"""json on hostile input: thousands of mutated and truncated JSON texts
(a seeded sequence, so a failure can be replayed) read through loads of str
and bytes, load of a byte stream and load of a Python reader that hands out
random pieces and, now and then, counts outside its buffer. Every reading
must end in a value or in ValueError (OSError for the bad counts); a value
read must survive a dumps/loads round trip. Deep nesting (opened and never
closed, closed, self-containing) must stop with RuntimeError or MemoryError.
Anything else (a crash, a sanitizer report, another exception, a hang) fails.

Usage: json_hostile_test.py TAMARLIN. Prints one line per check and a last
line "N passed, M failed"; exits non-zero when any check failed."""
import subprocess
import sys

from checks import check, finish

TAMARLIN = sys.argv[1]

MUTATE = r'''
import io
import json

class Lcg:
    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) % 2147483648
        return (self.state >> 8) % n

CORPUS = [
    b'{"name": "tm", "list": [1, -2, 3.25, 1e3, -0, true, false, null], "nest": {"a": {"b": [[], {}]}}}',
    b'["\\u00e9\\u20ac\\ud83d\\ude00", "\\"\\\\\\/\\b\\f\\n\\r\\t", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"]',
    b'[123456789012345678901234567890, -1.5E-7, 0.0, 2e+38, 7]',
    b'{"k": [{"k": [{"k": [{"k": null}]}]}], "1": "one", "": ""}',
    b'[[[[[[[[[[1]]]]]]]]], {"x": [{"y": [{"z": []}]}]}]',
    b'"just a string with \\u0041 and \\\\ and \\" inside"',
]
PIECES = [b'[', b']', b'{', b'}', b'"', b',', b':', b'\\', b'\\u', b'\\ud800', b'\\udc00', b'0', b'-',
          b'.', b'e', b'E', b'+', b'9', b' ', b'\n', b't', b'f', b'n', b'true', b'null', b'\x00',
          b'\xff', b'\xc3', b'\xed\xa0\x80', b'\xf4\x90\x80\x80', b'1e99', b'1e-99', b'[[[[', b'}}}}']


def mutate(rng):
    t = CORPUS[rng.below(len(CORPUS))]
    for i in range(1 + rng.below(4)):
        k = rng.below(6)
        p = rng.below(len(t) + 1)
        if k == 0:
            t = t[:p]
        elif k == 1:
            t = t[:p] + PIECES[rng.below(len(PIECES))] + t[p:]
        elif k == 2:
            t = t[:p] + t[p + 1 + rng.below(4):]
        elif k == 3:
            t = t[:p] + bytes([rng.below(256)]) + t[p + 1:]
        elif k == 4:
            q = rng.below(len(t) + 1)
            t = t[:p] + t[min(p, q):max(p, q)] + t[p:]
        else:
            t = t[p:] + t[:p]
    return t


class Reader:
    def __init__(self, data, rng, hostile):
        self.data = data
        self.rng = rng
        self.hostile = hostile

    def readinto(self, buf):
        if self.hostile and self.rng.below(8) == 0:
            return [65, -1, 1000, -2147483648][self.rng.below(4)]
        n = min(1 + self.rng.below(len(buf)), len(self.data))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


def roundtrip(v):
    # Keys come back as strings, so the second trip must be exact; a float
    # that overflowed to infinity has no JSON form.
    t = json.dumps(v)
    try:
        w = json.loads(t)
    except ValueError:
        assert 'inf' in t, t
        return
    assert json.loads(json.dumps(w)) == w, t


def run(seed, count):
    rng = Lcg(seed)
    ok = bad = io_err = 0
    for i in range(count):
        t = mutate(rng)
        how = i % 4
        try:
            if how == 0:
                v = json.loads(t)
            elif how == 1:
                try:
                    s = t.decode()
                except UnicodeError:
                    s = t
                v = json.loads(s)
            elif how == 2:
                v = json.load(io.BytesIO(t))
            else:
                v = json.load(Reader(t, rng, i % 8 == 3))
            roundtrip(v)
            ok += 1
        except ValueError as e:
            assert str(e) == 'syntax error in JSON', (t, e)
            bad += 1
        except OSError as e:
            assert how == 3 and e.args[0] == 5, (t, e)
            io_err += 1
    print('seed', seed, 'texts', count, 'values', ok, 'errors', bad, 'bad counts', io_err)
'''

DEEP = r'''
import json

def stops(what, f):
    try:
        f()
        print(what, 'no error')
    except (RuntimeError, MemoryError) as e:
        print(what, 'stopped')

stops('open lists', lambda: json.loads('[' * 200000))
stops('open dicts', lambda: json.loads('{"a":' * 100000))
stops('open mixed', lambda: json.load(__import__('io').BytesIO(b'[{"k":' * 60000)))
v = json.loads('[' * 3000 + ']' * 3000)
stops('printing a deep value', lambda: repr(v))
stops('dumping a deep value', lambda: json.dumps(v))
a = []
a.append(a)
stops('a list that holds itself', lambda: json.dumps(a))
d = {}
d['d'] = [d]
stops('a dict that holds itself', lambda: json.dumps(d))
print('done')
'''


def run(program, timeout=120):
    try:
        r = subprocess.run([TAMARLIN, '-c', program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return 'timeout', '', ''


for seed in (11, 12, 13):
    count = 1500
    status, out, err = run(MUTATE + '\nrun(%d, %d)\n' % (seed, count))
    line = out.strip().split('\n')[-1] if out.strip() else ''
    words = line.split()
    done = status == 0 and len(words) == 11 and words[3] == str(count)
    # The mix must exercise both ends: values read and errors raised.
    varied = done and int(words[5]) > 0 and int(words[7]) > 0 and int(words[10]) > 0
    check('seed %d: %d mutated and truncated texts end in a value or the syntax error (%s)'
          % (seed, count, line), done and varied and 'ERROR' not in err, repr((status, err[-1500:])))

status, out, err = run(DEEP)
lines = out.strip().split('\n')
check('deep nesting stops with RuntimeError or MemoryError',
      status == 0 and lines[-1] == 'done' and all(l.endswith('stopped') for l in lines[:-1]) and len(lines) == 8,
      repr((status, out, err[-1500:])))

finish()
