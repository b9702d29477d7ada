# try/except/else/finally ordering, return and break through finally,
# re-raising, and exception chaining.
def attempt(x):
    try:
        print("try", x)
        if x == 1:
            raise ValueError(x)
        if x == 2:
            return "returned from try"
    except ValueError as e:
        print("except", e)
        return "returned from except"
    else:
        print("else")
    finally:
        print("finally", x)
    return "end"

for x in range(3):
    print(attempt(x))

def finally_overrides():
    try:
        return 1
    finally:
        print("finally runs before the return")

print(finally_overrides())

def break_through_finally():
    for i in range(5):
        try:
            if i == 2:
                break
            if i == 0:
                continue
            print("body", i)
        finally:
            print("cleanup", i)
    return i

print(break_through_finally())

def reraise():
    try:
        try:
            raise KeyError("inner")
        except KeyError:
            print("handling inner")
            raise
    except LookupError as e:
        print("outer caught", type(e) is KeyError, e.args)

reraise()

def chained():
    try:
        try:
            raise ValueError("first")
        except ValueError:
            raise TypeError("second")
    except TypeError as e:
        print("context", type(e.__context__) is ValueError, e.__context__.args)
        print("cause", e.__cause__)

chained()

def caused():
    try:
        try:
            raise ValueError("low")
        except ValueError as low:
            raise RuntimeError("high") from low
    except RuntimeError as e:
        print("cause", type(e.__cause__) is ValueError, e.__suppress_context__)

caused()

def from_none():
    try:
        try:
            raise ValueError("hidden")
        except ValueError:
            raise KeyError("shown") from None
    except KeyError as e:
        print("from None", e.__cause__, e.__suppress_context__)

from_none()

def nested_finally():
    log = []
    try:
        try:
            raise IndexError("x")
        finally:
            print("inner finally")
    except IndexError:
        print("caught after inner finally")
    finally:
        print("outer finally")

nested_finally()

def exception_matching():
    for exc in (ValueError, KeyError, ZeroDivisionError):
        try:
            raise exc
        except (KeyError, ArithmeticError) as e:
            print("matched", type(e) is exc)
        except Exception:
            print("general", exc is ValueError)

exception_matching()

try:
    1 // 0
except ZeroDivisionError as e:
    print("zero", type(e).__name__, isinstance(e, ArithmeticError))
