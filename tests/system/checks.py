"""The record every system test keeps: one line per check ("ok  NAME", or
"FAIL NAME" with the tail of what went wrong), then the closing count
"N passed, M failed" that the suite adds up, and the exit status."""
import sys

results = []


def check(name, ok, detail=''):
    results.append(bool(ok))
    print('%s %s%s' % ('ok  ' if ok else 'FAIL', name, '' if ok else '\n' + detail[-4000:]))


def finish():
    passed = results.count(True)
    print('%d passed, %d failed' % (passed, len(results) - passed))
    sys.exit(0 if passed == len(results) else 1)
