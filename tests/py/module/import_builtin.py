# Importing built-in modules: what each form of import binds, and that a
# module is one object however it is reached.
import sys
import gc
import errno
import collections
import collections as c
from collections import deque, OrderedDict
from collections import namedtuple as nt

print(c is collections, deque is collections.deque, nt is collections.namedtuple)
print(OrderedDict is collections.OrderedDict, deque([1, 2], 5).pop())
print(__import__('sys') is sys, __import__('collections', None, None, ('deque',)) is collections)
print(__import__('errno', globals(), locals(), ['ENOENT'], 0) is errno)


def local_imports():
    import errno as e
    from errno import ENOENT, EIO as io_error
    return e is errno, ENOENT, io_error


print(local_imports())
print('e' in dir(), 'io_error' in dir())

# The error numbers this platform shares with the reference one.
for name in ['EPERM', 'ENOENT', 'EIO', 'EBADF', 'EAGAIN', 'ENOMEM', 'EACCES', 'EEXIST', 'ENODEV',
             'EISDIR', 'EINVAL', 'ENOSPC', 'EROFS', 'ECONNRESET', 'ENOBUFS',
             'ECONNREFUSED']:
    code = getattr(errno, name)
    print(name, code, errno.errorcode[code] == name)

from errno import *
print(EIO, ENOSPC, errorcode[EROFS])

# Attributes of modules.
print(gc.isenabled(), hasattr(sys, 'nosuch'), getattr(collections, 'nosuch', 'default'))
try:
    collections.nosuch
except AttributeError:
    print('AttributeError')

# Failures are ImportError.
for name in ['nosuch', 'sys.nosuch', 'collections.deque', 'errno.ENOENT']:
    try:
        __import__(name)
    except ImportError:
        print('ImportError', name)
try:
    from sys import nosuch
except ImportError:
    print('ImportError from sys')
try:
    import nosuch.either
except ImportError:
    print('ImportError nosuch.either')
