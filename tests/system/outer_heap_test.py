#!/usr/bin/env python3
"""The outer heap over RAM ranges larger than one allocator pool (--ram).

A range larger than the largest pool becomes several pools: the Python heap
grows across them, and a single block is never larger than one pool.

Usage: outer_heap_test.py TAMARLIN. Prints one line per check and a last
line "N passed, M failed"; exits non-zero when any check failed."""
import os
import subprocess
import sys

from checks import check, finish

TAMARLIN = os.path.abspath(sys.argv[1])

# About 2.1 MB live in 5000 lists of 100 items: eight times the board's RAM,
# four times the largest pool, every block far below a pool.
ROWS = ('rows = [[i * 100 + j for j in range(100)] for i in range(5000)]\n'
        'print(sum(sum(r) for r in rows), len(rows))\n')
ROWS_OUT = '124999750000 5000\n'


def run(*args, timeout=120):
    r = subprocess.run([TAMARLIN, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


# (name, arguments, expected status, expected stdout, text stderr must hold)
CASES = [
    ('the board\'s RAM is too small for the program', ['--check-heap'], 1, '', 'MemoryError'),
    ('one pool (512 KB) is too small for it', ['--ram', '524288'], 1, '', 'MemoryError'),
    ('4 MB of RAM: the heap grows over eight pools', ['--ram', '4194304', '--check-heap'], 0, ROWS_OUT, ''),
    ('600000 bytes: a second, small pool', ['--ram', '600000', '-c', 'b = [bytearray(400000)]\n'
                                            'b.append(bytearray(50000))\nprint(len(b[0]) + len(b[1]))'],
     0, '450000\n', ''),
    ('256 MB of RAM (the largest --ram)', ['--ram', '268435456'], 0, ROWS_OUT, ''),
    ('a block of nearly one pool', ['--ram', '4194304', '-c', 'print(len(bytearray(500000)))'],
     0, '500000\n', ''),
    ('a block larger than any pool is a MemoryError',
     ['--ram', '4194304', '-c', 'try:\n  bytearray(1000000)\nexcept MemoryError:\n  print("refused")'],
     0, 'refused\n', ''),
]

for name, args, status, out, err_part in CASES:
    cmd = args if '-c' in args else ['-c', ROWS] + args
    got_status, got_out, got_err = run(*cmd)
    check(name, got_status == status and got_out == out and err_part in got_err and
          (err_part or got_err == ''), repr((got_status, got_out, got_err[-500:])))

# The first heap area comes from one pool: larger than that, the runner
# refuses at once.
status, out, err = run('--ram', '4194304', '--heap', '600000', '-c', 'print(1)')
check('a first heap area larger than a pool is refused', status == 2 and out == '' and
      "can't give 600000" in err, repr((status, out, err)))

finish()
