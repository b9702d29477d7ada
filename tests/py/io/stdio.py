# sys.stdin, sys.stdout and sys.stderr: text streams over the console.
import sys

print(repr(sys.stdin), repr(sys.stdout), repr(sys.stderr))
# expect: <io.TextIOWrapper 0> <io.TextIOWrapper 1> <io.TextIOWrapper 2>

# Each object works in its own direction only: errno 1 otherwise.
for op in (lambda: sys.stdout.read(1), lambda: sys.stderr.readline(), lambda: sys.stdin.write("x")):
    try:
        op()
    except OSError as e:
        print("OSError", e.args[0])
# expect: OSError 1
# expect: OSError 1
# expect: OSError 1

# Writes answer the byte count; close and __enter__ answer the object.
n = sys.stdout.write("written\n")
print(n, sys.stdout.close() is sys.stdout)
# expect: written
# expect: 8 True
with sys.stdout as out:
    print(out is sys.stdout)
# expect: True
print("still open", file=sys.stdout)
# expect: still open
