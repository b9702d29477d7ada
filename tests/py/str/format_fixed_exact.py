# Fixed-point formatting of values that are exact decimals (a whole number
# of units of the last place shown, at most six digits): every form of the
# "f" conversion must print exactly those digits, as CPython does, with the
# sign, width, fill and alignment of the field. Values just outside that
# set (seven digits, a place that needs rounding) are printed alongside.

def forms(v, p):
    return [
        "%.*f" % (p, v),
        "%9.*f|%-9.*f|%+.*f|%09.*f" % (p, v, p, v, p, v, p, v),
        "{:.{}f}|{:>11.{}f}|{:<11.{}f}|{:^11.{}f}|{:+.{}f}|{: .{}F}".format(v, p, v, p, v, p, v, p, v, p, v, p),
        f"{v:*>12.{p}f}|{v:=+10.{p}f}|{v:010.{p}f}",
    ]


rows = 0
check = 0
for p in range(0, 7):
    for j in range(0, min(p, 4) + 1):
        d = 2 ** j
        # Whole units of 10^-p: k / 2^j with j <= p; the largest keep six
        # digits in all.
        for k in list(range(-60, 61, 7)) + [999999, -999999, 100000, 65536, 12345] + [d * 99999 + 1]:
            v = k / d
            if abs(v) * 10 ** p >= 10 ** 6:
                continue
            for text in forms(v, p):
                rows += 1
                for ch in text:
                    check = (check * 31 + ord(ch)) & 0x3fffffff
print(rows, check)

# A few printed in full, and values the shortcut leaves to the general
# conversion: seven digits, a last place that needs rounding, zero, -0.0.
for v, p in [(0.25, 2), (-0.75, 2), (1024.5, 1), (99999.5, 1), (999999.0, 0), (0.0625, 4), (-3.125, 3),
             (1234567.0, 0), (0.1, 1), (2.5, 3), (0.0, 2), (-0.0, 1), (16.0, 6), (7.0, 0), (0.5, 6)]:
    print(forms(v, p))
