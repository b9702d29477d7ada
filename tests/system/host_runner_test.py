#!/usr/bin/env python3
"""The host runner as a person uses it: exit statuses, where output goes,
the memory options, and Ctrl-C stopping a running program.

Usage: host_runner_test.py TAMARLIN. Prints one line per check and a last
line "N passed, M failed"; exits non-zero when any check failed."""
import os
import signal
import subprocess
import sys
import tempfile
import time

from checks import check, finish

TAMARLIN = os.path.abspath(sys.argv[1])


def run(*args, timeout=30, stdin=None):
    r = subprocess.run([TAMARLIN, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout, input=stdin)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


status, out, err = run('-c', 'print("a", 1)\nprint(2 ** 40)')
check('normal end: stdout uncooked, status 0', (status, out, err) == (0, 'a 1\n1099511627776\n', ''),
      repr((status, out, err)))

status, out, err = run('-c', 'print("x")\n1 / 0')
check('uncaught exception: status 1, traceback on stderr', status == 1 and out == 'x\n' and
      err.endswith('ZeroDivisionError: division by zero\n') and err.startswith('Traceback'),
      repr((status, out, err)))

status, out, err = run('-c', 'raise SystemExit(7)')
check('SystemExit(7) exits with 7', status == 7 and out == '' and err == '', repr((status, out, err)))

status, out, err = run('-c', 'raise SystemExit')
check('SystemExit without a value exits with 0', status == 0, repr((status, out, err)))

status, out, err = run('-c', 'def f(:\n  pass')
check('syntax error: status 1, SyntaxError on stderr', status == 1 and 'SyntaxError' in err,
      repr((status, out, err)))

status, out, err = run('run', '/nonexistent/file.py')
check('a missing file is reported, status 2', status == 2 and 'file.py' in err, repr((status, out, err)))

with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
    f.write('def f():\n    raise ValueError("in file")\nf()\n')
    path = f.name
status, out, err = run('run', path)
os.unlink(path)
check('tracebacks name the file and lines', status == 1 and ('File "%s", line 3, in <module>' % path) in err and
      ('File "%s", line 2, in f' % path) in err, err)

# A program needing more than the first heap area grows the heap.
status, out, err = run('-c', 'x = [[i] for i in range(3000)]\nprint(len(x))', '--heap', '4096')
check('the heap grows beyond its first area', (status, out) == (0, '3000\n'), repr((status, out, err)))

# A tiny RAM range runs out: MemoryError, not a crash.
status, out, err = run('-c', 'x = [[i] for i in range(100000)]', '--ram', '65536', '--heap', '8192')
check('exhausting the RAM raises MemoryError', status == 1 and 'MemoryError' in err, repr((status, out, err[-300:])))

status, out, err = run('-c', 'def d(n):\n  a=b=c=e=g=n\n  return d(n+1)\nd(0)', '--pystack', '1024')
check('a small Python stack is exhausted cleanly', status == 1 and err.rstrip().endswith('pystack exhausted'),
      repr((status, err[-300:])))

# Ctrl-C stops a busy loop with KeyboardInterrupt.
p = subprocess.Popen([TAMARLIN, '-c', 'print("running")\nwhile True:\n    pass'],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
time.sleep(0.5)
p.send_signal(signal.SIGINT)
try:
    out, err = p.communicate(timeout=10)
    status = p.returncode
except subprocess.TimeoutExpired:
    p.kill()
    out, err, status = b'', b'', 'still running'
err = err.decode()
first = out.decode()
check('SIGINT stops while True: pass with KeyboardInterrupt', first == 'running\n' and status == 1 and
      err.rstrip().endswith('KeyboardInterrupt:'), repr((first, status, err)))

status, out, err = run('-c', 'a = input("name? ")\nb = input()\nprint(a + "/" + b)\ninput()',
                       stdin=b'tam\narlin\n')
check('input() reads standard input; its end raises EOFError',
      status == 1 and out == 'name? tam/arlin\n' and err.rstrip().endswith('EOFError:'), repr((status, out, err)))

# The test switches: allocation count, injected failure, heap check.
prog = 'x = [str(i) for i in range(20)]\nprint(len(x))'
status, out, err = run('-c', prog, '--count-allocs', '--check-heap')
lines = err.split('\n')
count = int(lines[0].split()[1]) if lines[0].startswith('allocations: ') else 0
check('--count-allocs reports the program\'s allocations', status == 0 and out == '20\n' and count >= 20,
      repr((status, out, err)))
status, out, err = run('-c', prog, '--oom-at', str(count // 2), '--check-heap')
check('--oom-at N: the N-th allocation raises MemoryError, the heap stays sound',
      status == 1 and out == '' and err.rstrip().split('\n')[-1].startswith('MemoryError'), repr((status, out, err)))
status, out, err = run('-c', prog, '--oom-at', str(count + 1000))
check('--oom-at past the last allocation changes nothing', (status, out, err) == (0, '20\n', ''),
      repr((status, out, err)))

status, out, err = run('--bogus')
check('a bad option prints the usage, status 2', status == 2 and 'usage' in err, repr((status, err)))

finish()
