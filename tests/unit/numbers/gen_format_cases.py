#!/usr/bin/env python3
"""Random formatting cases with Python's own output as the expected text.

Usage: gen_format_cases.py SEED COUNT

One case per line, tab-separated:

    int  SPEC VALUE TEXT    format(VALUE, SPEC) for an int VALUE (hex text)
    pct  SPEC VALUE TEXT    ('%' + SPEC) % VALUE for an int VALUE
    flt  SPEC VALUE TEXT    format(VALUE, SPEC) for a float VALUE (repr text)

The float values are exactly representable in single precision and the
precisions are large enough that no rounding tie occurs, so single and
double precision give the same digits. Format specs are limited to what
the printing layer implements itself: '%' formatting never combines '-'
with '0', and floats are not grouped.
"""
import random
import sys

INTS = [0, 1, 7, -7, 42, -42, 1234, -1234567, 2**30, -(2**30), 2**31, 2**32 - 1,
        -(2**40), 0xdeadbeef, 2**100 + 5, -(2**70), 10**20]
FLOATS = [0.0, -0.0, 1.5, -2.25, 100.0, 0.125, -1234.5, 3.0, 1e10, 65536.0, 0.5,
          -0.375, float('inf'), float('-inf'), float('nan')]


def int_spec(rng):
    fill_align = rng.choice(['', '', '<', '>', '^', '=', '*<', '*>', '*^', '*=', '0=', '_>'])
    sign = rng.choice(['', '', '+', '-', ' '])
    alt = rng.choice(['', '', '#'])
    zero = rng.choice(['', '', '0']) if not fill_align else ''
    width = rng.choice(['', str(rng.randint(1, 26))])
    group = rng.choice(['', '', ',', '_'])
    typ = rng.choice(['', 'd', 'x', 'X', 'o', 'b'])
    return fill_align + sign + alt + zero + width + group + typ


def pct_spec(rng):
    flags = ''.join(rng.sample('-+ #0', rng.randint(0, 3)))
    if '-' in flags and '0' in flags:
        flags = flags.replace('0', '')
    width = rng.choice(['', str(rng.randint(1, 20))])
    prec = rng.choice(['', '', '.' + str(rng.randint(0, 12))])
    typ = rng.choice(['d', 'x', 'X', 'o'])
    return flags + width + prec + typ


def flt_spec(rng):
    fill_align = rng.choice(['', '', '<', '>', '^', '=', '*<', '*^', '0='])
    sign = rng.choice(['', '', '+', '-', ' '])
    zero = rng.choice(['', '', '0']) if not fill_align else ''
    width = rng.choice(['', str(rng.randint(1, 22))])
    typ = rng.choice(['e', 'E', 'f', 'F', 'g', 'G', ''])
    if typ in 'eE' and typ:
        prec = '.' + str(rng.randint(4, 6))
    elif typ in 'fF' and typ:
        prec = '.' + str(rng.randint(3, 6))
    elif typ in 'gG' and typ:
        prec = rng.choice(['', '.5', '.6'])
    else:
        prec = ''
    return fill_align + sign + zero + width + prec + typ


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    out = []
    while len(out) < count:
        kind = rng.choice(['int', 'int', 'pct', 'flt'])
        try:
            if kind == 'int':
                spec = int_spec(rng)
                v = rng.choice(INTS)
                text = format(v, spec)
                value = hex(v)
            elif kind == 'pct':
                spec = pct_spec(rng)
                v = rng.choice(INTS)
                text = ('%' + spec) % v
                value = hex(v)
            else:
                spec = flt_spec(rng)
                v = rng.choice(FLOATS)
                text = format(v, spec)
                value = repr(v)
        except ValueError:
            continue  # a combination Python rejects
        out.append('\t'.join([kind, spec, value, text]))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
