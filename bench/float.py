# Float arithmetic: the spectral norm of an infinite matrix (power method
# with float multiply, add and divide in nested loops), a midpoint-rule
# integral of 4 / (1 + x*x) over [0, 1] summed in blocks, and sensor
# samples through a low-pass filter and a vector magnitude.
# Floats here may be single precision (on the board) or double precision:
# every printed value is well conditioned and printed with few enough
# digits ("%.3f", "%.2f", "%.1f") that both precisions give the same text.


def eval_a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)


def times(u, n, transpose):
    out = []
    for i in range(n):
        s = 0.0
        if transpose:
            for j in range(n):
                s += eval_a(j, i) * u[j]
        else:
            for j in range(n):
                s += eval_a(i, j) * u[j]
        out.append(s)
    return out


def spectral_norm(n):
    u = [1.0] * n
    v = u
    for _ in range(10):
        v = times(times(u, n, False), n, True)
        u = times(times(v, n, False), n, True)
    vbv = 0.0
    vv = 0.0
    for i in range(n):
        vbv += u[i] * v[i]
        vv += v[i] * v[i]
    return (vbv / vv) ** 0.5


def integral(blocks, per_block):
    # Short inner sums added into the total keep the rounding error small.
    h = 1.0 / (blocks * per_block)
    total = 0.0
    for b in range(blocks):
        part = 0.0
        base = b * per_block
        for k in range(per_block):
            x = (base + k + 0.5) * h
            part += 4.0 / (1.0 + x * x)
        total += part * h
    return total


def sensor(n):
    # Noisy accelerometer-like samples (from an integer generator) through
    # a two-stage low-pass filter, and the mean magnitude of the 3-vectors.
    # The filter forgets old rounding errors, so its output stays accurate.
    x = 4321
    y1 = 0.0
    y2 = 0.0
    alpha = 0.125
    peak = 0.0
    total = 0.0
    part = 0.0
    for i in range(n):
        x = (x * 1021 + 24691) & 0xfffff
        ax = ((x >> 2) % 2001 - 1000) / 100.0
        ay = ((x >> 5) % 1001 - 500) / 100.0
        az = 9.81 + ((x >> 9) % 201 - 100) / 100.0
        y1 += alpha * (ax - y1)
        y2 += alpha * (y1 - y2)
        if abs(y2) > peak:
            peak = abs(y2)
        part += (ax * ax + ay * ay + az * az) ** 0.5
        if i % 100 == 99:
            total += part
            part = 0.0
    return peak, (total + part) / n


print("%.3f" % spectral_norm(200))
print("%.3f" % integral(800, 250))
print("%.2f %.1f" % sensor(50000))
