#!/usr/bin/env python3
"""sys.exit and SystemExit under out-of-memory injection: whichever
allocation fails, a program that exits with a failure status (a text, a
non-zero number) never ends with status 0. Each run ends with the status
the program asked for, or with status 1 and a MemoryError as the last line
of standard error; the heap stays sound.

Usage: exit_under_oom_test.py TAMARLIN. Prints one line per check and a last
line "N passed, M failed"; exits non-zero when any check failed."""
import subprocess
import sys

from checks import check, finish

TAMARLIN = sys.argv[1]


def run(*args):
    r = subprocess.run([TAMARLIN, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


# (program, the status it asks for)
programs = [
    ('import sys\nsys.exit("stopping")', 1),
    ('raise SystemExit("bye")', 1),
    ('import sys\nsys.exit(3)', 3),
    ('class Stop(SystemExit):\n    pass\nraise Stop(4)', 4),
    ('import sys\ntry:\n    sys.exit(5)\nfinally:\n    print("cleanup")', 5),
    # Success stays possible: an exit without a failure.
    ('import sys\nsys.exit()', 0),
    ('import sys\nsys.exit(0)', 0),
]
for prog, want in programs:
    status, out, err = run('-c', prog, '--count-allocs')
    last = err.rstrip('\n').split('\n')[-1]
    total = int(last.split()[1]) if last.startswith('allocations: ') else 0
    check('%r exits with %d' % (prog, want), status == want and total > 0, repr((status, err)))
    bad = []
    for n in range(1, total + 1):
        status, out, err = run('-c', prog, '--oom-at', str(n), '--check-heap')
        last = err.rstrip('\n').split('\n')[-1]
        if status == want or (status == 1 and last.startswith('MemoryError')):
            continue
        bad.append('allocation %d: status %d, stderr %r' % (n, status, err[-300:]))
    check('%r with each of its %d allocations failing: status %d or a MemoryError' % (prog, total, want),
          not bad, '\n'.join(bad[:5]))

finish()
