# An __import__ stored into builtins replaces the importer of every import
# statement, and del puts the default back; the same goes for print.
import builtins

calls = []


def my_import(name, globals_, locals_, fromlist, level):
    calls.append((name, globals_ is globals(), locals_, fromlist, level))
    return 'fake ' + name


builtins.__import__ = my_import
import anything
import pkg.mod
from . import upper
from .rel import count
print(anything, pkg, upper(), count('e'))
for call in calls:
    print(call)
del builtins.__import__
import sys
print(sys.__name__, len(calls))
# expect: fake anything fake pkg.mod FAKE  2
# expect: ('anything', True, None, None, 0)
# expect: ('pkg.mod', True, None, None, 0)
# expect: ('', True, None, ('upper',), 1)
# expect: ('rel', True, None, ('count',), 1)
# expect: sys 4

saved = print


def loud(*args):
    saved('LOUD', *args)


builtins.print = loud
print(1)
del builtins.print
print(2, print is saved)
try:
    del builtins.print
except KeyError as e:
    print('KeyError', e)
# expect: LOUD 1
# expect: 2 True
# expect: KeyError print
