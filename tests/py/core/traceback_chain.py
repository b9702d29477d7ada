# The printed traceback of an uncaught exception with a chained context.
def inner():
    raise KeyError("first")

def outer():
    try:
        inner()
    except KeyError:
        raise ValueError("second")

print("before")
outer()
# expect: before
# expect-stderr: Traceback (most recent call last):
# expect-stderr:   File "tests/py/core/traceback_chain.py", line 7, in outer
# expect-stderr:   File "tests/py/core/traceback_chain.py", line 3, in inner
# expect-stderr: KeyError: first
# expect-stderr:
# expect-stderr: During handling of the above exception, another exception occurred:
# expect-stderr:
# expect-stderr: Traceback (most recent call last):
# expect-stderr:   File "tests/py/core/traceback_chain.py", line 12, in <module>
# expect-stderr:   File "tests/py/core/traceback_chain.py", line 9, in outer
# expect-stderr: ValueError: second
