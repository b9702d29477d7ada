# Integer loops: while and for-range loops over small ints with compare,
# add, multiply, floor division, modulus, shifts, and/xor. Every value stays
# within the 30-bit small-int range (the Collatz peaks below 40000 stay
# under 2**27), so no big integer is ever made.
# Checksum: integers, the last one masked to 30 bits.


def collatz_steps(limit):
    # Total number of Collatz steps of 1 .. limit-1, and the longest chain.
    total = 0
    best = 0
    best_n = 0
    for n in range(1, limit):
        x = n
        steps = 0
        while x != 1:
            if x % 2 == 0:
                x = x // 2
            else:
                x = 3 * x + 1
            steps += 1
        total += steps
        if steps > best:
            best = steps
            best_n = n
    return total, best, best_n


def mix(rounds):
    # A shift/xor/multiply mixer in nested for-range loops.
    h = 0
    for i in range(rounds):
        x = i
        for j in range(16):
            x = ((x << 3) ^ (x >> 5) ^ j) & 0xfffff
            x = (x * 37 + i) & 0xfffff
        h = (h + x) & 0x3fffffff
        h ^= i << 7
    return h & 0x3fffffff


total, best, best_n = collatz_steps(30000)
print(total, best, best_n)
print(mix(40000))
