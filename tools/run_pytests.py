#!/usr/bin/env python3
"""Runs the language suite (tests/py) under `tamarlin run`.

Two kinds of test program:
- programs without expectations: their output and exit status must equal
  CPython 3.11's (python3 runs the same file; nothing to maintain);
- programs whose behaviour differs from CPython by design: the expected
  standard output is written in the file as `# expect: TEXT` lines (one line
  of output each; `# expect:` alone is an empty line), the last lines of
  standard error as `# expect-stderr: TEXT` lines, and the exit status as
  `# expect-status: N` (default 0, or 1 when stderr is expected).

Three modes: normal; GC stress (a collection before every allocation); and
out-of-memory injection (--oom), where each program runs again with its N-th
heap allocation failing, for a spread of N up to the number of allocations
the program makes. Under injection every run must end either as the normal
run ends (same status and output, except that an exception the program
shows may lack its message: an exception is created without its arguments
when there is no memory for them) or in a MemoryError (the last line of the
traceback, or reported by the program itself on stdout), with the heap's
tables intact; a crash, a sanitizer report, a damaged heap, a hang or any
other end is a failure. Files run in parallel.

Usage: tools/run_pytests.py --tamarlin build/sim/tamarlin [--gc-stress | --oom] [FILE ...]
"""
import argparse
import concurrent.futures
import glob
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 60


def expectations(path):
    out, err, status = [], [], None
    with open(path, encoding='utf-8') as f:
        for line in f:
            # Trailing spaces of an expected line are part of it.
            s = line.rstrip('\n').lstrip()
            for tag, dest in (('# expect:', out), ('# expect-stderr:', err)):
                if s == tag:
                    dest.append('')
                elif s.startswith(tag + ' '):
                    dest.append(s[len(tag) + 1:])
            if s.startswith('# expect-status:'):
                status = int(s.split(':', 1)[1])
    if not out and not err and status is None:
        return None
    if status is None:
        status = 1 if err else 0
    return ''.join(l + '\n' for l in out), err, status


def run(cmd, env=None):
    try:
        r = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
        return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired as e:
        return 'timeout', (e.stdout or b'').decode('utf-8', 'replace'), (e.stderr or b'').decode('utf-8', 'replace')


def check(tamarlin, path, extra_env):
    """Answers None when the test passed, else a description of the failure."""
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
    env.update(extra_env)
    rel = os.path.relpath(path, ROOT)
    # --verify: every compiled module also passes the static verifier.
    status, out, err = run([tamarlin, 'run', rel, '--verify'], env)
    exp = expectations(path)
    if exp is None:
        py_status, py_out, py_err = run([sys.executable, rel])
        if py_status == 'timeout':
            return 'CPython timed out'
        want_out, want_status, want_err = py_out, py_status, None
    else:
        want_out, want_err, want_status = exp
    problems = []
    if status != want_status:
        problems.append('exit status %r, expected %r' % (status, want_status))
    if out != want_out:
        problems.append('stdout differs:\n--- expected\n%s--- got\n%s' % (want_out, out))
    if want_err:
        got_tail = err.rstrip('\n').split('\n')[-len(want_err):]
        if got_tail != want_err:
            problems.append('stderr ends differently:\n--- expected\n%s\n--- got\n%s' %
                            ('\n'.join(want_err), err))
    if problems and err and not want_err:
        problems.append('stderr:\n' + err)
    return '\n'.join(problems) if problems else None


def oom_points(total):
    """Allocation counts at which to inject a failure: the first few, then
    a geometric spread up to the last allocation."""
    points = {n for n in (1, 2, 3) if n <= total}
    n = 4.0
    while n < total:
        points.add(int(n))
        n *= 1.5
    if total > 0:
        points.add(total)
    return sorted(points)


def degraded_only(want, got):
    """Whether got differs from want only in lines that show an exception
    (which is created without its message when there is no memory for it)."""
    a, b = want.split('\n'), got.split('\n')
    return len(a) == len(b) and all(x.startswith(y) or 'Error' in y for x, y in zip(a, b))


def check_oom(tamarlin, path, extra_env):
    """Runs path normally once, then with a failure injected at a spread of
    allocation counts; answers None or a description of the failures."""
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
    env.update(extra_env)
    rel = os.path.relpath(path, ROOT)
    base = [tamarlin, 'run', rel, '--check-heap']
    ref_status, ref_out, ref_err = run(base + ['--count-allocs'], env)
    lines = ref_err.rstrip('\n').split('\n')
    if ref_status == 'timeout' or not lines[-1].startswith('allocations: '):
        return 'reference run failed (status %r):\n%s' % (ref_status, ref_err[-2000:])
    total = int(lines[-1].split()[1])
    problems = []
    for n in oom_points(total):
        status, out, err = run(base + ['--oom-at', str(n)], env)
        last = err.rstrip('\n').split('\n')[-1]
        sanitizer = 'AddressSanitizer' in err or 'runtime error:' in err
        if status in (0, 1, ref_status) and not sanitizer:
            if status == ref_status and out == ref_out:
                continue
            if status == 1 and last.startswith('MemoryError'):
                continue
            if status == ref_status and 'MemoryError' in out:
                continue
            if status == ref_status and degraded_only(ref_out, out):
                continue
        problems.append('allocation %d of %d failed: status %r\n--- stdout\n%s--- stderr\n%s' %
                        (n, total, status, out[-1500:], err[-2500:]))
        if len(problems) >= 3:
            break
    return '\n'.join(problems) if problems else None


def test_files(args_files):
    if args_files:
        return [os.path.abspath(f) for f in args_files]
    return sorted(glob.glob(os.path.join(ROOT, 'tests', 'py', '**', '*.py'), recursive=True))


def run_suite(tamarlin, label, extra_env, files=None, oom=False):
    """Runs every language test once (or, with oom, through the injection
    spread); answers (passed, failed)."""
    passed = failed = 0
    paths = test_files(files)
    checker = check_oom if oom else check
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda p: checker(tamarlin, p, extra_env), paths))
    for path, problem in zip(paths, results):
        if problem is None:
            passed += 1
        else:
            failed += 1
            print('[%s] FAILED %s\n%s' % (label, os.path.relpath(path, ROOT), problem[-4000:]))
    print('[%s] %-16s %4d passed, %d failed  %s' % (label, 'language', passed, failed,
                                                 'ok' if failed == 0 else 'FAILED'))
    return passed, failed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tamarlin', default=os.path.join(ROOT, 'build', 'sim', 'tamarlin'))
    mode = ap.add_mutually_exclusive_group()
    mode.add_argument('--gc-stress', action='store_true')
    mode.add_argument('--oom', action='store_true', help='out-of-memory injection')
    ap.add_argument('files', nargs='*')
    args = ap.parse_args()
    env = {'TAMARLIN_GC_STRESS': '1'} if args.gc_stress else {}
    label = 'gc-stress' if args.gc_stress else 'oom' if args.oom else 'normal'
    p, f = run_suite(args.tamarlin, label, env, args.files, oom=args.oom)
    print('%d passed, %d failed' % (p, f))
    return 0 if f == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
