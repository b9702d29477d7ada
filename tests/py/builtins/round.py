# round: integers stay exact (ties to even for negative digit counts, big
# integers too); floats round half to even.
print(round(25, -1), round(35, -1), round(15, -1), round(-25, -1), round(-35, -1), round(26, -1), round(24, -1))
print(round(1250, -2), round(1350, -2), round(1351, -2), round(-1249, -2), round(7, -3), round(500, -3))
print(round(123, 2), round(123, 0), round(123), round(-7), round(True), round(False), round(5, None))
print(round(2.5), round(3.5), round(-2.5), round(0.5), round(1.5), round(-0.4), round(0.6), round(-0.6))
print(round(4096.5), round(1e6), round(-123.75))
big = 10 ** 20
print(round(big + 5, -1) == big, round(big + 15, -1) == big + 20, round(big + 51, -2) == big + 100)
print(round(-big - 5, -1) == -big, round(big, 5) == big, round(big * big + 3, -1) == big * big)
print(round(0.5, 1), round(1.25, 1), round(2.5, 0), round(-1.75, 1), round(1234.5, -2), round(0.0, 3))
print(isinstance(round(2.5), int), isinstance(round(2.5, 0), float), isinstance(round(7, 1), int))

for bad in ("x", [1], None):
    try:
        round(bad)
    except TypeError:
        print("TypeError for", repr(bad))
try:
    round(1.5, "2")
except TypeError:
    print("TypeError for a str digit count")
