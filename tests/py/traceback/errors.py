# traceback's argument errors, and an exception printed again after a
# print that failed part way, and through a cycle of contexts.
import io
import sys
import traceback

def fail(text):
    raise ValueError(text)

try:
    try:
        fail("first")
    except ValueError:
        raise ValueError("second")
except ValueError as e:
    err = e
first = err.__context__

if traceback.format_exception(err)[0].count("  File ") != 3:
    print("MemoryError: a traceback entry was not stored")
    sys.exit()

calls = [
    ("value not an exception", lambda: traceback.print_exception(err, 5)),
    ("exc not an exception", lambda: traceback.print_exception("text")),
    ("exc not an exception, format", lambda: traceback.format_exception(ValueError)),
    ("tb not a traceback", lambda: traceback.print_exception(err, tb=5)),
    ("tb not a traceback, format", lambda: traceback.format_exception(err, tb=err)),
    ("file to format_exception", lambda: traceback.format_exception(err, file=io.StringIO())),
    ("file not a stream", lambda: traceback.print_exception(err, file=5)),
    ("exc by keyword", lambda: traceback.print_exception(exc=err)),
    ("limit not an int", lambda: traceback.print_exception(err, limit="1")),
]
for text, call in calls:
    try:
        call()
        print(text, "no error")
    except Exception as e:
        print(text, type(e).__name__, e)
# expect: value not an exception TypeError invalid exception
# expect: exc not an exception TypeError invalid exception
# expect: exc not an exception, format TypeError invalid exception
# expect: tb not a traceback TypeError tb must be of type traceback, not int
# expect: tb not a traceback, format TypeError tb must be of type traceback, not ValueError
# expect: file to format_exception TypeError unexpected keyword argument 'file'
# expect: file not a stream OSError stream operation not supported
# expect: exc by keyword TypeError function missing 1 required positional arguments
# expect: limit not an int TypeError can't convert str to int

# limit 0 with tb given: the limit wins, so tb is not looked at.
print(traceback.format_exception(err, tb=5, limit=0, chain=False))
# expect: ['ValueError: second\n']

# A print whose stream fails at its first write stops inside the chain;
# the next print still shows the whole chain, with the fields restored.
closed = io.StringIO()
closed.close()
tb = err.__traceback__
try:
    traceback.print_exception(err, file=closed, tb=None, chain=True)
except ValueError as e:
    print("write failed:", e)
print(err.__traceback__ is tb, err.__context__ is first)
traceback.print_exception(err)
# expect: write failed: I/O operation on closed file
# expect: True True
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/errors.py", line 12, in <module>
# expect:   File "tests/py/traceback/errors.py", line 8, in fail
# expect: ValueError: first
# expect:
# expect: During handling of the above exception, another exception occurred:
# expect:
# expect: Traceback (most recent call last):
# expect:   File "tests/py/traceback/errors.py", line 14, in <module>
# expect: ValueError: second

# A cycle of contexts ends at the exception already being printed; hiding
# the chain prints the one exception.
a = KeyError("a")
b = KeyError("b")
a.__context__ = b
b.__context__ = a
print(traceback.format_exception(a))
print(traceback.format_exception(a, chain=False))
print(a.__context__ is b, b.__context__ is a)
# expect: ['KeyError: a\n\nDuring handling of the above exception, another exception occurred:\n\nKeyError: b\n\nDuring handling of the above exception, another exception occurred:\n\nKeyError: a\n']
# expect: ['KeyError: a\n']
# expect: True True
