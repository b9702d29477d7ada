#!/usr/bin/env python3
"""Random big-integer cases with their expected results, computed by Python.

Usage: gen_bigint_cases.py SEED COUNT

Writes one case per line, fields separated by single spaces:

    OP A B RESULT...

A and B are Python hex() texts ("-0x1f"); B is "-" for unary operations.
RESULT is a hex() text, two of them for divmod, True/False for comparisons,
or the name of the exception raised. The conversion cases are:

    int    TEXT BASE VALUE     int(TEXT, BASE) (TEXT in that base, may carry
                               a sign, a prefix and single underscores)
    fmt    A SPEC TEXT         format(A, SPEC) for SPEC in x X o b d , _ _x
    tobytes A LEN+ORDER HEX    A.to_bytes(LEN, ORDER) as hex digits, or
                               OverflowError
    frombytes HEX ORDER VALUE  int.from_bytes(bytes.fromhex(HEX), ORDER)

Operands are drawn around the small-int boundary (2**30), the machine-word
boundaries (2**31, 2**32), 16-bit digit boundaries and up to several hundred
bits, with either sign.
"""
import random
import sys

BOUNDARIES = [0, 1, 2, 0xFFFF, 0x10000, 0x10001, 2**30 - 1, 2**30, 2**30 + 1,
              2**31 - 1, 2**31, 2**31 + 1, 2**32 - 1, 2**32, 2**32 + 1,
              2**48, 2**63 - 1, 2**63, 2**64 - 1, 2**64, 2**64 + 1]


def operand(rng, max_bits=400):
    kind = rng.random()
    if kind < 0.25:
        v = rng.choice(BOUNDARIES) + rng.choice([0, 0, 0, -1, 1])
    elif kind < 0.45:
        v = rng.getrandbits(rng.randint(1, 30))
    elif kind < 0.65:
        v = rng.getrandbits(rng.randint(31, 64))
    elif kind < 0.75:
        k = rng.randint(1, max_bits)
        v = (1 << k) + rng.choice([-1, 0, 1])
    else:
        v = rng.getrandbits(rng.randint(65, max_bits))
    return -v if rng.random() < 0.5 else v


def digits_in_base(v, base):
    if v == 0:
        return '0'
    out = []
    while v:
        v, d = divmod(v, base)
        out.append('0123456789abcdefghijklmnopqrstuvwxyz'[d])
    return ''.join(reversed(out))


def int_text(rng):
    base = rng.choice([2, 3, 7, 8, 10, 10, 10, 16, 16, 36])
    v = operand(rng, 300)
    body = digits_in_base(abs(v), base)
    if rng.random() < 0.3:
        body = ''.join(c.upper() if rng.random() < 0.5 else c for c in body)
    if len(body) > 2 and rng.random() < 0.3:
        # single underscores between digits
        cut = sorted(rng.sample(range(1, len(body)), min(3, len(body) - 1)))
        parts, last = [], 0
        for c in cut:
            parts.append(body[last:c])
            last = c
        parts.append(body[last:])
        body = '_'.join(parts)
    prefix = ''
    use_base = base
    if base in (2, 8, 16) and rng.random() < 0.4:
        prefix = {2: '0b', 8: '0o', 16: '0x'}[base]
        if rng.random() < 0.5:
            prefix = prefix.upper()
        use_base = rng.choice([0, base])
    sign = '-' if v < 0 else rng.choice(['', '', '+'])
    text = sign + prefix + body
    return 'int %s %d %s' % (text, use_base, hex(int(text, use_base)))


def binary_case(rng, op):
    a, b = operand(rng), operand(rng)
    if op in ('floordiv', 'mod', 'divmod') and rng.random() < 0.02:
        b = 0
    try:
        if op == 'add':
            r = hex(a + b)
        elif op == 'sub':
            r = hex(a - b)
        elif op == 'mul':
            r = hex(a * b)
        elif op == 'floordiv':
            r = hex(a // b)
        elif op == 'mod':
            r = hex(a % b)
        elif op == 'divmod':
            q, m = divmod(a, b)
            r = hex(q) + ' ' + hex(m)
        elif op == 'pow':
            a = operand(rng, 120)
            b = rng.randint(0, 12) if rng.random() < 0.95 else rng.randint(13, 60)
            if abs(a) > 2**40:
                b = min(b, 8)
            r = hex(a ** b)
        elif op in ('lshift', 'rshift'):
            b = rng.choice([0, 1, 15, 16, 17, 29, 30, 31, 32, 33, 63, 64, 65]) if rng.random() < 0.5 \
                else rng.randint(0, 300)
            if rng.random() < 0.02:
                b = -rng.randint(1, 5)
            r = hex(a << b) if op == 'lshift' else hex(a >> b)
        elif op == 'and':
            r = hex(a & b)
        elif op == 'or':
            r = hex(a | b)
        elif op == 'xor':
            r = hex(a ^ b)
        elif op in ('lt', 'le', 'eq', 'gt', 'ge'):
            if rng.random() < 0.2:
                b = a
            r = str({'lt': a < b, 'le': a <= b, 'eq': a == b, 'gt': a > b, 'ge': a >= b}[op])
    except ZeroDivisionError:
        r = 'ZeroDivisionError'
    except ValueError:
        r = 'ValueError'
    return '%s %s %s %s' % (op, hex(a), hex(b), r)


def unary_case(rng, op):
    a = operand(rng)
    r = {'invert': ~a, 'neg': -a, 'abs': abs(a)}[op]
    return '%s %s - %s' % (op, hex(a), hex(r))


def fmt_case(rng):
    a = operand(rng)
    spec = rng.choice(['x', 'X', 'o', 'b', 'd', ',', '_', '_x', '#x', '#o', '#b', '+d'])
    return 'fmt %s %s %s' % (hex(a), spec, format(a, spec))


def tobytes_case(rng):
    a = abs(operand(rng, 200))
    order = rng.choice(['big', 'little'])
    need = (a.bit_length() + 7) // 8
    length = max(0, need + rng.choice([-1, 0, 0, 1, 3]))
    try:
        r = a.to_bytes(length, order).hex() or '-'
    except OverflowError:
        r = 'OverflowError'
    return 'tobytes %s %d%s %s' % (hex(a), length, order[0], r)


def frombytes_case(rng):
    n = rng.choice([0, 1, 2, 3, 4, 5, 8, 9, 16, 33])
    data = bytes(rng.getrandbits(8) for _ in range(n))
    if n and rng.random() < 0.3:
        data = bytes(rng.randint(0, 2)) + data[1:]
    order = rng.choice(['big', 'little'])
    return 'frombytes %s %s %s' % (data.hex() or '-', order, hex(int.from_bytes(data, order)))


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2])
    rng = random.Random(seed)
    binary_ops = ['add', 'sub', 'mul', 'floordiv', 'mod', 'divmod', 'pow', 'lshift', 'rshift',
                  'and', 'or', 'xor', 'lt', 'le', 'eq', 'gt', 'ge']
    out = []
    for i in range(count):
        k = i % (len(binary_ops) + 6)
        if k < len(binary_ops):
            out.append(binary_case(rng, binary_ops[k]))
        elif k == len(binary_ops):
            out.append(unary_case(rng, rng.choice(['invert', 'neg', 'abs'])))
        elif k == len(binary_ops) + 1 or k == len(binary_ops) + 2:
            out.append(int_text(rng))
        elif k == len(binary_ops) + 3:
            out.append(fmt_case(rng))
        elif k == len(binary_ops) + 4:
            out.append(tobytes_case(rng))
        else:
            out.append(frombytes_case(rng))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
