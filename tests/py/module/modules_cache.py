# sys.modules is consulted first: whatever object is registered under a
# name (here named tuples and a list) is what import gives, dotted names
# and the from-forms included.
import sys
from collections import namedtuple

Mod = namedtuple('Mod', ['value', 'sub', 'items'])
inner = Mod(2, None, [3, 1, 2])
outer = Mod(1, inner, None)
sys.modules['pk'] = outer
sys.modules['pk.sub'] = inner

import pk
print(pk is outer)
import pk.sub
print(pk is outer, pk.sub is inner)
from pk.sub import value, items
print(value, items)
from pk import sub as s2
print(s2 is inner)
import pk.sub as s3
print(s3 is inner)
print(__import__('pk.sub') is outer, __import__('pk.sub', None, None, ('value',)) is inner)

# from obj import method gives a bound method.
sys.modules['lst'] = [3, 1, 2]
from lst import sort, count
sort()
print(sys.modules['lst'], count(1))

# Taken out again, the names are no longer found.
del sys.modules['pk'], sys.modules['pk.sub'], sys.modules['lst']
for name in ['pk', 'pk.sub', 'lst']:
    try:
        __import__(name)
    except ImportError:
        print('gone', name)

# An import inside a function binds a local name only.
sys.modules['only_here'] = 'text'
def f():
    import only_here
    return only_here
print(f(), 'only_here' in globals())
