# Module objects of this system: how they print, and that the built-in
# ones are constant.
import builtins
import collections
import errno
import gc
import sys
import zevra
import __main__

for m in [builtins, collections, errno, gc, sys, zevra]:
    print(m, m.__name__)
# expect: <module 'builtins'> builtins
# expect: <module 'collections'> collections
# expect: <module 'errno'> errno
# expect: <module 'gc'> gc
# expect: <module 'sys'> sys
# expect: <module 'zevra'> zevra

# The program's module was run from a file.
print(__main__)
print(type(sys).__name__, type(sys) is type(__main__))
# expect: <module '__main__' from 'tests/py/module/module_objects.py'>
# expect: module True

# Built-in modules refuse changes.
for m in [errno, gc, collections]:
    try:
        m.x = 1
    except AttributeError as e:
        print(e)
try:
    del gc.collect
except AttributeError as e:
    print(e)
print(gc.collect is not None)
# expect: can't set attribute 'x'
# expect: can't set attribute 'x'
# expect: can't set attribute 'x'
# expect: can't set attribute 'collect'
# expect: True

# __dict__ is the globals themselves.
print(sorted(collections.__dict__), len(errno.__dict__))
# expect: ['OrderedDict', '__name__', 'deque', 'namedtuple'] 26

# The error numbers of this platform's C library.
print(errno.EOPNOTSUPP, errno.EADDRINUSE, errno.ECONNABORTED, errno.ETIMEDOUT,
      errno.EHOSTUNREACH, errno.EINPROGRESS, errno.EALREADY, errno.ENOTCONN)
print(errno.errorcode[11], errno.errorcode[95], len(errno.errorcode), errno.errorcode.get(3))
# expect: 95 112 113 116 118 119 120 128
# expect: EAGAIN EOPNOTSUPP 24 None

# zevra.const(x) is x.
from zevra import const
X = const(7)
print(X, zevra.const('text'), const is zevra.const)
# expect: 7 text True
