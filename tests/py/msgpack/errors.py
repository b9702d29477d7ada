# What the module refuses, and how: bad arguments, bad input, streams that
# end early, input whose sizes are not backed by data, and nesting too deep
# for the machine stack.
import io
import msgpack


def enc(obj, **kw):
    s = io.BytesIO()
    msgpack.pack(obj, s, **kw)
    return s.getvalue()


def dec(data, **kw):
    return msgpack.unpack(io.BytesIO(data), **kw)


def show(label, f, *args, **kw):
    try:
        r = f(*args, **kw)
        print(label, 'ok', r)
    except Exception as e:
        print(label, type(e).__name__, e)


closed = io.BytesIO()
closed.close()
self_list = []
self_list.append(self_list)
self_dict = {}
self_dict['d'] = self_dict


def growing(o):
    outer.append(1)
    return 0


outer = [1j]

table = [
    ('no default', lambda: enc(set())),
    ('big int', lambda: enc(2 ** 40)),
    ('builtin default', lambda: enc(set(), default=len)),
    ('class default', lambda: enc(set(), default=list)),
    ('builtin hook', lambda: dec(b'\xd4\x01\x00', ext_hook=print)),
    ('not a stream', lambda: msgpack.pack(1, 'text')),
    ('read-only str', lambda: msgpack.unpack(b'\x00')),
    ('closed', lambda: msgpack.pack(1, closed)),
    ('bad ext data', lambda: enc(msgpack.ExtType(1, 5))),
    ('invalid', lambda: dec(b'\xc1')),
    ('empty', lambda: dec(b'')),
    ('mid array', lambda: dec(b'\x92\x01')),
    ('mid int', lambda: dec(b'\xcd\x01')),
    ('mid str', lambda: dec(b'\xa5ab')),
    ('mid ext', lambda: dec(b'\xd5\x01')),
    ('unhashable key', lambda: dec(b'\x81\x90\x01')),
    # Sizes of up to 2^32 - 1 that the data does not back: nothing near
    # that size is allocated, the stream simply ends.
    ('huge str', lambda: dec(b'\xdb\xff\xff\xff\xff')),
    ('huge str some data', lambda: dec(b'\xdb\xff\xff\xff\xffabc')),
    ('huge bin', lambda: dec(b'\xc6\xff\xff\xff\xff' + b'x' * 600)),
    ('huge ext', lambda: dec(b'\xc9\xff\xff\xff\xff\x01')),
    ('huge array', lambda: dec(b'\xdd\xff\xff\xff\xff\x01\x02')),
    ('huge map', lambda: dec(b'\xdf\xff\xff\xff\xff\x01')),
    ('huge in tuple', lambda: dec(b'\x91\xdd\x80\x00\x00\x00', use_list=False)),
    # Nesting beyond the machine stack, both ways.
    ('self list', lambda: enc(self_list)),
    ('self dict', lambda: enc(self_dict)),
    ('deep arrays', lambda: dec(b'\x91' * 20000)),
    ('deep maps', lambda: dec(b'\x81\xc0' * 10000)),
    ('deep mixed', lambda: dec(b'\x91\x81\x01' * 7000, use_list=False)),
    ('list grows in default', lambda: enc(outer, default=growing)),
]
for label, f in table:
    show(label, f)
show('ExtType code 128', msgpack.ExtType, 128, b'')
show('ExtType code -1', msgpack.ExtType, -1, b'')
show('ExtType one arg', msgpack.ExtType, 1)
e = msgpack.ExtType(1, b'')
for bad in (128, -1):
    try:
        e.code = bad
    except AttributeError as err:
        print('set code', bad, err, e.code)

# expect: no default ValueError no default packer
# expect: big int ValueError no default packer
# expect: builtin default ValueError default is not a function
# expect: class default ValueError default is not a function
# expect: builtin hook ValueError ext_hook is not a function
# expect: not a stream OSError stream operation not supported
# expect: read-only str OSError stream operation not supported
# expect: closed ValueError I/O operation on closed file
# expect: bad ext data TypeError object with buffer protocol required
# expect: invalid ValueError Invalid format
# expect: empty EOFError 
# expect: mid array EOFError 
# expect: mid int ValueError short read
# expect: mid str ValueError short read
# expect: mid ext EOFError 
# expect: unhashable key TypeError unsupported type for __hash__: 'list'
# expect: huge str EOFError 
# expect: huge str some data ValueError short read
# expect: huge bin ValueError short read
# expect: huge ext EOFError 
# expect: huge array EOFError 
# expect: huge map EOFError 
# expect: huge in tuple EOFError 
# expect: self list RuntimeError maximum recursion depth exceeded
# expect: self dict RuntimeError maximum recursion depth exceeded
# expect: deep arrays RuntimeError maximum recursion depth exceeded
# expect: deep maps RuntimeError maximum recursion depth exceeded
# expect: deep mixed RuntimeError maximum recursion depth exceeded
# expect: list grows in default RuntimeError container changed size during pack
# expect: ExtType code 128 ValueError code must be 0-127
# expect: ExtType code -1 ValueError code must be 0-127
# expect: ExtType one arg TypeError 'data' argument required
# expect: set code 128 code outside range 0~127 1
# expect: set code -1 code outside range 0~127 1
