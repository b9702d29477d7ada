# Native functions of every form reject a wrong call with the standard
# message of their signature: fixed counts 0 to 3, bounded and unbounded
# variable counts, with and without keywords. The rows come from different
# modules and types, so each file's function objects are reached.
import gc
import struct
import sys
import zevra
from collections import deque
from io import StringIO

rows = [
    # fixed: gc.collect() 0, zevra.const 1, divmod 2, setattr 3
    (gc.collect, (1,), {}),
    (zevra.const, (), {}),
    (divmod, (1,), {}),
    (setattr, (1, 2), {}),
    (len, (), {'x': 1}),
    # methods with fixed counts (self counts as an argument)
    ([].append, (), {}),
    ({}.copy, (1,), {}),
    (deque((), 5).append, (1, 2), {}),
    ('a'.join, (), {}),
    (set().add, (), {}),
    # variable, bounded: pow 2-3, round 1-2, dict.get 2-3, str.find 2-4
    (pow, (1,), {}),
    (round, (1, 2, 3), {}),
    ({}.get, (), {}),
    ('abc'.find, ('a', 1, 2, 3), {}),
    (sys.exit, (1, 2), {}),
    (struct.pack_into, ('b', 1), {}),
    (StringIO().read, (1, 2), {}),
    # variable, unbounded: set.difference 1-, max 1- (keywords), print 0- (keywords)
    (set.difference, (), {}),
    (max, (), {}),
    # keywords to functions that take none
    (pow, (1, 2), {'mod': 3}),
    ('abc'.find, ('a',), {'start': 0}),
    # keyword functions: str.splitlines 1-2, dict.update 1-2, int.to_bytes 1-3
    ('a\nb'.splitlines, (1, 2), {}),
    ({}.update, ({}, {}), {}),
    ((1).to_bytes, (1, 'little', 3), {}),
]

for fn, args, kwargs in rows:
    try:
        fn(*args, **kwargs)
        print('no error')
    except TypeError as e:
        print(e)

# expect: function takes 0 positional arguments but 1 were given
# expect: function takes 1 positional arguments but 0 were given
# expect: function takes 2 positional arguments but 1 were given
# expect: function takes 3 positional arguments but 2 were given
# expect: function doesn't take keyword arguments
# expect: function takes 2 positional arguments but 1 were given
# expect: function takes 1 positional arguments but 2 were given
# expect: function takes 2 positional arguments but 3 were given
# expect: function takes 2 positional arguments but 1 were given
# expect: function takes 2 positional arguments but 1 were given
# expect: function missing 1 required positional arguments
# expect: function expected at most 2 arguments, got 3
# expect: function missing 1 required positional arguments
# expect: function expected at most 4 arguments, got 5
# expect: function expected at most 1 arguments, got 2
# expect: function missing 1 required positional arguments
# expect: function expected at most 2 arguments, got 3
# expect: function missing 1 required positional arguments
# expect: function missing 1 required positional arguments
# expect: function doesn't take keyword arguments
# expect: function doesn't take keyword arguments
# expect: function expected at most 2 arguments, got 3
# expect: function expected at most 2 arguments, got 3
# expect: function expected at most 3 arguments, got 4
