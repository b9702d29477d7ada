# Deep recursion raises instead of crashing: the machine-stack check or the
# Python stack, whichever runs out first, and the program goes on.
def deep(n):
    return deep(n + 1) + 1

try:
    deep(0)
except RuntimeError as e:
    msg = e.args[0]
    print("stopped:", msg == "maximum recursion depth exceeded" or msg == "pystack exhausted")

def deep_args(n, *args, **kwargs):
    return deep_args(n + 1, n, n, key=n)

try:
    deep_args(0)
except RuntimeError as e:
    print("stopped again")

def fine(n):
    return 0 if n == 0 else 1 + fine(n - 1)

print(fine(20))
# expect: stopped: True
# expect: stopped again
# expect: 20
