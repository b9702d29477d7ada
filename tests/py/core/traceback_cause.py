# A direct cause, and an exception raised from None, printed uncaught.
def low():
    raise OSError("low level")

def high():
    try:
        low()
    except OSError as e:
        raise RuntimeError("high level") from e

try:
    high()
except RuntimeError as e:
    print("cause is", type(e.__cause__).__name__)

try:
    try:
        low()
    except OSError:
        raise KeyError("clean") from None
except KeyError as e:
    print("suppressed", e.__suppress_context__)

high()
# expect: cause is OSError
# expect: suppressed True
# expect-stderr: Traceback (most recent call last):
# expect-stderr:   File "tests/py/core/traceback_cause.py", line 7, in high
# expect-stderr:   File "tests/py/core/traceback_cause.py", line 3, in low
# expect-stderr: OSError: low level
# expect-stderr:
# expect-stderr: The above exception was the direct cause of the following exception:
# expect-stderr:
# expect-stderr: Traceback (most recent call last):
# expect-stderr:   File "tests/py/core/traceback_cause.py", line 24, in <module>
# expect-stderr:   File "tests/py/core/traceback_cause.py", line 9, in high
# expect-stderr: RuntimeError: high level
