# Byte-buffer processing on a mutable buffer: a 128x64 one-bit display
# framebuffer in a bytearray (8 vertical pixels per byte, pages of 128
# bytes), drawn with pixels, filled rectangles, Bresenham lines and 8x8
# glyphs, scrolled by slice assignment, inverted, and summed.
# Checksum: integers masked to 30 bits.

WIDTH = 128
HEIGHT = 64


def pixel(buf, x, y, on):
    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
        i = (y >> 3) * WIDTH + x
        if on:
            buf[i] |= 1 << (y & 7)
        else:
            buf[i] &= ~(1 << (y & 7)) & 0xff


def fill_rect(buf, x0, y0, w, h, on):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            pixel(buf, x, y, on)


def line(buf, x0, y0, x1, y1):
    dx = abs(x1 - x0)
    dy = -abs(y1 - y0)
    sx = 1 if x0 < x1 else -1
    sy = 1 if y0 < y1 else -1
    err = dx + dy
    while True:
        pixel(buf, x0, y0, True)
        if x0 == x1 and y0 == y1:
            return
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def glyph(code):
    # An 8x8 pattern made from the character code: one byte per column.
    g = bytearray(8)
    x = code * 2654 + 1
    for c in range(8):
        x = (x * 1021 + 24691) & 0xfffff
        g[c] = (x >> 6) & 0xff
    return g


def text(buf, x, y, s, font):
    # Glyphs are placed on whole pages (y a multiple of 8), as display
    # drivers do, so a glyph column is one byte.
    base = (y >> 3) * WIDTH
    for ch in s:
        g = font[ord(ch) - 32]
        for c in range(8):
            if 0 <= x + c < WIDTH:
                buf[base + x + c] ^= g[c]
        x += 8


def scroll_left(buf, n):
    # Every page moves n columns to the left; the vacated columns clear.
    for page in range(HEIGHT // 8):
        start = page * WIDTH
        buf[start:start + WIDTH - n] = buf[start + n:start + WIDTH]
        buf[start + WIDTH - n:start + WIDTH] = bytes(n)


def checksum(buf):
    h = 0
    ones = 0
    for b in buf:
        h = (h * 33 + b) & 0x3fffffff
        while b:
            b &= b - 1
            ones += 1
    return h, ones


def frame(buf, t, font):
    for i in range(len(buf)):
        buf[i] = 0
    fill_rect(buf, (t * 3) % 100, 8, 20, 12, True)
    fill_rect(buf, (t * 5) % 90 + 4, 12, 10, 6, False)
    for k in range(6):
        line(buf, 0, (k * 11 + t) % HEIGHT, WIDTH - 1, (k * 7 + 3 * t) % HEIGHT)
    text(buf, (t * 2) % 40, 40, "T=%04d OK" % t, font)
    scroll_left(buf, t % 5 + 1)
    if t % 4 == 0:
        for i in range(len(buf)):
            buf[i] ^= 0xff
    return checksum(buf)


def run(frames):
    font = [glyph(c) for c in range(32, 127)]
    buf = bytearray(WIDTH * HEIGHT // 8)
    h = 0
    total_ones = 0
    for t in range(frames):
        s, ones = frame(buf, t, font)
        h = (h * 31 + s) & 0x3fffffff
        total_ones += ones
    return h, total_ones


print(*run(800))
