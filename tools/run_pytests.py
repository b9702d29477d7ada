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

Usage: tools/run_pytests.py --tamarlin build/sim/tamarlin [--gc-stress] [FILE ...]
"""
import argparse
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


def test_files(args_files):
    if args_files:
        return [os.path.abspath(f) for f in args_files]
    return sorted(glob.glob(os.path.join(ROOT, 'tests', 'py', '**', '*.py'), recursive=True))


def run_suite(tamarlin, label, extra_env, files=None):
    """Runs every language test once; answers (passed, failed)."""
    passed = failed = 0
    for path in test_files(files):
        problem = check(tamarlin, path, extra_env)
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
    ap.add_argument('--gc-stress', action='store_true')
    ap.add_argument('files', nargs='*')
    args = ap.parse_args()
    env = {'TAMARLIN_GC_STRESS': '1'} if args.gc_stress else {}
    p, f = run_suite(args.tamarlin, 'gc-stress' if args.gc_stress else 'normal', env, args.files)
    print('%d passed, %d failed' % (p, f))
    return 0 if f == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
