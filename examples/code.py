# A sample program for the simulated board's host runner: primes by trial
# division, a generator pipeline and an exception handled on the way.
def primes():
    found = []
    n = 2
    while True:
        is_prime = True
        for p in found:
            if p * p > n:
                break
            if n % p == 0:
                is_prime = False
                break
        if is_prime:
            found.append(n)
            yield n
        n += 1

def take(it, count):
    for _ in range(count):
        yield next(it)

print("first primes:", [p for p in take(primes(), 10)])
try:
    print(10 // 0)
except ZeroDivisionError as e:
    print("handled:", e)
print("2 ** 100 =", 2 ** 100)
