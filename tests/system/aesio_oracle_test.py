#!/usr/bin/env python3
"""aesio against an independent AES (python3-cryptography): CBC streams
encrypted and decrypted in pieces across calls equal one whole-message CBC
operation of the library; CTR in block-aligned pieces and ECB block by block
likewise. Then a seeded run of thousands of calls with hostile arguments
(wrong kinds and lengths, overlapping views, rekeys and mode changes in
between) that must end normally, with every refusal an ordinary exception.

Usage: aesio_oracle_test.py TAMARLIN. Prints one line per check and a last
line "N passed, M failed"; exits non-zero when any check failed."""
import os
import random
import subprocess
import sys

from checks import check, finish

# The oracle is the distribution's package, installed for its own python3.
try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
except ImportError:
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

TAMARLIN = sys.argv[1]


def run_program(text):
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
    r = subprocess.run([TAMARLIN, '-c', text], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120, env=env)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def oracle(mode_name, key, iv, data, encrypt):
    mode = {'ecb': lambda: modes.ECB(), 'cbc': lambda: modes.CBC(iv), 'ctr': lambda: modes.CTR(iv)}[mode_name]()
    c = Cipher(algorithms.AES(key), mode)
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def pieces(rng, n_blocks):
    """Random split of n_blocks blocks into consecutive lengths in bytes."""
    cuts, left = [], n_blocks
    while left:
        k = rng.randint(1, min(left, 5))
        cuts.append(16 * k)
        left -= k
    return cuts


rng = random.Random(20270105)
MODE_NUM = {'ecb': 1, 'cbc': 2, 'ctr': 6}
cases = []
for i in range(60):
    mode = ('cbc', 'cbc', 'ctr', 'ecb')[i % 4]
    key = bytes(rng.getrandbits(8) for _ in range(rng.choice((16, 24, 32))))
    iv = bytes(rng.getrandbits(8) for _ in range(16))
    n_blocks = rng.randint(1, 24)
    data = bytes(rng.getrandbits(8) for _ in range(16 * n_blocks))
    split = [16] * n_blocks if mode == 'ecb' else pieces(rng, n_blocks)
    cases.append((mode, key, iv, data, split))

# One program runs every case: encrypt the message in its pieces with one
# cipher, decrypt the oracle's ciphertext in its pieces with another.
lines = ['import aesio',
         'def go(mode, key, iv, data, split, encrypt):',
         '    c = aesio.AES(key, mode, None if mode == 1 else iv)',
         '    out, at = bytearray(), 0',
         '    for n in split:',
         '        part = bytearray(n)',
         '        (c.encrypt_into if encrypt else c.decrypt_into)(data[at:at + n], part)',
         '        out += part',
         '        at += n',
         '    print(bytes(out).hex())']
for mode, key, iv, data, split in cases:
    ct = oracle(mode, key, iv, data, True)
    for src, enc in ((data, True), (ct, False)):
        lines.append('go(%d, %r, %r, %r, %r, %r)' % (MODE_NUM[mode], key, iv, src, split, enc))
status, out, err = run_program('\n'.join(lines) + '\n')
got = out.split('\n')
check('oracle program ran', status == 0 and len(got) >= 2 * len(cases), err)
for i, (mode, key, iv, data, split) in enumerate(cases):
    ct = oracle(mode, key, iv, data, True)
    enc = got[2 * i] if 2 * i < len(got) else ''
    dec = got[2 * i + 1] if 2 * i + 1 < len(got) else ''
    name = '%s-%d %d bytes in %d calls (case %d)' % (mode, len(key) * 8, len(data), len(split), i)
    check(name, enc == ct.hex() and dec == data.hex(),
          'encrypt %s\n   want %s\ndecrypt %s\n   want %s' % (enc, ct.hex(), dec, data.hex()))

# Hostile arguments: every call either works or raises one of the ordinary
# refusals; the program must reach its end.
HOSTILE = r'''
import aesio
seed = %d
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed >> 8) %% n
def value():
    k = rnd(9)
    n = (0, 1, 15, 16, 17, 24, 31, 32, 33, 48)[rnd(10)]
    if k == 0: return bytes(n)
    if k == 1: return bytearray(rnd(256) for _ in range(n))
    if k == 2: return memoryview(big)[rnd(16):][:n]
    if k == 3: return None
    if k == 4: return rnd(300) - 100
    if k == 5: return "x" * n
    if k == 6: return [0] * n
    if k == 7: return memoryview(bytes(n))
    return big
big = bytearray(64)
ciphers = [aesio.AES(bytes(16)), aesio.AES(bytes(24), 2, bytes(16)), aesio.AES(bytes(32), 6, bytes(16))]
refused = worked = 0
for i in range(%d):
    c = ciphers[rnd(3)]
    op = rnd(6)
    try:
        if op == 0:
            c.encrypt_into(value(), value())
        elif op == 1:
            c.decrypt_into(value(), value())
        elif op == 2:
            c.rekey(value(), value())
        elif op == 3:
            c.mode = value()
        elif op == 4:
            ciphers[rnd(3)] = aesio.AES(value(), rnd(8), value())
        else:
            n = 16 * rnd(4)
            c.encrypt_into(memoryview(big)[:n], memoryview(big)[rnd(17):][:n])
        worked += 1
    except (TypeError, ValueError, NotImplementedError) as e:
        refused += 1
print("done", worked + refused, worked > 0, refused > 0)
'''
N_HOSTILE = 4000
for seed in (1, 2, 3):
    status, out, err = run_program(HOSTILE % (seed, N_HOSTILE))
    check('hostile arguments, seed %d' % seed,
          status == 0 and out.strip() == 'done %d True True' % N_HOSTILE and not err, out + err)

finish()
