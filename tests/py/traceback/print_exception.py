# traceback.print_exception and format_exception: the text of an uncaught
# exception, with the entries chosen by tb and limit and the chain shown
# or hidden.
import io
import sys
import traceback

def inner():
    raise ValueError("bad value")

def middle():
    inner()

def outer():
    try:
        middle()
    except ValueError as e:
        raise KeyError("lookup") from e

try:
    outer()
except KeyError as e:
    err = e
cause = err.__cause__

# An entry the collector could not store is dropped without an error
# (that happens only when memory runs out): say so rather than print
# tracebacks that lack it.
if traceback.format_exception(err)[0].count("  File ") != 5:
    print("MemoryError: a traceback entry was not stored")
    sys.exit()

print("== whole chain")
traceback.print_exception(err)
print("== limit 1: the outermost entry of each")
traceback.print_exception(err, limit=1)
print("== limit -2: the innermost two, innermost first")
traceback.print_exception(cause, limit=-2)
print("== chain hidden, limit 0: no entries")
traceback.print_exception(err, chain=False, limit=0)
print("== tb=None: no entries; another traceback")
traceback.print_exception(err, tb=None, chain=False)
traceback.print_exception(err, None, cause.__traceback__, chain=False)
print("== value replaces the first argument")
traceback.print_exception(None, cause)
traceback.print_exception(KeyError, value=ValueError("never raised"))
# expect: == whole chain
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/print_exception.py", line 16, in outer
# expect:   File "tests/py/traceback/print_exception.py", line 12, in middle
# expect:   File "tests/py/traceback/print_exception.py", line 9, in inner
# expect: ValueError: bad value
# expect:
# expect: The above exception was the direct cause of the following exception:
# expect:
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/print_exception.py", line 21, in <module>
# expect:   File "tests/py/traceback/print_exception.py", line 18, in outer
# expect: KeyError: lookup
# expect: == limit 1: the outermost entry of each
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/print_exception.py", line 16, in outer
# expect: ValueError: bad value
# expect:
# expect: The above exception was the direct cause of the following exception:
# expect:
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/print_exception.py", line 21, in <module>
# expect: KeyError: lookup
# expect: == limit -2: the innermost two, innermost first
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/print_exception.py", line 9, in inner
# expect:   File "tests/py/traceback/print_exception.py", line 12, in middle
# expect: ValueError: bad value
# expect: == chain hidden, limit 0: no entries
# expect: KeyError: lookup
# expect: == tb=None: no entries; another traceback
# expect: KeyError: lookup
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/print_exception.py", line 16, in outer
# expect:   File "tests/py/traceback/print_exception.py", line 12, in middle
# expect:   File "tests/py/traceback/print_exception.py", line 9, in inner
# expect: KeyError: lookup
# expect: == value replaces the first argument
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/print_exception.py", line 16, in outer
# expect:   File "tests/py/traceback/print_exception.py", line 12, in middle
# expect:   File "tests/py/traceback/print_exception.py", line 9, in inner
# expect: ValueError: bad value
# expect: ValueError: never raised

# format_exception: one string in a list, the text print_exception writes
# to a stream.
for kwargs in ({}, {"limit": -1}, {"chain": False}, {"tb": None}):
    s = io.StringIO()
    traceback.print_exception(err, file=s, **kwargs)
    lines = traceback.format_exception(err, **kwargs)
    print(type(lines).__name__, len(lines), lines[0] == s.getvalue(), s.getvalue().count("\n"))
# expect: list 1 True 12
# expect: list 1 True 9
# expect: list 1 True 4
# expect: list 1 True 9

# The printed exception's own fields are back as they were.
tb = err.__traceback__
for kwargs in ({"chain": False}, {"tb": None}, {"tb": cause.__traceback__}, {"limit": 0}):
    traceback.format_exception(err, **kwargs)
    print(err.__traceback__ is tb, err.__cause__ is cause, err.__context__ is cause, err.__suppress_context__)
# expect: True True True True
# expect: True True True True
# expect: True True True True
# expect: True True True True
