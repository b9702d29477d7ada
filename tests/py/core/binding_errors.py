# The messages of argument binding (this system's own texts).
def show(fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
    except TypeError as e:
        print(e)

def f(a, b=2):
    pass

def g(a, b, *, c):
    pass

def h(*, c):
    pass

def h2(a, *, c):
    pass

show(f)
show(f, 1, 2, 3)
show(f, 1, a=1)
show(f, c=1)
show(g, 1, 2)
show(g, 1, 2, d=3)
show(g, b=1, c=2)
show(h, x=1)
show(h2, a=1)
show(len)
show(len, x=1)

def unbound():
    print(value)
    value = 1

try:
    unbound()
except NameError as e:
    print(e)

def outer():
    def inner():
        return cell
    result = inner
    cell = 1
    del cell
    return result

try:
    outer()()
except NameError as e:
    print(e)

# Native methods called with counts their signatures refuse, through a
# method call and through a plain call of the bound method; then accepted
# counts, whose results the same calls answer.
items = [3]
app = items.append
pop = items.pop
for call in (lambda: items.append(), lambda: items.append(1, 2), lambda: items.append(x=1),
             lambda: items.pop(0, 1), lambda: items.pop(i=0), lambda: app(), lambda: app(1, 2),
             lambda: pop(0, 1), lambda: items.insert(0), lambda: items.copy(1)):
    try:
        call()
        print("no error")
    except TypeError as e:
        print(e)
print(app(4), items.append(5), pop(), items.pop(0), pop(-1), items)

# expect: function takes 1 positional arguments but 0 were given
# expect: function takes 2 positional arguments but 3 were given
# expect: function got multiple values for argument 'a'
# expect: unexpected keyword argument 'c'
# expect: function missing keyword-only argument
# expect: unexpected keyword argument 'd'
# expect: function missing required positional argument #0
# expect: unexpected keyword argument 'x'
# expect: function missing required keyword argument 'c'
# expect: function takes 1 positional arguments but 0 were given
# expect: function doesn't take keyword arguments
# expect: local variable referenced before assignment
# expect: local variable referenced before assignment
# expect: function takes 2 positional arguments but 1 were given
# expect: function takes 2 positional arguments but 3 were given
# expect: function doesn't take keyword arguments
# expect: function expected at most 2 arguments, got 3
# expect: function doesn't take keyword arguments
# expect: function takes 2 positional arguments but 1 were given
# expect: function takes 2 positional arguments but 3 were given
# expect: function expected at most 2 arguments, got 3
# expect: function takes 3 positional arguments but 2 were given
# expect: function takes 1 positional arguments but 2 were given
# expect: None None 5 3 4 []
