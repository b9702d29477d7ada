# Recursive calls: the doubly recursive Fibonacci function and Takeuchi's
# function, many calls with shallow depth (at most 30 frames deep, within
# the board's default Python stack).
# Checksum: small integers.


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z


print(fib(31))
print(tak(24, 16, 8))
