# A sample program for the simulated board's host runner: primes by trial
# division, a generator pipeline, an exception handled on the way, a small
# class and a module of the firmware.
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


class Blinker:
    """A pretend LED that counts how often it was switched."""
    def __init__(self, name):
        self.name = name
        self.toggles = 0
        self.on = False

    def toggle(self):
        self.on = not self.on
        self.toggles += 1

    def __repr__(self):
        return "<Blinker %s %s after %d toggles>" % (self.name, "on" if self.on else "off", self.toggles)

led = Blinker("status")
for _ in range(5):
    led.toggle()
print(led)

import struct
print("packed:", struct.pack("<HI", 258, 65536))
