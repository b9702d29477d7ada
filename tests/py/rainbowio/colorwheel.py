# colorwheel: red at 0, green at 85, blue at 170, each fading into the
# next; positions taken modulo 256 (whole steps), including negative,
# infinite and NaN positions.
from rainbowio import colorwheel

for p in (0, 1, 42, 84, 85, 100, 169, 170, 200, 255):
    print(p, '%06x' % colorwheel(p))
# expect: 0 ff0000
# expect: 1 fc0300
# expect: 42 817e00
# expect: 84 03fc00
# expect: 85 00ff00
# expect: 100 00d22d
# expect: 169 0003fc
# expect: 170 0000ff
# expect: 200 5a00a5
# expect: 255 ff0000

# Fractions are dropped after the reduction; floats and wrapping.
for p in (1.9, 84.99, 256, 256 + 100, 512 + 170.5, 1e30):
    print(p == 1e30 or p, '%06x' % colorwheel(p))
# expect: 1.9 fc0300
# expect: 84.99 03fc00
# expect: 256 ff0000
# expect: 356 00d22d
# expect: 682.5 0000ff
# expect: True ff0000

# Negative positions wrap to the top of the wheel.
for p in (-1, -86, -156, -256, -0.5, -85.5, -1000):
    print(p, '%06x' % colorwheel(p))
# expect: -1 ff0000
# expect: -86 0000ff
# expect: -156 00d22d
# expect: -256 ff0000
# expect: -0.5 ff0000
# expect: -85.5 0000ff
# expect: -1000 b74800

# No place on the wheel: taken as 0.
inf = float('inf')
print(['%06x' % colorwheel(p) for p in (inf, -inf, float('nan'))])
# expect: ['ff0000', 'ff0000', 'ff0000']
try:
    colorwheel('red')
except TypeError:
    print('TypeError')
# expect: TypeError
