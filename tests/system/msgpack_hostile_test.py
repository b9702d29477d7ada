#!/usr/bin/env python3
"""msgpack.unpack on hostile input: thousands of mutated and truncated
streams made from valid encodings (seeded, so a failure repeats), each read
with the list and tuple forms and an extension hook, and whatever decodes
is packed again. No input may crash the interpreter, damage its heap or
hang it; every input ends in a value or in one of the errors the decoder
raises. Beyond that:
- every proper prefix of a valid encoding ends in EOFError or ValueError
  "short read" (never a value, never MemoryError);
- sizes of up to 2^32 - 1 in a few bytes of input ask for nothing near
  that size: they end like a truncated stream, not in MemoryError;
- nesting deeper than the machine stack allows ends in RuntimeError or
  MemoryError.

Usage: msgpack_hostile_test.py TAMARLIN. Prints one line per check and a
last line "N passed, M failed"; exits non-zero when any check failed."""
import os
import random
import subprocess
import sys
import tempfile

from checks import check, finish

try:
    import msgpack
except ImportError:
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3', *sys.argv])
    print('FAIL python3-msgpack is not installed (tools/setup installs it)')
    print('0 passed, 1 failed')
    sys.exit(1)

TAMARLIN = os.path.abspath(sys.argv[1])
DECODER_ERRORS = {'ValueError', 'EOFError', 'TypeError', 'RuntimeError', 'MemoryError'}


# Each input is read three ways; the program prints one line per input:
# the outcome of each way ("ok" or the exception's type name, with the
# message for ValueError), separated by "|".
PROGRAM = r'''
import io, msgpack


def hook(code, data):
    return [code, data]


def outcome(data, **kw):
    try:
        v = msgpack.unpack(io.BytesIO(data), **kw)
    except ValueError as e:
        return 'ValueError ' + str(e)
    except Exception as e:
        return type(e).__name__
    # Whatever decoded packs again (big ints and the like have no row).
    try:
        msgpack.pack(v, io.BytesIO())
    except ValueError as e:
        if str(e) != 'no default packer':
            return 'pack ValueError ' + str(e)
    except Exception as e:
        return 'pack ' + type(e).__name__
    return 'ok'


for line in INPUTS.split():
    h, n = line.split(':')
    data = bytes.fromhex(h) * int(n)
    print(outcome(data), outcome(data, use_list=False), outcome(data, ext_hook=hook), sep='|')
print('done')
'''


def run_one(inputs, ram):
    """Runs the program over inputs (bytes, or (bytes, n) for n repeats of
    them); answers the outcome lines, or None and what went wrong."""
    inputs = [x if isinstance(x, tuple) else (x, 1) for x in inputs]
    # One text of "hex:count" lines: a long literal list would need a
    # Python stack the size of the list.
    source = PROGRAM.replace('INPUTS', "'''\n" + ''.join('%s:%d\n' % (x.hex(), n) for x, n in inputs) + "'''")
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(source)
        path = f.name
    args = [TAMARLIN, 'run', path, '--check-heap']  # ram None: the board's own
    if ram:
        args += ['--ram', str(ram)]
    env = dict(os.environ)
    env.setdefault('ASAN_OPTIONS', 'detect_leaks=0')
    try:
        r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, env=env)
        status, out, err = r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return None, 'timed out (a hang)'
    finally:
        os.unlink(path)
    lines = out.split('\n')
    if status != 0 or len(lines) < len(inputs) + 1 or lines[len(inputs)] != 'done':
        return None, 'status %r after %d of %d inputs\n%s' % (status, max(len(lines) - 1, 0), len(inputs), err)
    return [l.split('|') for l in lines[:len(inputs)]], ''


def run_inputs(inputs, ram=8 << 20):
    """run_one over runs of inputs whose text stays well below the size of
    one heap block."""
    outcomes, chunk, size = [], [], 0
    for x in inputs + [None]:
        n = len(x if isinstance(x, bytes) else x[0]) * 2 + 8 if x is not None else 0
        if chunk and (x is None or size + n > 60000):
            got, detail = run_one(chunk, ram)
            if got is None:
                return None, detail
            outcomes += got
            chunk, size = [], 0
        if x is not None:
            chunk.append(x)
            size += n
    return outcomes, ''


def kind(o):
    return o.split(' ')[0]


rng = random.Random(1105)


def gen(depth=0):
    k = rng.randrange(9 if depth < 3 else 6)
    if k == 0:
        return rng.choice([rng.randint(-40, 300), rng.randint(-2 ** 63, 2 ** 64 - 1), rng.randint(-70000, 70000)])
    if k == 1:
        return rng.choice([None, True, False, rng.randint(-800, 800) / 8])
    if k == 2:
        return 'é' * rng.choice([0, 1, 20, 40, 200])
    if k == 3:
        return bytes(rng.randrange(256) for _ in range(rng.choice([0, 3, 300])))
    if k == 4:
        return msgpack.ExtType(rng.randint(0, 127), bytes(rng.choice([1, 2, 3, 4, 8, 16, 20])))
    if k == 5:
        return rng.randint(0, 127)
    if k in (6, 7):
        return [gen(depth + 1) for _ in range(rng.choice([0, 2, 5, 17]))]
    return {rng.randint(0, 50): gen(depth + 1) for _ in range(rng.choice([0, 2, 17]))}


corpus = [msgpack.packb(gen(), use_bin_type=True, use_single_float=rng.random() < 0.5) for _ in range(150)]

HEADS = [b'\xc4\xff', b'\xc5\xff\xff', b'\xc6\xff\xff\xff\xff', b'\xc7\xff', b'\xc9\xff\xff\xff\xff',
         b'\xd9\xff', b'\xdb\xff\xff\xff\xff', b'\xdc\xff\xff', b'\xdd\xff\xff\xff\xff',
         b'\xde\xff\xff', b'\xdf\xff\xff\xff\xff', b'\xc1', b'\x91', b'\x81']


def mutate(data):
    b = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(6)
        pos = rng.randrange(len(b) + 1)
        if op == 0 and b:
            b[min(pos, len(b) - 1)] = rng.randrange(256)
        elif op == 1:
            b[pos:pos] = bytes([rng.randrange(256)])
        elif op == 2 and b:
            del b[pos:pos + rng.randint(1, 8)]
        elif op == 3:
            b[pos:pos] = rng.choice(HEADS)
        elif op == 4 and b:
            b[min(pos, len(b) - 1)] ^= 1 << rng.randrange(8)
        else:
            b = b[:pos]
    return bytes(b)


# 1. Mutated streams: no crash, hang or heap damage; only decoder errors.
mutated = [mutate(rng.choice(corpus)) for _ in range(3000)]
for start in range(0, len(mutated), 750):
    batch = mutated[start:start + 750]
    got, detail = run_inputs(batch)
    if got is None:
        check('mutated inputs %d-%d' % (start, start + len(batch) - 1), False, detail)
        continue
    bad = ['%s -> %s' % (x.hex()[:120], o) for x, outs in zip(batch, got) for o in outs
           if o != 'ok' and kind(o) not in DECODER_ERRORS]
    check('mutated inputs %d-%d: values or decoder errors only' % (start, start + len(batch) - 1), not bad,
          '\n'.join(bad[:10]))

# 2. Every proper prefix of valid encodings ends as a truncated stream.
prefixes = []
for data in corpus[:60]:
    cuts = range(len(data)) if len(data) <= 40 else sorted(rng.sample(range(len(data)), 40))
    prefixes += [data[:n] for n in cuts]
got, detail = run_inputs(prefixes)
if got is None:
    check('truncated inputs', False, detail)
else:
    bad = ['%s -> %s' % (x.hex()[:120], o) for x, outs in zip(prefixes, got) for o in outs
           if o not in ('EOFError', 'ValueError short read')]
    check('%d truncated inputs end in EOFError or "short read"' % len(prefixes), not bad, '\n'.join(bad[:10]))

# 3. Sizes the input does not back with data.
bombs = []
for head in HEADS[:11]:
    for tail in (b'', b'\x01', b'\x00' * 100, b'\xa1a\x01' * 40):
        bombs.append(head + tail)
got, detail = run_inputs(bombs)
if got is None:
    check('unbacked sizes', False, detail)
else:
    bad = ['%s -> %s' % (x.hex()[:60], o) for x, outs in zip(bombs, got) for o in outs
           if o not in ('EOFError', 'ValueError short read')]
    check('%d unbacked 16- and 32-bit sizes end like truncated streams' % len(bombs), not bad, '\n'.join(bad[:10]))

# 4. Nesting beyond the machine stack, on the board's memory and on a large one.
deep = [(b'\x91', 20000), (b'\x81\xc0', 10000), (b'\xdc\x00\x01', 7000), (b'\xdd\x00\x00\x00\x01', 4000),
        (b'\xde\x00\x01\x01', 5000), (b'\x92\x01', 10000), (b'\x82\x01\x01\x02', 5000)]
for ram in (None, 16 << 20):
    got, detail = run_inputs(deep, ram)
    if got is None:
        check('deep nesting (ram %s)' % ram, False, detail)
        continue
    bad = ['%s * %d -> %s' % (x.hex(), n, o) for (x, n), outs in zip(deep, got) for o in outs
           if o not in ('RuntimeError', 'MemoryError')]
    check('deep nesting raises RuntimeError or MemoryError (ram %s)' % (ram or 'default'), not bad,
          '\n'.join(bad))

finish()
