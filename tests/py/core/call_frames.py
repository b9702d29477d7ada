# Calls of plain functions whose module globals differ from the caller's
# (functions made by exec in a dictionary of their own): the caller's
# globals come back after a return, after an exception that escapes the
# callee (through one frame or several), and after one the callee catches
# itself. Then list and tuple items read and written by a small int index
# at and beyond both ends.
ns = {"tag": "inner"}
exec(
    """
def get():
    return tag

def fail(x):
    return x // 0

def fail_caught(x):
    try:
        return x // 0
    except ZeroDivisionError:
        return tag

def via(f, x):
    return f(x)

def deep(n):
    if n == 0:
        return missing_name
    return deep(n - 1)
""",
    ns,
)
tag = "outer"


def check():
    return tag


print(ns["get"](), check())
for f in (ns["fail"], lambda x: ns["via"](ns["fail"], x)):
    try:
        f(1)
    except ZeroDivisionError:
        print("caught", check(), tag)
print(ns["fail_caught"](1), check())
print(ns["via"](ns["fail_caught"], 2), check())
try:
    ns["deep"](5)
except NameError:
    print("NameError", check())

# Index i of sequences of length 3: inside either way, and one step beyond
# either end.
for seq in ([10, 20, 30], (10, 20, 30)):
    for i in (-4, -3, -1, 0, 2, 3, 1 << 29, -(1 << 29)):
        try:
            print(type(seq).__name__, i, seq[i])
        except IndexError:
            print(type(seq).__name__, i, "IndexError")
items = [1, 2, 3]
for i in (-4, -3, -1, 0, 2, 3):
    try:
        items[i] = i * 100
        print("store", i, items)
    except IndexError:
        print("store", i, "IndexError")
