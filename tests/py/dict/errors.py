# The errors of dictionaries and sets, with this system's messages.
def show(f):
    try:
        print(f())
    except Exception as e:
        print(e.__class__.__name__ + ":", e)

show(lambda: {}.popitem())
# expect: KeyError: pop from empty dict
show(lambda: {}["k"])
# expect: KeyError: k
show(lambda: {1: 2}.pop(3))
# expect: KeyError: 3
show(lambda: {}.update([(1, 2, 3)]))
# expect: ValueError: dict update sequence has wrong length
show(lambda: {}.update([(1,)]))
# expect: ValueError: dict update sequence has wrong length
show(lambda: dict([1]))
# expect: TypeError: 'int' object isn't iterable
show(lambda: {}.update({}, {}))
# expect: TypeError: function expected at most 2 arguments, got 3
show(lambda: dict({}, {}))
# expect: TypeError: function expected at most 1 arguments, got 2
show(lambda: {} | [(1, 2)])
# expect: TypeError: unsupported types for __or__: 'dict', 'list'

# Unhashable: dictionaries, sets, lists, and the keys and items views. The
# values view hashes by identity.
show(lambda: hash({}))
# expect: TypeError: unsupported type for __hash__: 'dict'
show(lambda: {[]: 1})
# expect: TypeError: unsupported type for __hash__: 'list'
show(lambda: hash({1: 2}.keys()))
# expect: TypeError: unsupported type for __hash__: 'dict_view'
show(lambda: hash({1: 2}.items()))
# expect: TypeError: unsupported type for __hash__: 'dict_view'
v = {1: 2}.values()
show(lambda: hash(v) == hash(v))
# expect: True
show(lambda: hash(set()))
# expect: TypeError: unsupported type for __hash__: 'set'
show(lambda: {set()})
# expect: TypeError: unsupported type for __hash__: 'set'
# A dictionary whose keys are all interned strings cannot hold a list, so
# looking for one answers at once; any other dictionary hashes the key.
show(lambda: [] in {"a": 1})
# expect: False
show(lambda: [] in {1: 2})
# expect: TypeError: unsupported type for __hash__: 'list'

show(lambda: set().pop())
# expect: KeyError: pop from empty set
show(lambda: {1}.remove(5))
# expect: KeyError: 5
show(lambda: {1} | [2])
# expect: TypeError: unsupported types for __or__: 'set', 'list'
show(lambda: {1} - [1])
# expect: TypeError: unsupported types for __sub__: 'set', 'list'
show(lambda: set(1))
# expect: TypeError: 'int' object isn't iterable
show(lambda: set([], []))
# expect: TypeError: function expected at most 1 arguments, got 2
show(lambda: frozenset().add)
# expect: AttributeError: 'frozenset' object has no attribute 'add'
