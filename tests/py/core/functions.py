# Defaults, keyword-only arguments, *args, **kwargs, closures, nonlocal,
# decorators, lambdas and star-calls.
def f(a, b=2, *args, c, d=4, **kwargs):
    print(a, b, args, c, d, len(kwargs))
    for k in kwargs:
        print(" kw", k, kwargs[k])

f(1, c=3)
f(1, 5, 6, 7, c=8, e=9)
f(*(1, 2, 3), **{"c": 10, "z": 11})
f(a=0, c=1, d=2)

def positional(a, b, *args):
    return a, b, args

print(positional(1, 2), positional(1, 2, 3, 4))

def counter():
    count = 0
    def bump(step=1):
        nonlocal count
        count += step
        return count
    return bump

c1 = counter()
c2 = counter()
print(c1(), c1(), c1(10), c2())

def make_adders():
    adders = []
    for i in range(3):
        adders.append(lambda x, i=i: x + i)
    return adders

print([a(10) for a in make_adders()])

def trace(fn):
    def wrapper(*args, **kwargs):
        print("call", len(args), len(kwargs))
        return fn(*args, **kwargs)
    return wrapper

@trace
def mul(x, y=3):
    return x * y

print(mul(2), mul(2, y=5))

def outer():
    x = 1
    def middle():
        def inner():
            return x + 1
        return inner()
    x = 41
    return middle()

print(outer())

square = lambda v: v * v
print(square(7), (lambda *a: len(a))(1, 2, 3))

def recurse(n):
    return 1 if n <= 1 else n * recurse(n - 1)

print(recurse(10), recurse(20))

def no_return():
    pass

print(no_return())
