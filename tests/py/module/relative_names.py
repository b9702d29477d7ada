# How a relative import finds its absolute name: from the __name__ of the
# given globals, a package (one with __path__) counting as its own first
# level. Registered objects stand in for the modules.
import sys

for name, value in [('pk', 'PK'), ('pk.sub', 'SUB'), ('pk.sub.leaf', 'SUB.LEAF'), ('pk.leaf', 'LEAF')]:
    sys.modules[name] = value

package = {'__name__': 'pk', '__path__': '/lib/pk'}
module = {'__name__': 'pk.sub.mod'}
subpackage = {'__name__': 'pk.sub', '__path__': '/lib/pk/sub'}

print(__import__('sub', package, None, None, 1))
print(__import__('sub', package, None, ('x',), 1))
print(__import__('', package, None, ('x',), 1))
print(__import__('leaf', module, None, ('x',), 1))
print(__import__('leaf', module, None, ('x',), 2))
print(__import__('sub.leaf', package, None, ('x',), 1), __import__('sub.leaf', package, None, None, 1))
print(__import__('leaf', subpackage, None, ('x',), 1), __import__('leaf', subpackage, None, ('x',), 2))
# expect: PK
# expect: SUB
# expect: PK
# expect: SUB.LEAF
# expect: LEAF
# expect: SUB.LEAF PK
# expect: SUB.LEAF LEAF

# Climbing above the top package fails.
for globals_, level in [(package, 2), (module, 3), (subpackage, 3)]:
    try:
        __import__('x', globals_, None, ('x',), level)
    except ImportError as e:
        print(level, e)
# expect: 2 can't perform relative import
# expect: 3 can't perform relative import
# expect: 3 can't perform relative import

# An empty sys.path means built-in modules only: cached entries are not
# used, and the built-ins are still found.
sys.path.clear()
try:
    __import__('pk')
except ImportError as e:
    print(e)
print(__import__('sys') is sys)
sys.path.append('')
print(__import__('pk'))
# expect: no module named 'pk'
# expect: True
# expect: PK

# from-imports of names the registered object lacks: not a package.
try:
    from pk.sub import nosuch
except ImportError as e:
    print(e)
# expect: can't import name nosuch
