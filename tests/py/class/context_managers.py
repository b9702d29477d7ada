# with through user classes: the value of __enter__, __exit__ arguments,
# exceptions suppressed by a true __exit__ result or passed on, several
# managers, and return, break and continue leaving the block.
class CM:
    def __init__(self, name, suppress=False):
        self.name = name
        self.suppress = suppress
    def __enter__(self):
        print('enter', self.name)
        return self
    def __exit__(self, t, v, tb):
        print('exit', self.name, t.__name__ if t else None, v)
        return self.suppress

with CM('a') as c:
    print('body', c.name)
with CM('s', True):
    raise ValueError('swallowed')
print('after suppress')
try:
    with CM('n'):
        raise IndexError('k')
except IndexError as e:
    print('caught', e)
with CM('o'), CM('i'):
    print('two')

def ret():
    with CM('r'):
        return 'returned'
print(ret())

for i in range(3):
    with CM('loop%d' % i):
        if i == 0:
            continue
        if i == 2:
            break
        print('body', i)

def nested():
    for i in range(2):
        with CM('x'):
            with CM('y', True):
                if i:
                    return i
                raise RuntimeError('r')
            print('after y', i)
print(nested())

