#!/usr/bin/env python3
"""msgpack against an independent implementation (Debian's python3-msgpack):
generated values packed by tamarlin decode there to equal values, and that
library's output for generated values (all integer and float families,
str/bin/ext of every width) unpacks in tamarlin to equal values.

Floats are multiples of 1/8 well inside single precision, so every float
family carries them exactly. Negative extension codes, which the
library's ExtType refuses, are covered by the language-suite programs. Run under the system Python, which has the
library; started by another interpreter the script runs itself again there.

Usage: msgpack_oracle_test.py TAMARLIN. Prints one line per check and a
last line "N passed, M failed"; exits non-zero when any check failed."""
import ast
import os
import random
import subprocess
import sys
import tempfile

from checks import check, finish

try:
    import msgpack
except ImportError:
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3', *sys.argv])
    print('FAIL python3-msgpack is not installed (tools/setup installs it)')
    print('0 passed, 1 failed')
    sys.exit(1)

TAMARLIN = os.path.abspath(sys.argv[1])


def run_program(source):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(source)
        path = f.name
    try:
        r = subprocess.run([TAMARLIN, 'run', path, '--ram', str(8 << 20), '--check-heap'], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finally:
        os.unlink(path)
    return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')


TEXT = 'abcxyz _-09é€😀\n"\''


def gen(rng, depth, for_tamarlin):
    """A random value. Values for tamarlin to pack keep to what it packs
    (small ints, tuples allowed); values from the library use every family."""
    k = rng.randrange(12 if depth < 3 else 8)
    if k == 0:
        if for_tamarlin:
            return rng.choice([rng.randint(-40, 130), rng.randint(-40000, 70000),
                               rng.randint(-2 ** 30, 2 ** 30 - 1)])
        return rng.choice([rng.randint(-40, 260), rng.randint(-2 ** 63, 2 ** 64 - 1),
                           rng.randint(-2 ** 31, 2 ** 32), rng.randint(-70000, 70000)])
    if k == 1:
        return rng.choice([None, True, False])
    if k == 2:
        return rng.randint(-8000, 8000) / 8
    if k in (3, 4):
        n = rng.choice([0, 1, 5, 31, 32, 40, 255, 256, 300] + ([70000] if rng.random() < 0.03 else []))
        return ''.join(rng.choice(TEXT) for _ in range(n))
    if k == 5:
        n = rng.choice([0, 1, 2, 255, 256, 600] + ([65536] if rng.random() < 0.03 else []))
        return bytes(rng.randrange(256) for _ in range(n))
    if k == 6:
        n = rng.choice([0, 1, 2, 3, 4, 8, 16, 17, 255, 256, 1000])
        code = rng.randint(0, 127)
        return msgpack.ExtType(code, bytes(rng.randrange(256) for _ in range(n)))
    if k == 7:
        return rng.randint(0, 127)
    if k in (8, 9):
        n = rng.choice([0, 1, 3, 15, 16, 20])
        items = [gen(rng, depth + 1, for_tamarlin) for _ in range(n)]
        return tuple(items) if for_tamarlin and rng.random() < 0.3 else items
    n = rng.choice([0, 1, 2, 15, 16, 18])
    d = {}
    for _ in range(n):
        key = rng.choice([rng.randint(-100, 100000), ''.join(rng.choice(TEXT) for _ in range(rng.randint(0, 8)))])
        d[key] = gen(rng, depth + 1, for_tamarlin)
    return d


def src(v):
    """v as source text for a tamarlin program."""
    if isinstance(v, msgpack.ExtType):
        return 'msgpack.ExtType(%d, %r)' % (v.code, v.data)
    if isinstance(v, list):
        return '[' + ', '.join(src(x) for x in v) + ']'
    if isinstance(v, tuple):
        return '(' + ''.join(src(x) + ', ' for x in v) + ')'
    if isinstance(v, dict):
        return '{' + ', '.join('%s: %s' % (src(k), src(x)) for k, x in v.items()) + '}'
    return repr(v)


def plain(v):
    """The form both sides compare: tuples as lists, extensions as lists."""
    if isinstance(v, msgpack.ExtType):
        return ['ext', v.code, v.data]
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    return v


def first_difference(want, got, path='value'):
    if type(want) != type(got):
        return '%s: %r (%s) vs %r (%s)' % (path, want, type(want).__name__, got, type(got).__name__)
    if isinstance(want, list):
        if len(want) != len(got):
            return '%s: length %d vs %d' % (path, len(want), len(got))
        for i, (a, b) in enumerate(zip(want, got)):
            d = first_difference(a, b, '%s[%d]' % (path, i))
            if d:
                return d
        return None
    if isinstance(want, dict):
        if set(want) != set(got):
            return '%s: keys %r vs %r' % (path, sorted(map(repr, want)), sorted(map(repr, got)))
        for k in want:
            d = first_difference(want[k], got[k], '%s[%r]' % (path, k))
            if d:
                return d
        return None
    return None if want == got else '%s: %r vs %r' % (path, want, got)


# --- tamarlin packs, the library unpacks -----------------------------------
rng = random.Random(20270105)
for batch in range(6):
    values = [gen(rng, 0, True) for _ in range(25)]
    prog = ['import io, msgpack', 'values = [']
    prog += ['    %s,' % src(v) for v in values]
    prog += [']', 'for v in values:', '    s = io.BytesIO()', '    msgpack.pack(v, s)',
             '    print(s.getvalue().hex())', '    s = None']
    status, out, err = run_program('\n'.join(prog) + '\n')
    lines = out.split('\n')[:-1]
    if status != 0 or len(lines) != len(values):
        check('pack batch %d runs' % batch, False, 'status %r\n%s' % (status, err))
        continue
    bad = []
    for v, line in zip(values, lines):
        data = bytes.fromhex(line)
        try:
            got = msgpack.unpackb(data, strict_map_key=False)
        except Exception as e:
            bad.append('%s: %r' % (src(v)[:200], e))
            continue
        d = first_difference(plain(v), plain(got))
        if d:
            bad.append('%s\n  %s' % (src(v)[:200], d))
    check('pack batch %d: %d values decode equal in the library' % (batch, len(values)), not bad, '\n'.join(bad[:5]))

# Floats go as 32-bit floats: the library sees the single-precision value.
status, out, err = run_program('import io, msgpack\ns = io.BytesIO()\nmsgpack.pack([0.1, -3.75, 1e30], s)\n'
                               'print(s.getvalue().hex())\n')
got = msgpack.unpackb(bytes.fromhex(out.strip())) if status == 0 else None
want = [msgpack.unpackb(msgpack.packb(x, use_single_float=True)) for x in (0.1, -3.75, 1e30)]
check('floats as single precision', got is not None and all(abs(a - b) <= abs(b) * 2 ** -21 for a, b in
                                                            zip(got, want)) and got[1] == -3.75,
      '%r vs %r\n%s' % (got, want, err))

# --- the library packs, tamarlin unpacks -----------------------------------
HOOK = 'def hook(code, data):\n    return [\'ext\', code, data]\n'
for batch in range(6):
    values = [gen(rng, 0, False) for _ in range(25)]
    single = batch % 2 == 1
    blobs = [msgpack.packb(v, use_bin_type=True, use_single_float=single) for v in values]
    prog = ['import io, msgpack', HOOK, 'blobs = [']
    prog += ['    %r,' % b.hex() for b in blobs]
    prog += [']', 'for h in blobs:', '    print(repr(msgpack.unpack(io.BytesIO(bytes.fromhex(h)), ext_hook=hook)))']
    status, out, err = run_program('\n'.join(prog) + '\n')
    lines = out.split('\n')[:-1]
    if status != 0 or len(lines) != len(values):
        check('unpack batch %d runs' % batch, False, 'status %r\n%s' % (status, err))
        continue
    bad = []
    for v, b, line in zip(values, blobs, lines):
        try:
            got = ast.literal_eval(line)
        except Exception as e:
            bad.append('%s: unreadable %r (%r)' % (b.hex()[:100], line[:200], e))
            continue
        d = first_difference(plain(v), got)
        if d:
            bad.append('%s\n  %s' % (b.hex()[:100], d))
    check('unpack batch %d (%s floats): %d values equal' % (batch, 'single' if single else 'double', len(values)),
          not bad, '\n'.join(bad[:5]))

# use_list=False turns every array, however deep, into a tuple.
blob = msgpack.packb([1, [2, [3, []]], {'k': [4]}])
status, out, err = run_program('import io, msgpack\nprint(repr(msgpack.unpack(io.BytesIO(bytes.fromhex(%r)), '
                               'use_list=False)))\n' % blob.hex())
check('use_list=False', status == 0 and ast.literal_eval(out.strip()) == (1, (2, (3, ())), {'k': (4,)}), out + err)

finish()
