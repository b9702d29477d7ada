# dir and help: their texts are this system's own.

# dir() lists the names of the local scope.
g = {"a": 1}
exec("b = 2\nnames = dir()", g)
print(sorted(g["names"]))
# expect: ['a', 'b']

# dir(obj) lists every name a lookup on obj finds: the members of its type
# and __class__.
print(sorted(dir({1})))
# expect: ['__class__', '__contains__', 'add', 'clear', 'copy', 'difference', 'difference_update', 'discard', 'intersection', 'intersection_update', 'isdisjoint', 'issubset', 'issuperset', 'pop', 'remove', 'symmetric_difference', 'symmetric_difference_update', 'union', 'update']
print(sorted(dir(frozenset())))
# expect: ['__class__', '__contains__', 'copy', 'difference', 'intersection', 'isdisjoint', 'issubset', 'issuperset', 'symmetric_difference', 'union']
print(sorted(dir({})))
# expect: ['__class__', '__delitem__', '__getitem__', '__setitem__', 'clear', 'copy', 'fromkeys', 'get', 'items', 'keys', 'move_to_end', 'pop', 'popitem', 'setdefault', 'update', 'values']
print(dir(None))
# expect: ['__class__']

# help(obj): the object, its type, and its type's members.
help(None)
# expect: object None is of type NoneType
help(frozenset([3]))
# expect: object frozenset({3}) is of type frozenset
# expect:   copy -- <function>
# expect:   difference -- <function>
# expect:   intersection -- <function>
# expect:   isdisjoint -- <function>
# expect:   issubset -- <function>
# expect:   issuperset -- <function>
# expect:   symmetric_difference -- <function>
# expect:   union -- <function>
# expect:   __contains__ -- <function>

# A class lists its own members.
help(frozenset)
# expect: object <class 'frozenset'> is of type type
# expect:   copy -- <function>
# expect:   difference -- <function>
# expect:   intersection -- <function>
# expect:   isdisjoint -- <function>
# expect:   issubset -- <function>
# expect:   issuperset -- <function>
# expect:   symmetric_difference -- <function>
# expect:   union -- <function>
# expect:   __contains__ -- <function>
