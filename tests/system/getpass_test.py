#!/usr/bin/env python3
"""getpass.getpass reading the console: the prompt, editing bytes, the
end-of-line, CTRL-C and CTRL-D, and the prompt stream. Console input is the
program's standard input here, one line at a time.

Usage: getpass_test.py TAMARLIN. Prints one line per check and a last line
"N passed, M failed"; exits non-zero when any check failed."""
import os
import subprocess
import sys

from checks import check, finish

TAMARLIN = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PROGRAM = r'''
import getpass, io
try:
    print(repr(getpass.getpass(%s)))
except BaseException as e:
    print(type(e).__name__)
'''

# (name, getpass arguments, console input, expected standard output)
CASES = [
    ('default prompt', '', b'secret\n', "Password: \r\n'secret'\n"),
    ('own prompt', "'PIN? '", b'1234\n', "PIN? \r\n'1234'\n"),
    ('backspace after two characters', '', b'ab\x08\n', "Password: \r\n'a'\n"),
    ('delete and backspace beyond the start', "''", b'a\x7f\x08\x08bc\x7f\n', "\r\n'b'\n"),
    ('control bytes ignored', "''", b'\x01a\x1b\tb\x02\n', "\r\n'ab'\n"),
    ('CTRL-D inside a line ignored', "''", b'x\x04y\n', "\r\n'xy'\n"),
    ('CTRL-D on an empty line', "''", b'\x04\n', "EOFError\n"),
    ('CTRL-D after erasing the line', "''", b'a\x08\x04\n', "EOFError\n"),
    ('CTRL-C', "''", b'ab\x03cd\n', "KeyboardInterrupt\n"),
    ('input ends before the line', "''", b'', "EOFError\n"),
    ('carriage return ends the text', "''", b'ab\rcd\n', "\r\n'ab'\n"),
    ('only the first line is taken', "''", b'one\ntwo\n', "\r\n'one'\n"),
    ('empty line', "''", b'\n', "\r\n''\n"),
    ('non-ASCII text', "''", 'pässwörd\n'.encode(), "\r\n'pässwörd'\n"),
    ('non-writable stream', "'p', 5", b'x\n', "OSError\n"),
]


env = dict(os.environ)
env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
for name, args, stdin, want in CASES:
    r = subprocess.run([TAMARLIN, '-c', PROGRAM % args], cwd=ROOT, env=env, input=stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    got = r.stdout.decode('utf-8', 'replace')
    check(name, r.returncode == 0 and got == want, 'want %r\ngot  %r\nstderr %r' % (want, got, r.stderr[-500:]))

# The prompt and the closing CR LF go to the stream when one is given.
src = r'''
import getpass, io
s = io.StringIO()
print(repr(getpass.getpass('key: ', s)), repr(s.getvalue()))
print(repr(getpass.getpass(stream=s, prompt='again: ')), repr(s.getvalue()))
'''
r = subprocess.run([TAMARLIN, '-c', src], cwd=ROOT, env=env, input=b'abc\nxy\n',
                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
want = "'abc' 'key: \\r\\n'\n'xy' 'key: \\r\\nagain: \\r\\n'\n"
got = r.stdout.decode('utf-8', 'replace')
check('prompt stream', r.returncode == 0 and got == want, 'want %r\ngot  %r\n%r' % (want, got, r.stderr[-500:]))

finish()
