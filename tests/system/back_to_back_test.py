#!/usr/bin/env python3
"""Many programs in one process, as the board runs boot.py, code.py and the
REPL: every language-suite program back to back, each over a fresh heap at
the same address, must print exactly what it prints when it runs alone
(stdout, stderr and exit status), in several orders and under GC stress;
and Ctrl-C (SIGINT) and reload requests (SIGUSR1) delivered before, between
and after runs must do nothing there, while one delivered during a run stops
only that run.

Usage: back_to_back_test.py TAMARLIN. Prints one line per check and a last
line "N passed, M failed"; exits non-zero when any check failed."""
import concurrent.futures
import glob
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

from checks import check, finish

TAMARLIN = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIMEOUT = 300


def env_with(extra):
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
    env.update(extra)
    return env


def run(args, extra_env=None):
    r = subprocess.run([TAMARLIN, *args], cwd=ROOT, env=env_with(extra_env or {}), stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')


def split_runs(text):
    """{run number: (file, text, status, heap address)} from one stream of a
    framed multi-run output, and whatever came outside the frames. Frame
    lines start with the byte 0x1e, which no test program prints; a program
    whose output does not end in a newline leaves the frame mid-line."""
    runs, outside = {}, []
    pieces = text.split('\x1e')
    outside.append(pieces[0])
    current = None
    for piece in pieces[1:]:
        marker, _, rest = piece.partition('\n')
        f = marker.split(' ')
        if f[0] == 'run' and current is None:
            current = int(f[1])
            runs[current] = [f[2], rest]
        elif f[0] == 'end' and current == int(f[1]):
            runs[current] = (runs[current][0], runs[current][1], int(f[3]), f[5])
            current = None
            outside.append(rest)
        else:
            outside.append('\x1e' + piece)
    return {n: r for n, r in runs.items() if isinstance(r, tuple)}, ''.join(outside)


def run_back_to_back(files, extra_env=None, extra_args=()):
    """Runs files in one process; answers [(status, stdout, stderr, heap)] per
    run, or a description of what went wrong."""
    status, out, err = run(['run', *files, '--verify', '--check-heap', *extra_args], extra_env)
    out_runs, out_rest = split_runs(out)
    err_runs, err_rest = split_runs(err)
    if sorted(out_runs) != list(range(1, len(files) + 1)) or sorted(err_runs) != sorted(out_runs):
        return 'process status %r; %d of %d runs framed\n--- stderr\n%s' % (status, len(out_runs), len(files),
                                                                           err[-3000:])
    if out_rest or err_rest:
        return 'output outside the runs:\n%s%s' % (out_rest, err_rest)
    got = []
    for n, path in enumerate(files, 1):
        o, e = out_runs[n], err_runs[n]
        if o[0] != path or e[0] != path or o[2] != e[2]:
            return 'run %d framed as %r/%r' % (n, o[0], e[0])
        got.append((o[2], o[1], e[1], o[3]))
    return got


def solo(path, extra_env=None):
    return run(['run', path, '--verify', '--check-heap'], extra_env)


def compare(label, files, got, reference):
    if isinstance(got, str):
        check(label, False, got)
        return
    problems = []
    for path, (status, out, err, _) in zip(files, got):
        want = reference[path]
        if (status, out, err) != want:
            problems.append('%s: back to back (%r)\n%s%s--- alone (%r)\n%s%s' %
                            (path, status, out[-800:], err[-800:], want[0], want[1][-800:], want[2][-800:]))
    heaps = {h for *_, h in got}
    if len(heaps) != 1:
        problems.append('the runs\' heaps start at %s' % sorted(heaps))
    check(label, not problems, '\n'.join(problems[:3]))


files = sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, 'tests', 'py', '**', '*.py'),
                                                            recursive=True))
with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
    alone = dict(zip(files, pool.map(solo, files)))
    alone_stress = dict(zip(files, pool.map(lambda p: solo(p, {'TAMARLIN_GC_STRESS': '1'}), files)))

shuffled = list(files)
random.Random(15).shuffle(shuffled)
orders = [('in order', files, {}, alone), ('reversed', files[::-1], {}, alone),
          ('shuffled (seed 15)', shuffled, {}, alone),
          ('in order, GC stress', files, {'TAMARLIN_GC_STRESS': '1'}, alone_stress),
          ('shuffled, GC stress', shuffled, {'TAMARLIN_GC_STRESS': '1'}, alone_stress)]
for label, order, env, reference in orders:
    compare('all %d language programs back to back, %s' % (len(order), label), order,
            run_back_to_back(order, env), reference)

# SIGINT and SIGUSR1 before the first run, between runs and after the last
# teardown: nothing is interrupted, nothing is pending when a run starts, and
# (in the sanitizer build) nothing writes into the torn-down heap.
some = shuffled[:12]
compare('Ctrl-C and reload requests outside every run change nothing', some,
        run_back_to_back(some, {}, ['--signal-between-runs']), alone)
compare('... and under GC stress', some,
        run_back_to_back(some, {'TAMARLIN_GC_STRESS': '1'}, ['--signal-between-runs']), alone_stress)

# A signal during a run stops that run alone. The busy loop sits two frames
# deep, so the traceback shows both; the same static KeyboardInterrupt is
# used by every run, so its traceback must start empty each time.
tmp = tempfile.mkdtemp()
busy = os.path.join(tmp, 'busy.py')
with open(busy, 'w') as f:
    f.write('def spin():\n    while True:\n        pass\n\ndef main():\n    spin()\n\nmain()\n')
after = os.path.join(tmp, 'after.py')
with open(after, 'w') as f:
    f.write('import sys\nprint("after", sys.modules, sys.path, [k for k in globals() if k[0] != "_"])\n')
caught = os.path.join(tmp, 'caught.py')
with open(caught, 'w') as f:
    f.write('try:\n    while True:\n        pass\nexcept KeyboardInterrupt as e:\n'
            '    print("caught", type(e).__name__, e.args, e.__context__, e.__cause__)\n')
want_after = solo(after)
want_busy_tb = ('Traceback (most recent call last):\n'
                '  File "%s", line 8, in <module>\n'
                '  File "%s", line 6, in main\n'
                '  File "%s", line 3, in spin\n'
                'KeyboardInterrupt: \n' % (busy, busy, busy))


def interrupted(files, signals, extra_env=None):
    """Runs files back to back, sending signals[n] (or nothing) 0.3 s after
    run n starts; answers the split runs or a description of the failure."""
    p = subprocess.Popen([TAMARLIN, 'run', *files], cwd=ROOT, env=env_with(extra_env or {}),
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = []
    deadline = time.time() + 60
    while time.time() < deadline:
        line = p.stdout.readline()
        if not line:
            break
        out.append(line)
        if line.startswith(b'\x1erun '):
            n = int(line.split()[1])
            if signals.get(n):
                time.sleep(0.3)
                p.send_signal(signals[n])
    else:
        p.kill()
    out.append(p.stdout.read())
    err = p.stderr.read()
    p.wait()
    out_runs, _ = split_runs(b''.join(out).decode())
    err_runs, _ = split_runs(err.decode())
    if len(out_runs) != len(files) or len(err_runs) != len(files):
        return 'status %r, %d runs framed:\n%s' % (p.returncode, len(out_runs), err.decode()[-2000:])
    return [(out_runs[n][2], out_runs[n][1], err_runs[n][1]) for n in range(1, len(files) + 1)]


for label, env in (('', {}), (', GC stress', {'TAMARLIN_GC_STRESS': '1'})):
    got = interrupted([busy, after, busy, caught, after], {1: signal.SIGINT, 3: signal.SIGINT, 4: signal.SIGINT},
                      env)
    ok = not isinstance(got, str) and got[0] == (1, '', want_busy_tb) and got[2] == got[0] and \
        got[1] == want_after and got[4] == want_after and got[3] == (0, 'caught KeyboardInterrupt () None None\n', '')
    check('Ctrl-C during a run stops it with a fresh traceback; the next runs start clean' + label, ok, repr(got))

    got = interrupted([busy, after, caught], {1: signal.SIGUSR1, 3: signal.SIGINT}, env)
    ok = not isinstance(got, str) and got[0] == (1, '', '') and got[1] == want_after and \
        got[2] == (0, 'caught KeyboardInterrupt () None None\n', '')
    check('a reload request stops the running program without a traceback; the next runs start clean' + label,
          ok, repr(got))

finish()
