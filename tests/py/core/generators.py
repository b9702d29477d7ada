# Generators: iteration, send, throw, close, yield from with return values,
# generator expressions.
def countdown(n):
    while n > 0:
        yield n
        n -= 1
    return "liftoff"

for v in countdown(3):
    print("count", v)

def echo():
    received = None
    while True:
        try:
            received = yield received
        except ValueError as e:
            received = "caught " + str(e.args[0])
        if received == "stop":
            return "stopped"

g = echo()
print(next(g))
print(g.send(1))
print(g.send("two"))
print(g.throw(ValueError("three")))
try:
    g.send("stop")
except StopIteration as e:
    print("finished with", e.value)

def delegate():
    result = yield from countdown(2)
    print("inner returned", result)
    yield "after"

print(list(delegate()))

def closing():
    try:
        yield 1
        yield 2
    finally:
        print("generator closed")

c = closing()
print(next(c))
c.close()
print("closed")

squares = (x * x for x in range(5))
print(sum(squares))
print(list(x + 1 for x in range(3) if x != 1))

def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b

it = fib()
print([next(it) for _ in range(10)])
