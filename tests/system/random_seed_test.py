#!/usr/bin/env python3
"""random without seed(): the first step takes its pad from the hardware
random source, so separate runs start different sequences, none of them the
sequence of the generator's initial pad; seed(n) makes runs repeat.

Usage: random_seed_test.py TAMARLIN. Prints one line per check and a last
line "N passed, M failed"; exits non-zero when any check failed."""
import os
import subprocess
import sys

from checks import check, finish

TAMARLIN = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
M32 = 0xFFFFFFFF


def first_steps(pad, count):
    """The generator's outputs from a given pad (n = 69, d = 233, dat = 0)."""
    n, d, dat, out = 69, 233, 0, []
    for _ in range(count):
        s = (pad + dat + d * n) & M32
        pad = ((s << 3) | (s >> 29)) & M32
        n = pad | 2
        d ^= ((s << 2) | (s >> 30)) & M32
        dat = (dat ^ 1 ^ pad ^ (d >> 8)) & 0xFF
        out.append((pad ^ (pad >> 18) ^ (d << 5) ^ (dat << 1)) & M32)
    return out


def run(src):
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
    r = subprocess.run([TAMARLIN, '-c', src], cwd=ROOT, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


UNSEEDED = 'import random\nprint([random.getrandbits(32) for _ in range(3)])\n'
runs = [run(UNSEEDED) for _ in range(5)]
check('unseeded runs succeed', all(r[0] == 0 for r in runs), repr(runs))
seqs = [eval(r[1]) for r in runs if r[0] == 0]
initial = first_steps(0xEDA4BABA, 3)
check('no unseeded run follows the initial pad', all(s != initial for s in seqs), repr(seqs))
check('unseeded runs differ from each other', len({tuple(s) for s in seqs}) == len(seqs), repr(seqs))

SEEDED = 'import random\nrandom.seed(99)\nprint([random.getrandbits(32) for _ in range(3)])\n'
a, b = run(SEEDED), run(SEEDED)
check('seed(99) repeats across runs and follows the generator',
      a[0] == 0 and a[1] == b[1] and eval(a[1]) == first_steps(99, 3), repr((a, b)))

finish()
