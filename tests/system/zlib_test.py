#!/usr/bin/env python3
"""zlib.decompress against the host Python's zlib and gzip.

1. Oracle: payloads compressed by the host's zlib.compress (zlib header),
   a raw deflate compressor and gzip.compress, at every level 0-9, must
   inflate to the payload under each window-bits form.
2. Errors: every prefix of a stream (a stream cut short), a damaged
   checksum, a wrong header for the form: ValueError with the same status
   number the host's zlib reports.
3. Hostile input: thousands of seeded mutations and truncations of valid
   streams; each must end as the host's zlib ends (same output, or an error
   with the same status), and the program must neither crash nor hang.

Usage: zlib_test.py TAMARLIN. Prints one line per check and a last line
"N passed, M failed"; exits non-zero when any check failed."""
import gzip
import os
import random
import re
import subprocess
import sys
import tempfile
import zlib

from checks import check, finish

TAMARLIN = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIMEOUT = 120


def run_program(src):
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(src)
    try:
        return run_file(f.name, env)
    finally:
        os.unlink(f.name)


def run_file(path, env):
    try:
        r = subprocess.run([TAMARLIN, 'run', path], cwd=ROOT, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return 'timeout', '', ''
    return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')


def raw_compress(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def host_outcome(data, wbits):
    """What the host's zlib makes of data: ('ok', len, sum, head) or ('err', status)."""
    try:
        out = zlib.decompress(data, wbits)
    except zlib.error as e:
        m = re.match(r'Error (-?\d+)', str(e))
        code = int(m.group(1)) if m else None
        # A stream asking for a preset dictionary is bad data here.
        if code == 2:
            code = -3
        return ('err', code)
    return ('ok', len(out), sum(out), out[:32])


# The program run on the board: for each (data, wbits) case, one line with
# what decompress did.
RUNNER = '''
import zlib
def run(cases):
    for data, wbits in cases:
        try:
            out = zlib.decompress(data, wbits)
        except ValueError as e:
            print('err', e.args[0])
            continue
        if type(out) is not bytearray:
            print('type', type(out))
            continue
        print('ok', len(out), sum(out), bytes(out[:32]))
'''


def batches(cases, limit=24000):
    """The cases in runs of at most about `limit` input bytes: the board's
    heap holds the program's literals as well as the outputs."""
    part, size = [], 0
    for c in cases:
        if part and size + len(c[0]) > limit:
            yield part
            part, size = [], 0
        part.append(c)
        size += len(c[0])
    if part:
        yield part


def board_outcomes(cases):
    """Runs the cases in batches; answers the parsed lines and any failure text."""
    outcomes = []
    for part in batches(cases):
        src = RUNNER + 'run([\n' + ''.join('(%r, %d),\n' % (bytes(d), w) for d, w in part) + '])\n'
        status, out, err = run_program(src)
        if status != 0:
            return None, 'status %s\n%s\n%s' % (status, out[-2000:], err[-2000:])
        lines = out.splitlines()
        if len(lines) != len(part):
            return None, 'expected %d lines, got %d\n%s' % (len(part), len(lines), err[-2000:])
        for line in lines:
            kind, rest = line.split(' ', 1)
            if kind == 'err':
                outcomes.append(('err', int(rest)))
            elif kind == 'ok':
                n, s, head = rest.split(' ', 2)
                outcomes.append(('ok', int(n), int(s), eval(head)))
            else:
                outcomes.append(('bad', line))
    return outcomes, ''


def compare(name, cases):
    got, failure = board_outcomes(cases)
    if got is None:
        check(name, False, failure)
        return
    want = [host_outcome(bytes(d), w) for d, w in cases]
    bad = [(i, w, g) for i, (w, g) in enumerate(zip(want, got)) if w != g]
    detail = ''.join('case %d (wbits %d, %d bytes): host %r, board %r\n' %
                     (i, cases[i][1], len(cases[i][0]), w, g) for i, w, g in bad[:10])
    check('%s (%d cases)' % (name, len(cases)), not bad, detail)


rng = random.Random(20270105)
text = b''.join(b'line %d of the sample: %s\n' % (i, b'abcdefgh'[: i % 8] * (i % 5)) for i in range(300))
noise = bytes(rng.getrandbits(8) for _ in range(3000))
mixed = text[:2000] + noise[:1500] + text[:2000]
payloads = [b'', b'a', text, noise, mixed]

# 1. Every level, every form, with the window-bits values of each form.
oracle = []
for level in range(10):
    for p in payloads:
        z = zlib.compress(p, level)
        oracle += [(z, 0), (z, 15)]
        oracle.append((raw_compress(p, level), -15))
        g = gzip.compress(p, compresslevel=level, mtime=0)
        oracle += [(g, 31), (g, 16)]
compare('host-compressed streams at levels 0-9, zlib/raw/gzip forms', oracle)
# The oracle must have produced data, not only errors.
check('every oracle case inflates on the host',
      all(host_outcome(d, w)[0] == 'ok' for d, w in oracle))

# 2. Streams cut short, damaged checksums, wrong forms.
short = zlib.compress(text[:600], 6)
short_raw = raw_compress(text[:600], 6)
short_gz = gzip.compress(text[:600], mtime=0)
cut = [(short[:n], 0) for n in range(len(short))]
cut += [(short_raw[:n], -15) for n in range(len(short_raw))]
cut += [(short_gz[:n], 31) for n in range(len(short_gz))]
compare('every strict prefix of a stream is an error', cut)
check('a cut stream is an error on the host too',
      all(host_outcome(d, w)[0] == 'err' for d, w in cut))

bad_adler = short[:-1] + bytes([short[-1] ^ 1])
bad_crc = short_gz[:-8] + bytes([short_gz[-8] ^ 0x80]) + short_gz[-7:]
bad_len = short_gz[:-1] + bytes([short_gz[-1] ^ 1])
compare('damaged checksum, length, header and form', [
    (bad_adler, 0), (bad_crc, 31), (bad_len, 31),
    (short, -15), (short, 31), (short_gz, 0), (short_raw, 0),
    (b'\x78\x9c', 0), (b'\x00', -15), (b'\xff' * 10, -15), (b'', 31),
])

# 3. Hostile input: mutations (flipped bits, changed bytes, inserted and
# removed runs) and truncations of valid streams.
bases = [(zlib.compress(mixed[:1200], lv), 0) for lv in (1, 6, 9)]
bases += [(raw_compress(text[:1500], lv), -15) for lv in (0, 4, 9)]
bases += [(gzip.compress(mixed[:900], compresslevel=lv, mtime=0), 31) for lv in (1, 9)]
hostile = []
for _ in range(3000):
    data, w = rng.choice(bases)
    d = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(5)
        if not d:
            break
        i = rng.randrange(len(d))
        if op == 0:
            d[i] ^= 1 << rng.randrange(8)
        elif op == 1:
            d[i] = rng.getrandbits(8)
        elif op == 2:
            d[i:i] = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 8)))
        elif op == 3:
            del d[i:i + rng.randint(1, 8)]
        else:
            del d[i:]
    hostile.append((bytes(d), w))
compare('mutated and truncated streams end as on the host', hostile)

finish()
