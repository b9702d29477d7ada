# With the default 2048-byte Python stack, frames run out before the
# machine stack: the error names the Python stack.
def deep(n):
    a = b = c = d = e = f = g = h = n
    return deep(n + 1)

try:
    deep(0)
except RuntimeError as err:
    print(err)
# expect: pystack exhausted
