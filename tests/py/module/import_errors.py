# The import errors of this system and their texts.
import sys


def attempt(f):
    try:
        print('ok', f())
    except Exception as e:
        print(type(e).__name__, e.args)


attempt(lambda: __import__('nosuch'))
attempt(lambda: __import__('sys.nosuch'))
attempt(lambda: __import__('collections.deque'))
attempt(lambda: __import__('nosuch.deeper'))
# expect: ImportError ("no module named 'nosuch'",)
# expect: ImportError ("no module named 'sys.nosuch'",)
# expect: ImportError ("no module named 'collections.deque'",)
# expect: ImportError ("no module named 'nosuch'",)

try:
    from sys import nosuch
except ImportError as e:
    print(e)
try:
    import collections.nosuch
except ImportError as e:
    print(e)
# expect: can't import name nosuch
# expect: no module named 'collections.nosuch'

# A module at the top has no package to be relative to.
for source in ['from . import x', 'from .. import x', 'from .m import x', 'from ... import x']:
    try:
        exec(source)
    except ImportError as e:
        print(source, '->', e)
# expect: from . import x -> can't perform relative import
# expect: from .. import x -> can't perform relative import
# expect: from .m import x -> can't perform relative import
# expect: from ... import x -> can't perform relative import

# Bad arguments.
attempt(lambda: __import__('sys', None, None, None, -1))
attempt(lambda: __import__(''))
attempt(lambda: __import__('x', 5, None, None, 1))
attempt(lambda: __import__('x', {'__name__': 'top'}, None, None, 1))
# expect: ValueError ()
# expect: ValueError ()
# expect: TypeError ()
# expect: ImportError ("can't perform relative import",)
