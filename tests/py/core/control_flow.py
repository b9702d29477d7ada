# Loops with break, continue and else; nested loops; the counting loop.
def summed(n):
    total = 0
    i = 0
    while i < n:
        i += 1
        if i % 3 == 0:
            continue
        if i > 10:
            break
        total += i
    else:
        print("while ended without break", n)
    return total

print(summed(5), summed(20))

for i in range(3):
    print("i", i)
else:
    print("for else", i)

for i in range(10, 0, -3):
    if i == 4:
        break
    print("down", i)
else:
    print("not reached")

n = 0
for i in range(4):
    for j in range(4):
        if j > i:
            break
        n += 1
print("pairs", n)

# The counting loop evaluates start before end, left to right.
def show(tag, v):
    print("eval", tag)
    return v

for k in range(show("start", 1), show("end", 3)):
    print("k", k)

# Conditional expressions and chained comparisons.
for v in range(-2, 3):
    print(v, "neg" if v < 0 else "zero" if v == 0 else "pos", -1 < v <= 1)
